#include "find/Frm_unitlist.h"

#include "data/Datamodule.h"
#include "data/UnitFields.h"
#include "edit/OpenUnit.h"
#include "platform/ini/IniFile.h"
#include "platform/shell/AppPaths.h"
#include "platform/widgets/DBGrid.h"
#include "settings/SettingsFile.h"

#include <QKeyEvent>
#include <QShowEvent>

#include <algorithm>

TfrmUnitList *frmUnitList = nullptr;

namespace {

const QString kSection = QStringLiteral("UnitList");

// The look of each of UnitFields::listed()'s columns, in its order.
struct ColumnSpec
{
    int width;              // -1: wide enough for the sample, at least the grid's default
    const char16_t *sample; // the usual content at its longest
};

const ColumnSpec kColumns[TfrmUnitList::ColumnCount] = {
    {194, nullptr},                   // 单位名称
    {205, nullptr},                   // 地址
    {-1, u"欧阳晓明"},                // 联系人
    {-1, u"13912345678"},             // 手机
    {-1, u"010-12345678-1234"},       // 电话
    {-1, u"010-12345678-1234"},       // 传真
    {-1, u"91110108MA0WXM2K3Y"},      // 税务登记号
    {-1, u"中国工商银行北京分行"},    // 开户行
    {-1, u"6222020200012345678"},     // 账号
};

} // namespace

TfrmUnitList::TfrmUnitList(QWidget *parent) : MdiChild(parent)
{
    setObjectName(QStringLiteral("frmUnitList"));
    setWindowTitle(QStringLiteral("客户单位列表"));

    // On a team's server colleagues change units meanwhile: the list reads them again when
    // it is shown. (A file changes only through this program, which reads again itself.)
    if (DataMod && DataMod->ADOCn->OnServer() && DataMod->Tab1->Active())
        DataMod->Tab1->Refresh();

    DBGrid1 = new DBGrid(this);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    const QStringList &fields = UnitFields::listed();
    Q_ASSERT(fields.size() == ColumnCount);
    for (int i = 0; i < ColumnCount; ++i)
        DBGrid1->AddColumn(fields.at(i), fields.at(i), kColumns[i].width);
    DBGrid1->SetReadOnly(true);
    DBGrid1->SetRowSelect(true);
    DBGrid1->SetMultiSelect(true);
    DBGrid1->SetDataSource(DataMod ? DataMod->Ds1 : nullptr);
    connect(DBGrid1, &DBGrid::DblClick, this, &TfrmUnitList::DBGrid1DblClick);
    DBGrid1->installEventFilter(this);
    setWidget(DBGrid1);
    resize(800, 500);
}

TfrmUnitList::~TfrmUnitList()
{
    FormDestroy();
    if (frmUnitList == this)
        frmUnitList = nullptr;
}

void TfrmUnitList::showEvent(QShowEvent *event)
{
    MdiChild::showEvent(event);
    if (!m_shown) {
        m_shown = true;
        setDefaultWidths();
        FormShow();
    }
}

bool TfrmUnitList::eventFilter(QObject *watched, QEvent *event)
{
    // Enter opens the current unit, as a double-click does.
    if (watched == DBGrid1 && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (enter && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            DBGrid1DblClick();
            return true;
        }
    }
    return MdiChild::eventFilter(watched, event);
}

void TfrmUnitList::setDefaultWidths()
{
    // Measured in the grid's own font, which the window has only once it is shown; a little
    // room to spare for letters wider than the sample's.
    constexpr int spare = 8;
    for (int i = 0; i < ColumnCount; ++i) {
        if (kColumns[i].sample)
            DBGrid1->SetColumnWidth(i, std::max(DBGrid1->DefaultColumnWidth(),
                                                DBGrid1->WidthToShow(QString::fromUtf16(kColumns[i].sample)) + spare));
    }
}

void TfrmUnitList::FormShow()
{
    const IniFile ini(AppPaths::settingsPath());
    for (int i = 0; i < ColumnCount; ++i)
        DBGrid1->SetColumnWidth(i, ini.ReadInteger(kSection, QString::number(i), DBGrid1->ColumnWidth(i)));
}

void TfrmUnitList::FormDestroy()
{
    IniFile ini(AppPaths::settingsPath());
    for (int i = 0; i < ColumnCount; ++i) {
        if (!ini.WriteInteger(kSection, QString::number(i), DBGrid1->ColumnWidth(i)))
            break;
    }
    SettingsFile::reportBackgroundWriteFailure(ini);
}

void TfrmUnitList::DBGrid1DblClick()
{
    Dataset *t = DataMod->Tab1;
    if (t->RecordCount() <= 0)
        return;
    // The row chosen, by its key: another unit may bear the same name. The dialog worked on
    // Tab2: read the rows again so the list shows its changes. Not after an error that has
    // been shown: nothing changed, and the file would only refuse again.
    if (openUnitDetail(t->FieldByName(QStringLiteral("单位名称")).AsString(), t->CurrentKey()))
        t->Refresh();
}
