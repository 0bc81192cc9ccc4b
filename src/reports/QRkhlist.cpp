#include "reports/QRkhlist.h"

TQRkhlist *QRkhlist = nullptr;

TQRkhlist::TQRkhlist(QObject *parent) : QObject(parent)
{
    setObjectName(QStringLiteral("QRkhlist"));
    QRkhlist = this;
}

TQRkhlist::~TQRkhlist()
{
    if (QRkhlist == this)
        QRkhlist = nullptr;
}
