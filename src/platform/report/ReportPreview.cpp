#include "platform/report/ReportPreview.h"

#include "platform/fs/AtomicFile.h"
#include "platform/report/ReportPdfText.h"
#include "platform/shell/LongWork.h"
#include "platform/shell/Shell.h"

#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QScopeGuard>
#include <QScrollBar>
#include <QStandardPaths>
#include <QStyle>

#include <cmath>

namespace {
// Whole pixels that hold `length`; a length a hair above a whole number (the rounding of a
// fitted zoom) does not take one more, which would bring a scroll bar for one pixel.
int pixelsFor(qreal length)
{
    return int(std::ceil(length - 1e-6));
}
} // namespace

class ReportPreview::PageView : public QWidget
{
public:
    explicit PageView(ReportPreview *owner) : QWidget(owner), m_owner(owner) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), palette().dark());
        const auto doc = m_owner->document();
        if (!doc)
            return;
        const qreal k = m_owner->pixelsPerMm();
        const QRectF paper(kPadding, kPadding, doc->paperMm.width() * k, doc->paperMm.height() * k);
        p.fillRect(paper, Qt::white);
        p.setPen(Qt::black);
        p.drawRect(paper.adjusted(-0.5, -0.5, 0.5, 0.5));
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.translate(paper.topLeft());
        doc->paintPage(m_owner->pageNumber() - 1, p, k);
    }

private:
    ReportPreview *m_owner;
};

ReportPreview::ReportPreview(QWidget *parent) : QScrollArea(parent), m_view(new PageView(this))
{
    setWidget(m_view);
    setWidgetResizable(false);
    setAlignment(Qt::AlignCenter);
    setBackgroundRole(QPalette::Dark);
    // The page follows the scroll bars while they are dragged.
    horizontalScrollBar()->setTracking(true);
    verticalScrollBar()->setTracking(true);
    relayout();
}

ReportPreview::~ReportPreview() = default;

void ReportPreview::setDocument(const QSharedPointer<const ReportDocument> &doc)
{
    m_doc = doc;
    m_page = 1;
    if (doc) {
        m_printer.setPageSize(QPageSize(QPageSize::A4));
        m_printer.setPageOrientation(doc->orientation);
        m_printer.setFullPage(true);
        m_printer.setCopyCount(1);
        m_printer.setCollateCopies(true);
        m_printer.setPrintRange(QPrinter::AllPages);
        m_printer.setFromTo(0, 0);
        m_printer.setPageOrder(QPrinter::FirstPageFirst);
        m_printer.setDuplex(QPrinter::DuplexNone);
        m_printer.setPaperSource(QPrinter::Auto);
        m_printer.setDocName(doc->title);
        // A file chosen for the last report's pages is not where this report goes: it
        // would be overwritten without a word. The printer's own default applies again.
        if (!m_printer.outputFileName().isEmpty())
            m_printer.setOutputFileName(QString());
        m_programFile.clear();
    }
    relayout();
}

void ReportPreview::setPageNumber(int page)
{
    if (!m_doc)
        return;
    const int p = qBound(1, page, qMax(1, pageCount()));
    if (p == m_page)
        return;
    m_page = p;
    m_view->update();
}

qreal ReportPreview::pixelsPerMm() const
{
    return m_zoom / 100.0 * logicalDpiX() / 25.4;
}

void ReportPreview::setZoom(qreal percent)
{
    if (!m_doc || percent <= 0)
        return;
    m_zoom = percent;
    relayout();
}

void ReportPreview::zoomToWidth()
{
    if (!m_doc)
        return;
    // Measured against the whole area, as if no scroll bar were shown, so that a second
    // press finds the same zoom.
    const QSize area = maximumViewportSize();
    const qreal dpmm = logicalDpiX() / 25.4;
    qreal width = area.width() - 2 * kPadding;
    qreal k = width / m_doc->paperMm.width();
    if (m_doc->paperMm.height() * k + 2 * kPadding > area.height()) {
        width -= style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, verticalScrollBar());
        k = width / m_doc->paperMm.width();
    }
    setZoom(k / dpmm * 100);
}

