#pragma once

#include "platform/widgets/MdiChild.h"

// The province map child window.
class TfrmQueryArea : public MdiChild
{
    Q_OBJECT
public:
    explicit TfrmQueryArea(QWidget *parent = nullptr);
    ~TfrmQueryArea() override;
};

extern TfrmQueryArea *frmQueryArea;
