/*
 * Builds the frame of unit fields with its sales group, and gives the derived dialogs focus
 * walking, row deletion and confirming. The constructor places the rows from top to bottom by
 * advancing a single y, binding the fields to the units source and the grid to the sales source it
 * is given. A derived dialog then has to call setFocusOrder, since currentControl and
 * focusNextControl know only the controls listed there. Confirming goes through the current
 * editing session if there is one, else straight to PendingRows.
 */
#include "edit/UnitFieldsForm.h"

#include "data/Datamodule.h"
#include "edit/EditSession.h"
#include "edit/PendingRows.h"
#include "platform/widgets/DBComboBox.h"
#include "platform/widgets/DBEdit.h"
#include "platform/widgets/DBGrid.h"

#include <QApplication>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

namespace {

constexpr int rowHeight = 22;

// Columns of the frame: a label at the left edge, at 210 or 290 in the middle, at 390 at the right.
constexpr int leftLabel = 10;
constexpr int leftField = 75;
constexpr int rightLabel = 390;
constexpr int rightField = 455;
constexpr int rightWidth = 120;

} // namespace

QStringList UnitFieldsForm::provinces()
{
    return {QStringLiteral("黑龙江"), QStringLiteral("吉林"), QStringLiteral("辽宁"), QStringLiteral("新疆"),
            QStringLiteral("内蒙古"), QStringLiteral("北京"), QStringLiteral("河北"), QStringLiteral("天津"),
            QStringLiteral("宁夏"),   QStringLiteral("青海"), QStringLiteral("山西"), QStringLiteral("山东"),
            QStringLiteral("西藏"),   QStringLiteral("甘肃"), QStringLiteral("陕西"), QStringLiteral("河南"),
            QStringLiteral("江苏"),   QStringLiteral("四川"), QStringLiteral("重庆"), QStringLiteral("湖北"),
            QStringLiteral("安徽"),   QStringLiteral("上海"), QStringLiteral("湖南"), QStringLiteral("江西"),
            QStringLiteral("浙江"),   QStringLiteral("云南"), QStringLiteral("贵州"), QStringLiteral("福建"),
            QStringLiteral("广西"),   QStringLiteral("广东"), QStringLiteral("台湾"), QStringLiteral("香港"),
            QStringLiteral("澳门"),   QStringLiteral("海南")};
}

