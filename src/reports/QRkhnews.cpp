/*
 * Fills one shared sheet layout in two ways and turns each into its own report class. Each
 * constructor passes the result of layout() to UnitSheet and then publishes the object through its
 * global pointer, the one the print commands test for null before they use it; the destructors
 * withdraw it again.
 */
#include "reports/QRkhnews.h"
#include "reports/QRkhnews1.h"

#include "data/Datamodule.h"

TQRkhnews *QRkhnews = nullptr;
TQRkhnews1 *QRkhnews1 = nullptr;

namespace {

// The information sheet (sales) and the visit sheet are one sheet: what differs is which
// detail of the unit it lists, and the words and column widths that go with it.
enum class Listed { Sales, Visits };

UnitSheet::Layout layout(Listed listed)
{
    const bool visits = listed == Listed::Visits;
    UnitSheet::Layout l;
    l.name = visits ? QStringLiteral("QRkhnews1") : QStringLiteral("QRkhnews");
    l.documentTitle = visits ? QStringLiteral("拜访记录") : QStringLiteral("销售记录");
    l.title = visits ? QStringLiteral("客 户 拜 访  记 录 表") : QStringLiteral("客 户 信 息 表");
    l.headerHeight = visits ? 12.96 : 12.9;
    // A pointer to a member, not a dataset: it names which field of TDataMod to read, so the
    // layout can be built while no DataMod object exists.
    l.records = visits ? &TDataMod::Tab3 : &TDataMod::Tab4;
    l.recordFields = visits ? QStringList{QStringLiteral("日期"), QStringLiteral("评定"), QStringLiteral("拜访小结")}
                            : QStringList{QStringLiteral("产品"), QStringLiteral("价格"), QStringLiteral("备注")};
    l.sectionTitle = visits ? QStringLiteral("拜 访 记 录") : QStringLiteral("销 售 记 录");
    l.headings = {{visits ? QStringLiteral("日  期") : QStringLiteral("产  品"), 29.9, 84.67, 16.4},
                  {visits ? QStringLiteral("评定") : QStringLiteral("价格(元)"), 65.09, 84.93, 16.4},
                  visits ? UnitSheet::Heading{QStringLiteral("拜 访 小 结"), 127.0, 84.93, 33.87}
                         : UnitSheet::Heading{QStringLiteral("备注"), 131.5, 84.93, 16.4}};
    return l;
}

} // namespace

TQRkhnews::TQRkhnews(QObject *parent) : UnitSheet(layout(Listed::Sales), parent)
{
    QRkhnews = this;
}

TQRkhnews::~TQRkhnews()
{
    // Cleared only while it still points here, so destroying an older instance leaves a newer one
    // published.
    if (QRkhnews == this)
        QRkhnews = nullptr;
}

TQRkhnews1::TQRkhnews1(QObject *parent) : UnitSheet(layout(Listed::Visits), parent)
{
    QRkhnews1 = this;
}

TQRkhnews1::~TQRkhnews1()
{
    if (QRkhnews1 == this)
        QRkhnews1 = nullptr;
}
