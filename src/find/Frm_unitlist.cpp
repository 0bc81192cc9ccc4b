#include "find/Frm_unitlist.h"

#include "data/Datamodule.h"
#include "edit/OpenUnit.h"
#include "platform/ini/IniFile.h"
#include "platform/shell/AppPaths.h"
#include "platform/widgets/DBGrid.h"

#include <QShowEvent>

TfrmUnitList *frmUnitList = nullptr;

namespace {

const QString kSection = QStringLiteral("UnitList");

struct ColumnSpec
{
    const char *field;
    int width; // -1: the grid's default
};

const ColumnSpec kColumns[TfrmUnitList::ColumnCount] = {
    {"单位名称", 194}, {"地址", 205},   {"联系人", -1}, {"手机", -1},   {"电话", -1},
    {"传真", -1},      {"税务登记号", -1}, {"开户行", -1}, {"账号", -1},
};

} // namespace

QStringList TfrmUnitList::ColumnFields()
{
    QStringList out;
    for (const ColumnSpec &c : kColumns)
        out.append(QString::fromUtf8(c.field));
    return out;
}

TfrmUnitList::TfrmUnitList(QWidget *parent) : MdiChild(parent)
{
    setObjectName(QStringLiteral("frmUnitList"));
    setWindowTitle(QStringLiteral("客户单位列表"));

    DBGrid1 = new DBGrid(this);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    for (const ColumnSpec &c : kColumns) {
        const QString field = QString::fromUtf8(c.field);
        DBGrid1->AddColumn(field, field, c.width);
    }
    DBGrid1->SetReadOnly(true);
    DBGrid1->SetRowSelect(true);
    DBGrid1->SetMultiSelect(true);
    DBGrid1->SetDataSource(DataMod ? DataMod->Ds1 : nullptr);
    connect(DBGrid1, &DBGrid::DblClick, this, &TfrmUnitList::DBGrid1DblClick);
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
        FormShow();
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
    for (int i = 0; i < ColumnCount; ++i)
        ini.WriteInteger(kSection, QString::number(i), DBGrid1->ColumnWidth(i));
}

void TfrmUnitList::DBGrid1DblClick()
{
    Dataset *t = DataMod->Tab1;
    if (t->RecordCount() <= 0)
        return;
    // The dialog worked on Tab2: read the rows again so the list shows its changes. Not after
    // an error that has been shown: nothing changed, and the file would only refuse again.
    if (openUnitDetail(t->FieldByName(QStringLiteral("单位名称")).AsString()))
        t->Refresh();
}
