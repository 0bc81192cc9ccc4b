/*
 * Shows one unit with its sales, and its visits on a second page that slides across the first. The
 * controls bind to Tab2, Tab3 and Tab4 through Ds2, Ds3 and Ds4, so the handlers change the
 * datasets and never fill a control themselves. Confirming hands all three datasets to
 * confirmSession and closes only if that succeeds, while cancelling drops pending rows and always
 * closes. The arrow buttons only move the visit page and touch no data.
 */
#include "edit/Frm_visit.h"

#include "data/Datamodule.h"
#include "edit/Frm_usedetail.h"
#include "edit/Frm_visitdetail.h"
#include "platform/widgets/DBComboBox.h"
#include "platform/widgets/DBEdit.h"
#include "platform/widgets/DBGrid.h"

#include <QGroupBox>
#include <QPushButton>
#include <QToolButton>

TfrmVisit::TfrmVisit(QWidget *parent)
    : UnitFieldsForm(parent, QSize(610, 471), QRect(15, 8, 585, 420), "DBGrid2", DataMod->Ds2, DataMod->Ds4)
{
    setObjectName(QStringLiteral("frmVisit"));
    setWindowTitle(QStringLiteral("单位详细信息"));
    DBGrid2 = m_salesGrid;

    DBComboBox1->addItems({QStringLiteral("私营"), QStringLiteral("国营"), QStringLiteral("外商独资"),
                           QStringLiteral("中外合资")});
    for (DBComboBox *box : {DBComboBox4, DBComboBox5, DBComboBox6})
        box->addItems({QStringLiteral("经理"), QStringLiteral("副经理"), QStringLiteral("业务员"), QString()});

    const Qt::Alignment centred = Qt::AlignCenter;
    DBGrid2->AddColumn(QStringLiteral("产品"), QStringLiteral("产品"), 131, centred);
    DBGrid2->AddColumn(QStringLiteral("价格"), QStringLiteral("价格(元)"), 79, centred);
    DBGrid2->AddColumn(QStringLiteral("备注"), QStringLiteral("备注"), 222, centred);

    // The visit page lies over the unit page, two pixels less high, and waits outside the
    // client area until it is slid in.
    GroupBox2 = new QGroupBox(this);
    GroupBox2->setObjectName(QStringLiteral("GroupBox2"));
    GroupBox2->setGeometry(607, GroupBox1->y() + 1, GroupBox1->width(), GroupBox1->height() - 2);
    // A child widget does not paint its own background by default; without this the unit page
    // would show through.
    GroupBox2->setAutoFillBackground(true);
    GroupBox2->hide();
    Button1 = addButton(GroupBox2, "Button1", QStringLiteral("添加"), QRect(GroupBox2->width() - 88, 20, 80, 26));
    Button2 = addButton(GroupBox2, "Button2", QStringLiteral("删除"), QRect(GroupBox2->width() - 88, 56, 80, 26));
    DBGrid1 = new DBGrid(GroupBox2);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    // The grid ends at width - 96 and the buttons begin at width - 88, which leaves 8 px between
    // them.
    DBGrid1->setGeometry(8, 14, GroupBox2->width() - 104, GroupBox2->height() - 22);
    DBGrid1->SetDataSource(DataMod->Ds3);
    DBGrid1->AddColumn(QStringLiteral("日期"), QStringLiteral("日期"));
    DBGrid1->AddColumn(QStringLiteral("评定"), QStringLiteral("评定"), 48, Qt::Alignment(), Qt::Alignment(),
                       {QStringLiteral("很好"), QStringLiteral("好"), QStringLiteral("一般"), QStringLiteral("差")});
    DBGrid1->AddColumn(QStringLiteral("拜访小结"), QStringLiteral("拜访小结"), 343);

    // QRect::bottom() is top + height - 1, so adding 9 leaves a gap of 8 px: a box at top 8 and
    // 420 high has bottom 427, and the buttons go to 436.
    const int y = GroupBox1->geometry().bottom() + 9;
    Button5 = addButton(this, "Button5", QStringLiteral("确认"), QRect(200, y, 80, 26));
    Button6 = addButton(this, "Button6", QStringLiteral("取消"), QRect(330, y, 80, 26));
    auto arrow = [&](const char *name, Qt::ArrowType type, int x) {
        auto *b = new QToolButton(this);
        b->setObjectName(QString::fromLatin1(name));
        b->setArrowType(type);
        b->setAutoRaise(true);
        // Clicking an arrow leaves the focus in the field being edited.
        b->setFocusPolicy(Qt::NoFocus);
        b->setGeometry(x, y, 26, 26);
        return b;
    };
    SpeedButton1 = arrow("SpeedButton1", Qt::LeftArrow, 542);
    SpeedButton2 = arrow("SpeedButton2", Qt::RightArrow, 572);

    setFocusOrder({Button5,  Button6,     Button1,     Button2,  DBGrid1,  DBEdit1,     DBComboBox1,
                   DBEdit2,  DBEdit3,     DBComboBox2, DBEdit5,  DBEdit10, DBEdit4,     DBEdit6,
                   DBEdit11, DBEdit12,    DBEdit14,    DBGrid2,  Button7,  Button8,     DBEdit13,
                   DBEdit17, DBEdit18,    DBEdit19,    DBComboBox4, DBComboBox5, DBComboBox6});

    connect(Button5, &QPushButton::clicked, this, &TfrmVisit::Button5Click);
    connect(Button6, &QPushButton::clicked, this, &TfrmVisit::Button6Click);
    connect(Button1, &QPushButton::clicked, this, &TfrmVisit::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TfrmVisit::Button2Click);
    connect(Button7, &QPushButton::clicked, this, &TfrmVisit::Button7Click);
    connect(DBGrid1, &DBGrid::DblClick, this, &TfrmVisit::DBGrid1DblClick);
    connect(DBGrid2, &DBGrid::DblClick, this, &TfrmVisit::DBGrid2DblClick);
    connect(SpeedButton1, &QToolButton::clicked, this, &TfrmVisit::SpeedButton1Click);
    connect(SpeedButton2, &QToolButton::clicked, this, &TfrmVisit::SpeedButton2Click);

    FormCreate();
}

