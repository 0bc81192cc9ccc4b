/*
 * Describes the sales sheet as a UnitSheet layout: texts, header height and the Tab4 fields. The
 * base class does all the building and binding, and this class adds only the global pointer.
 */
#include "reports/QRkhnews.h"

#include "data/Datamodule.h"

TQRkhnews *QRkhnews = nullptr;

namespace {
UnitSheet::Layout layout()
{
    UnitSheet::Layout l;
    l.name = QStringLiteral("QRkhnews");
    l.documentTitle = QStringLiteral("销售记录");
    l.title = QStringLiteral("客 户 信 息 表");
    l.headerHeight = 12.9;
    l.records = &TDataMod::Tab4;
    // The order counts: the base class puts these fields into its three columns by index, so they
    // must follow the headings below.
    l.recordFields = QStringList{QStringLiteral("产品"), QStringLiteral("价格"), QStringLiteral("备注")};
    l.sectionTitle = QStringLiteral("销 售 记 录");
    l.headings = {{QStringLiteral("产  品"), 29.9, 84.67, 16.4},
                  {QStringLiteral("价格(元)"), 65.09, 84.93, 16.4},
                  {QStringLiteral("备注"), 131.5, 84.93, 16.4}};
    return l;
}
} // namespace

TQRkhnews::TQRkhnews(QObject *parent) : UnitSheet(layout(), parent)
{
    QRkhnews = this;
}

TQRkhnews::~TQRkhnews()
{
    if (QRkhnews == this)
        QRkhnews = nullptr;
}
