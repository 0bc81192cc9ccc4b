/*
 * Describes the visit sheet as a UnitSheet layout over the records of Tab3. The base class builds
 * the page from it, and this class only keeps the global pointer up to date.
 */
#include "reports/QRkhnews1.h"

#include "data/Datamodule.h"

TQRkhnews1 *QRkhnews1 = nullptr;

namespace {
UnitSheet::Layout layout()
{
    UnitSheet::Layout l;
    l.name = QStringLiteral("QRkhnews1");
    l.documentTitle = QStringLiteral("拜访记录");
    l.title = QStringLiteral("客 户 拜 访  记 录 表");
    l.headerHeight = 12.96;
    // A pointer to member, not a data set: it can be named before any data module exists.
    l.records = &TDataMod::Tab3;
    l.recordFields = QStringList{QStringLiteral("日期"), QStringLiteral("评定"), QStringLiteral("拜访小结")};
    l.sectionTitle = QStringLiteral("拜 访 记 录");
    l.headings = {{QStringLiteral("日  期"), 29.9, 84.67, 16.4},
                  {QStringLiteral("评定"), 65.09, 84.93, 16.4},
                  {QStringLiteral("拜 访 小 结"), 127.0, 84.93, 33.87}};
    return l;
}
} // namespace

TQRkhnews1::TQRkhnews1(QObject *parent) : UnitSheet(layout(), parent)
{
    QRkhnews1 = this;
}

TQRkhnews1::~TQRkhnews1()
{
    if (QRkhnews1 == this)
        QRkhnews1 = nullptr;
}
