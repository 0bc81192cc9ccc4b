#pragma once

#include <QObject>

class TQRkhnews1 : public QObject
{
    Q_OBJECT
public:
    explicit TQRkhnews1(QObject *parent = nullptr);
    ~TQRkhnews1() override;
};

extern TQRkhnews1 *QRkhnews1;
