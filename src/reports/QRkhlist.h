#pragma once

#include <QObject>

class TQRkhlist : public QObject
{
    Q_OBJECT
public:
    explicit TQRkhlist(QObject *parent = nullptr);
    ~TQRkhlist() override;
};

extern TQRkhlist *QRkhlist;