void TfrmVisit::FormCreate()
{
    // Called from the constructor, so it sees Tab3 as the opener left it. A unit without visits
    // starts with one blank row, provided Tab3 can take one.
    if (DataMod->Tab3->RecordCount() == 0 && DataMod->Tab3->CanAppend())
        DataMod->Tab3->Append();
}

// The datasets are listed master first, the unit ahead of its visits and sales.
void TfrmVisit::Button5Click()
{
    // A change or a commit the database refuses keeps the dialog open with everything typed.
    if (confirmSession({DataMod->Tab2, DataMod->Tab3, DataMod->Tab4}))
        done(FormDialog::mrOk);
}

void TfrmVisit::Button6Click()
{
    // Visits go before the unit, because a master dropping its new row would make its details
    // settle theirs. If Tab3 throws, Tab2 is skipped and the dialog still closes as cancelled.
    try {
        DataMod->Tab3->CancelBatch();
        DataMod->Tab2->CancelBatch();
    } catch (...) {
        // The rollback after the dialog undoes everything anyway.
    }
    done(FormDialog::mrCancel);
}

void TfrmVisit::Button1Click()
{
    if (!DataMod->Tab3->CanAppend())
        return;
    DataMod->Tab3->Append();
    // There is now a row to delete, whatever state the button was in.
    Button2->setEnabled(true);
}

void TfrmVisit::Button2Click()
{
    deleteCurrentRow(DataMod->Tab3, Button2);
}

void TfrmVisit::Button7Click()
{
    // Unlike the same handler in TfrmInputData, this does not write the unit first; CanAppend
    // alone decides, and a refusal makes the click do nothing.
    if (!DataMod->Tab4->CanAppend())
        return;
    DataMod->Tab4->Append();
    Button8->setEnabled(true);
}

void TfrmVisit::DBGrid1DblClick()
{
    // No row is passed: the detail dialog binds to Ds3 as this grid does, and so works on the row
    // that is current there.
    showVisitDetail(this);
}

void TfrmVisit::DBGrid2DblClick()
{
    showUseDetail(this);
}

void TfrmVisit::movePage(int left)
{
    // The old place is kept because the strip the page leaves must be redrawn too: a step from 605
    // to 604 repaints the page plus one pixel column on its right.
    const QRect before = GroupBox2->geometry();
    GroupBox2->move(left, before.y());
    // Each step is drawn at once, without going back to the event loop.
    if (GroupBox2->isVisible())
        repaint(before.united(GroupBox2->geometry()));
}

void TfrmVisit::SpeedButton1Click()
{
    // Placed at the start while still hidden, so that show() cannot flash it at its last position.
    // The loop then makes 590 calls, from 605 down to 16, and clicks wait until it returns.
    // Pressed with the page already in, it slides in again from 605.
    movePage(605);
    GroupBox2->show();
    for (int left = 605; left >= pageInLeft; --left)
        movePage(left);
}

void TfrmVisit::SpeedButton2Click()
{
    movePage(15);
    for (int left = 15; left <= pageOutLeft; ++left)
        movePage(left);
    // At 604 the page's left edge is still 6 px inside the 610 px width given to the base class,
    // so hiding it is what clears that strip. If the page was hidden all along, the loop above
    // moved it without painting.
    GroupBox2->hide();
}
