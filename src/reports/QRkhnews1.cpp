#include "reports/QRkhnews1.h"

TQRkhnews1 *QRkhnews1 = nullptr;

TQRkhnews1::TQRkhnews1(QObject *parent) : QObject(parent)
{
    setObjectName(QStringLiteral("QRkhnews1"));
    QRkhnews1 = this;
}

TQRkhnews1::~TQRkhnews1()
{
    if (QRkhnews1 == this)
        QRkhnews1 = nullptr;
}
