#pragma once

#include <QObject>

class TQRkhnews : public QObject
{
    Q_OBJECT
public:
    explicit TQRkhnews(QObject *parent = nullptr);
    ~TQRkhnews() override;
};

extern TQRkhnews *QRkhnews;
