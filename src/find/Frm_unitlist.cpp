#include "find/Frm_unitlist.h"

TfrmUnitList *frmUnitList = nullptr;

TfrmUnitList::TfrmUnitList(QWidget *parent) : MdiChild(parent)
{
    setObjectName(QStringLiteral("frmUnitList"));
    setWindowTitle(QStringLiteral("客户单位列表"));
}

TfrmUnitList::~TfrmUnitList()
{
    if (frmUnitList == this)
        frmUnitList = nullptr;
}
