#pragma once

#include "platform/widgets/MdiChild.h"

// The unit list child window: Tab1 in a grid.
class TfrmUnitList : public MdiChild
{
    Q_OBJECT
public:
    explicit TfrmUnitList(QWidget *parent = nullptr);
    ~TfrmUnitList() override;
};

extern TfrmUnitList *frmUnitList;