void ReportPreview::zoomToFit()
{
    if (!m_doc)
        return;
    const QSize area = maximumViewportSize();
    const qreal dpmm = logicalDpiX() / 25.4;
    const qreal k = qMin((area.width() - 2 * kPadding) / m_doc->paperMm.width(),
                         (area.height() - 2 * kPadding) / m_doc->paperMm.height());
    setZoom(k / dpmm * 100);
}

void ReportPreview::relayout()
{
    QSizeF paper = m_doc ? m_doc->paperMm : QSizeF(0, 0);
    const qreal k = pixelsPerMm();
    m_view->resize(pixelsFor(paper.width() * k) + 2 * kPadding, pixelsFor(paper.height() * k) + 2 * kPadding);
    m_view->update();
}

// No printer on this machine, and no file chosen in the printer dialog: the program names
// the PDF file the pages go to.
bool ReportPreview::usesProgramFile() const
{
    if (m_printer.outputFormat() != QPrinter::PdfFormat)
        return false;
    const QString file = m_printer.outputFileName();
    return file.isEmpty() || file == m_programFile;
}

// "<documents>/<title>.pdf", or "<title> (2).pdf" and so on where that file is there already.
QString ReportPreview::freshProgramFile() const
{
    const QDir dir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    const QString name = m_doc->title.isEmpty() ? QStringLiteral("report") : m_doc->title;
    QString path = dir.filePath(name + QStringLiteral(".pdf"));
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = dir.filePath(QStringLiteral("%1 (%2).pdf").arg(name).arg(n));
    return path;
}

bool ReportPreview::printerSetup()
{
    if (!m_doc || m_printing)
        return false;
    // The dialog proposes the file that 打印 would write.
    if (usesProgramFile()) {
        m_programFile = freshProgramFile();
        m_printer.setOutputFileName(m_programFile);
    }
    return Shell::instance().runPrinterDialog(this, m_printer, pageCount());
}

bool ReportPreview::print()
{
    if (!m_doc || m_printing)
        return false;
    m_lastOutputAutomatic = usesProgramFile();
    if (m_lastOutputAutomatic) {
        m_programFile = freshProgramFile();
        // A fresh account may have no documents folder yet.
        QDir().mkpath(QFileInfo(m_programFile).absolutePath());
        m_printer.setOutputFileName(m_programFile);
    }
    const bool toFile = m_printer.outputFormat() == QPrinter::PdfFormat;
    m_lastOutputFile = toFile ? m_printer.outputFileName() : QString();
    m_lastCancelled = false;
    m_lastFileError.clear();

    // The printer writes the PDF under a name of its own, which takes the chosen name at the end.
    AtomicFile staged(m_lastOutputFile);
    const auto fileError = [&](const QString &reason) {
        m_lastFileError =
            QStringLiteral("无法写入文件“%1”：%2").arg(QDir::toNativeSeparators(m_lastOutputFile), reason);
    };
    if (toFile) {
        if (!staged.open()) {
            fileError(staged.errorString());
            return false;
        }
        m_printer.setOutputFileName(staged.stagedPath());
    }
    const auto chosenName = qScopeGuard([this, toFile] {
        if (toFile)
            m_printer.setOutputFileName(m_lastOutputFile);
    });

    const QList<int> pages = printSequence(m_printer, pageCount());
    const QString title = m_doc->title;
    const int total = int(pages.size());
    m_printing = true;
    const auto done = qScopeGuard([this] { m_printing = false; });
    LongWork work(QStringLiteral("正在打印“%1”……").arg(title), total, LongWork::Cancel::Allowed, this);
    const bool ok = printReportPages(*m_doc, m_printer, pages, [&](int printed) {
        return work.step(printed, [&] {
            return QStringLiteral("正在打印“%1”：已送出 %2 页，共 %3 页……")
                .arg(title, QString::number(printed), QString::number(total));
        });
    });
    m_lastCancelled = work.cancelled();
    if (!ok)
        return false;
    // Qt's writer leaves text beyond the basic plane out of the PDF's text.
    QString reason;
    if (toFile && !completePdfText(staged.stagedPath(), *m_doc, pages, &reason)) {
        fileError(reason);
        return false;
    }
    if (toFile && !staged.commit()) {
        fileError(staged.errorString());
        return false;
    }
    return true;
}
