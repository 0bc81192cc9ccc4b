#pragma once

#include "reports/UnitSheet.h"

// The information sheet: one page per unit of Tab2 with its sales records (Tab4).
class TQRkhnews : public UnitSheet
{
    Q_OBJECT
public:
    explicit TQRkhnews(QObject *parent = nullptr);
    ~TQRkhnews() override;
};

extern TQRkhnews *QRkhnews;