UnitFieldsForm::UnitFieldsForm(QWidget *parent, const QSize &clientSize, const QRect &frameGeometry,
                               const char *salesGridName, DataSource *units, DataSource *sales)
    : EditDialog(parent, clientSize)
{
    GroupBox1 = new QGroupBox(this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setGeometry(frameGeometry);

    // Numbers the labels in order of creation, so a label inserted in the middle changes the
    // object names of the ones after it.
    int labels = 0;
    auto label = [&](const QString &text, int x, int y, int width = 60) {
        auto *l = new QLabel(text, GroupBox1);
        l->setObjectName(QStringLiteral("Label%1").arg(++labels));
        l->setGeometry(x, y, width, rowHeight);
        return l;
    };
    // These helpers parent their controls to GroupBox1: x and y count from the frame's corner, and
    // Qt deletes the controls together with the frame.
    auto edit = [&](const char *name, const QString &field, int x, int y, int width) {
        auto *e = new DBEdit(GroupBox1);
        e->setObjectName(QString::fromLatin1(name));
        e->setGeometry(x, y, width, rowHeight);
        e->SetDataSource(units);
        e->SetDataField(field);
        return e;
    };
    auto combo = [&](const char *name, const QString &field, int x, int y, int width) {
        auto *c = new DBComboBox(GroupBox1);
        c->setObjectName(QString::fromLatin1(name));
        c->setGeometry(x, y, width, rowHeight);
        c->SetDataSource(units);
        c->SetDataField(field);
        return c;
    };
    auto separator = [&](const char *name, int y) {
        auto *line = new QFrame(GroupBox1);
        line->setObjectName(QString::fromLatin1(name));
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Sunken);
        line->setGeometry(8, y, frameGeometry.width() - 16, 2);
    };

    int y = 18;
    label(QStringLiteral("单位名称"), leftLabel, y);
    DBEdit1 = edit("DBEdit1", QStringLiteral("单位名称"), leftField, y, 300);
    label(QStringLiteral("单位性质"), rightLabel, y);
    DBComboBox1 = combo("DBComboBox1", QStringLiteral("单位性质"), rightField, y, rightWidth);

    y += 28;
    label(QStringLiteral("通讯地址"), leftLabel, y);
    DBEdit2 = edit("DBEdit2", QStringLiteral("地址"), leftField, y, 300);
    label(QStringLiteral("邮政编码"), rightLabel, y);
    DBEdit3 = edit("DBEdit3", QStringLiteral("邮编"), rightField, y, rightWidth);

    y += 28;
    label(QStringLiteral("所在省市"), leftLabel, y);
    DBComboBox2 = combo("DBComboBox2", QStringLiteral("省市"), leftField, y, 100);
    DBComboBox2->addItems(provinces());
    label(QStringLiteral("电话"), 190, y, 30);
    DBEdit5 = edit("DBEdit5", QStringLiteral("电话"), 222, y, 153);
    label(QStringLiteral("传　　真"), rightLabel, y);
    DBEdit10 = edit("DBEdit10", QStringLiteral("传真"), rightField, y, rightWidth);

    y += 32;
    separator("Bevel1", y);

    // Holds the addresses of the member pointers, so that the loop below both creates the controls
    // of a row and stores them in the form. The control names follow no sequence (DBEdit4,
    // DBEdit13, DBEdit18) and so are listed rather than computed.
    struct Contact
    {
        const char *person, *mobile, *job;
        const char16_t *personField, *mobileField, *jobField;
        DBEdit **personEdit, **mobileEdit;
        DBComboBox **jobCombo;
    };
    const Contact contacts[] = {
        {"DBEdit4", "DBEdit6", "DBComboBox4", u"联系人", u"手机", u"职务", &DBEdit4, &DBEdit6, &DBComboBox4},
        {"DBEdit13", "DBEdit17", "DBComboBox5", u"联系人1", u"手机1", u"职务1", &DBEdit13, &DBEdit17, &DBComboBox5},
        {"DBEdit18", "DBEdit19", "DBComboBox6", u"联系人2", u"手机2", u"职务2", &DBEdit18, &DBEdit19, &DBComboBox6},
    };
    y += 10;
    for (const Contact &c : contacts) {
        label(QStringLiteral("联 系 人"), leftLabel, y);
        *c.personEdit = edit(c.person, QString::fromUtf16(c.personField), leftField, y, 120);
        label(QStringLiteral("手机"), 210, y, 30);
        *c.mobileEdit = edit(c.mobile, QString::fromUtf16(c.mobileField), 242, y, 133);
        label(QStringLiteral("职务"), rightLabel, y);
        *c.jobCombo = combo(c.job, QString::fromUtf16(c.jobField), rightField, y, rightWidth);
        y += 28;
    }

    y += 2;
    separator("Bevel2", y);

    y += 10;
    label(QStringLiteral("开 户 行"), leftLabel, y);
    DBEdit11 = edit("DBEdit11", QStringLiteral("开户行"), leftField, y, 200);
    label(QStringLiteral("帐号"), 290, y, 30);
    DBEdit12 = edit("DBEdit12", QStringLiteral("账号"), 322, y, 253);

    y += 28;
    label(QStringLiteral("税务登记号"), leftLabel, y, 72);
    DBEdit14 = edit("DBEdit14", QStringLiteral("税务登记号"), 85, y, 290);

    y += 32;
    GroupBox3 = new QGroupBox(QStringLiteral("销售记录"), GroupBox1);
    GroupBox3->setObjectName(QStringLiteral("GroupBox3"));
    // y has reached 272 here: 18 for the first row, separators at 106 and 202, contact rows at
    // 116, 144 and 172. A frame 480 high leaves the group 480 - 272 - 8 = 200 and its grid 172.
    // Another row above takes its height from the grid.
    GroupBox3->setGeometry(8, y, frameGeometry.width() - 16, frameGeometry.height() - y - 8);

    m_salesGrid = new DBGrid(GroupBox3);
    m_salesGrid->setObjectName(QString::fromLatin1(salesGridName));
    // The grid ends at x 478 whatever the frame's width, while the buttons start 88 from the right
    // edge. They stay apart only if the group is at least 566 wide, that is, the frame at least
    // 582.
    m_salesGrid->setGeometry(8, 20, 470, GroupBox3->height() - 28);
    m_salesGrid->SetDataSource(sales);

    Button7 = addButton(GroupBox3, "Button7", QStringLiteral("添加"), QRect(GroupBox3->width() - 88, 30, 80, 26));
    Button8 = addButton(GroupBox3, "Button8", QStringLiteral("删除"), QRect(GroupBox3->width() - 88, 66, 80, 26));
    // Only Button8 is connected here; a dialog that wants Button7 to act connects it itself.
    connect(Button8, &QPushButton::clicked, this, &UnitFieldsForm::Button8Click);
}

