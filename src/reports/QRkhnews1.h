#pragma once

#include "reports/UnitSheet.h"

// The visit sheet: one page per unit of Tab2 with its visit records (Tab3); the information
// sheet with another detail (QRkhnews.cpp makes both).
class TQRkhnews1 : public UnitSheet
{
    Q_OBJECT
public:
    explicit TQRkhnews1(QObject *parent = nullptr);
    ~TQRkhnews1() override;
};

extern TQRkhnews1 *QRkhnews1;
