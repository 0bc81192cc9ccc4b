#include "reports/QRkhnews.h"

TQRkhnews *QRkhnews = nullptr;

TQRkhnews::TQRkhnews(QObject *parent) : QObject(parent)
{
    setObjectName(QStringLiteral("QRkhnews"));
    QRkhnews = this;
}

TQRkhnews::~TQRkhnews()
{
    if (QRkhnews == this)
        QRkhnews = nullptr;
}