void UnitFieldsForm::Button8Click()
{
    // Takes the dataset from the data module, not from the sales source passed to the constructor,
    // so both must stand for the same rows.
    deleteCurrentRow(DataMod->Tab4, Button8);
}

bool UnitFieldsForm::confirmSession(const QList<Dataset *> &pending)
{
    // The session's confirm takes no list, because a session is created with its datasets. pending
    // therefore matters only on the path without a session.
    if (EditSession *session = EditSession::current())
        return session->confirm();
    // Shown outside an editing session: there is nothing to commit.
    return PendingRows::write(pending);
}

void UnitFieldsForm::deleteCurrentRow(Dataset *ds, QPushButton *button)
{
    ds->Delete();
    // Counted after the deletion, so removing the last row is what disables the button. Nothing
    // here enables it again: code that adds a row has to do that.
    if (ds->RecordCount() == 0)
        button->setEnabled(false);
}

void UnitFieldsForm::setFocusOrder(const QList<QWidget *> &order)
{
    m_focusOrder = order;
    // Qt chains the tab order pair by pair: A, B, C needs (A, B) and (B, C). With an empty list or
    // a single control the condition fails at once and no pair is set.
    for (int i = 0; i + 1 < order.size(); ++i)
        QWidget::setTabOrder(order.at(i), order.at(i + 1));
    if (!order.isEmpty())
        order.constFirst()->setFocus(Qt::OtherFocusReason);
}

QWidget *UnitFieldsForm::currentControl() const
{
    // The focus may sit on a widget inside a composite control, so the walk climbs the parents
    // until it meets a listed one. It ends at the form itself, and the result is nullptr when no
    // listed control holds the focus.
    for (QWidget *w = focusWidget(); w && w != this; w = w->parentWidget()) {
        if (m_focusOrder.contains(w))
            return w;
    }
    return nullptr;
}

void UnitFieldsForm::focusNextControl()
{
    if (m_focusOrder.isEmpty())
        return;
    // Without a current control indexOf gives -1, so step 1 lands on index 0, the first control.
    // From the last of five, (4 + 1) % 5 = 0 wraps round to it. The steps stop after one full
    // round, so the loop ends even when no control can take the focus.
    const int at = m_focusOrder.indexOf(currentControl());
    for (int step = 1; step <= m_focusOrder.size(); ++step) {
        QWidget *w = m_focusOrder.at((at + step) % m_focusOrder.size());
        // isVisible() is also false for a control inside a hidden parent, and for all of them
        // until the dialog is shown; a call before that moves nothing.
        if (w->isEnabled() && w->isVisible() && w->focusPolicy() & Qt::TabFocus) {
            w->setFocus(Qt::TabFocusReason);
            return;
        }
    }
}
