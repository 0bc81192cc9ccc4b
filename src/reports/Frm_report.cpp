/*
 * Builds the print preview window, a bar of flat buttons above a ReportPreview, and passes the
 * button clicks on to that preview. Zooming, paging and printer setup are handed straight over,
 * while printing also looks at the outcome and tells the user what went wrong or where the pages
 * went. The constructor registers the window in frmReport and the destructor takes it out again.
 */
#include "reports/Frm_report.h"

#include "platform/report/ReportPreview.h"
#include "platform/shell/Fonts.h"
#include "platform/shell/Shell.h"

#include <QDir>
#include <QFrame>
#include <QToolButton>
#include <QVBoxLayout>

TfrmReport *frmReport = nullptr;

namespace {
// Buttons are placed by hand, not by a layout: each is 73 wide, so the one at 48 ends at 121,
// ahead of the next at 130.
QToolButton *speedButton(QWidget *bar, const char *name, const QString &caption, int left)
{
    auto *b = new QToolButton(bar);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(caption);
    b->setAutoRaise(true); // flat
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // A click leaves the keyboard focus where it was.
    b->setFocusPolicy(Qt::NoFocus);
    b->setGeometry(left, 13, 73, 32);
    return b;
}
} // namespace

// Members are initialised in the order the class declares them, so CoolBar1 has to be declared
// ahead of the buttons that are created on it.
TfrmReport::TfrmReport(QWidget *parent)
    : QWidget(parent, Qt::Window),
      CoolBar1(new QFrame(this)),
      SpeedButton1(speedButton(CoolBar1, "SpeedButton1", QStringLiteral("放大"), 48)),
      SpeedButton2(speedButton(CoolBar1, "SpeedButton2", QStringLiteral("缩小"), 130)),
      SpeedButton4(speedButton(CoolBar1, "SpeedButton4", QStringLiteral("上一页"), 216)),
      SpeedButton3(speedButton(CoolBar1, "SpeedButton3", QStringLiteral("下一页"), 298)),
      SpeedButton7(speedButton(CoolBar1, "SpeedButton7", QStringLiteral("打印设置"), 448)),
      SpeedButton6(speedButton(CoolBar1, "SpeedButton6", QStringLiteral("打印"), 528)),
      SpeedButton5(speedButton(CoolBar1, "SpeedButton5", QStringLiteral("关闭"), 618)),
      QRPreview1(new ReportPreview(this))
{
    setObjectName(QStringLiteral("frmReport"));
    setWindowTitle(QStringLiteral("打印预览"));
    // Closing the main window ends the program, also while the preview is open.
    setAttribute(Qt::WA_QuitOnClose, false);
    Fonts::installSubstitutions();
    setFont(QFont(Fonts::song(), 9));

    CoolBar1->setObjectName(QStringLiteral("CoolBar1"));
    CoolBar1->setFrameShape(QFrame::StyledPanel);
    CoolBar1->setFixedHeight(57);
    QRPreview1->setObjectName(QStringLiteral("QRPreview1"));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(CoolBar1);
    // Stretch 1 gives the preview all the height that the fixed bar of 57 leaves over.
    layout->addWidget(QRPreview1, 1);

    connect(SpeedButton1, &QToolButton::clicked, this, &TfrmReport::SpeedButton1Click);
    connect(SpeedButton2, &QToolButton::clicked, this, &TfrmReport::SpeedButton2Click);
    connect(SpeedButton3, &QToolButton::clicked, this, &TfrmReport::SpeedButton3Click);
    connect(SpeedButton4, &QToolButton::clicked, this, &TfrmReport::SpeedButton4Click);
    connect(SpeedButton5, &QToolButton::clicked, this, &TfrmReport::SpeedButton5Click);
    connect(SpeedButton6, &QToolButton::clicked, this, &TfrmReport::SpeedButton6Click);
    connect(SpeedButton7, &QToolButton::clicked, this, &TfrmReport::SpeedButton7Click);

    frmReport = this;
}

TfrmReport::~TfrmReport()
{
    // A window constructed later has taken over the pointer; destroying the earlier one must not
    // clear it.
    if (frmReport == this)
        frmReport = nullptr;
}

void TfrmReport::SpeedButton1Click()
{
    QRPreview1->zoomToWidth();
}

void TfrmReport::SpeedButton2Click()
{
    QRPreview1->zoomToFit();
}

// From page 3 this asks for page 4; the limits are left to setPageNumber().
void TfrmReport::SpeedButton3Click()
{
    QRPreview1->setPageNumber(QRPreview1->pageNumber() + 1);
}

void TfrmReport::SpeedButton4Click()
{
    QRPreview1->setPageNumber(QRPreview1->pageNumber() - 1);
}

void TfrmReport::SpeedButton5Click()
{
    close(); // hides, as the close box does; the window is kept
}

void TfrmReport::SpeedButton6Click()
{
    // A second click while the pages go out would send them all again.
    if (!QRPreview1->document() || QRPreview1->isPrinting())
        return;
    // The last... getters below describe this run, so they are read after print() returns.
    const bool printed = QRPreview1->print();
    const QString file = QDir::toNativeSeparators(QRPreview1->lastOutputFile());
    // A cancelled run also returns false, so it has to be told apart before the failure messages.
    if (!printed && QRPreview1->lastPrintCancelled()) {
        return; // stopped by the user, who knows
    } else if (!printed) {
        // The message depends on how far printing got: no file name means the printer did not
        // start, a file name without details gives a general write error naming the file, and
        // details are shown as they are with a full stop added.
        const QString fileError = QRPreview1->lastFileError();
        showApplicationError(file.isEmpty() ? QStringLiteral("打印机无法开始打印。")
                             : fileError.isEmpty() ? QStringLiteral("无法写入文件“%1”。").arg(file)
                                                   : fileError + QStringLiteral("。"));
    } else if (QRPreview1->lastOutputFileAutomatic()) {
        // There is no printer: say where the pages went.
        Shell::instance().messageBox(this, Shell::applicationTitle(), QStringLiteral("已输出到文件：%1").arg(file),
                                     Shell::Icon::Information, QMessageBox::Ok);
    }
}

void TfrmReport::SpeedButton7Click()
{
    QRPreview1->printerSetup();
}
