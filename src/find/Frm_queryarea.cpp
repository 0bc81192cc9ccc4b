#include "find/Frm_queryarea.h"

TfrmQueryArea *frmQueryArea = nullptr;

TfrmQueryArea::TfrmQueryArea(QWidget *parent) : MdiChild(parent)
{
    setObjectName(QStringLiteral("frmQueryArea"));
    setWindowTitle(QStringLiteral("地图查询"));
}

TfrmQueryArea::~TfrmQueryArea()
{
    if (frmQueryArea == this)
        frmQueryArea = nullptr;
}
