/*
 * Lays out the unit list as a ruled table on landscape pages, with one detail band for each row of
 * Tab1. The fixed ruling and headings go on the furniture band, while the detail band prints the
 * field values, so the band's height has to match the spacing of the lines. Serial numbers come
 * from a counter that restarts before a run and advances whenever the unit name prints. The
 * finished document then goes to the preview window, if there is one.
 */
#include "reports/QRkhlist.h"

#include "data/Datamodule.h"
#include "platform/report/ReportElements.h"
#include "platform/report/ReportPreview.h"
#include "reports/Frm_report.h"
#include "reports/ReportFonts.h"

TQRkhlist *QRkhlist = nullptr;

namespace {

// Ruled table of the furniture, in mm from the paper's corner.
constexpr qreal kTableLeft = 10.05, kTableRight = 287.07, kTableTop = 26.73, kTableBottom = 196.05;
// Seven inner lines make eight columns, one for each heading; a new column needs a line, a heading
// and a detail field.
constexpr qreal kColumnLines[] = {22.62, 84.53, 174.23, 195.66, 217.09, 241.43, 264.98};
// The first line closes the heading row and the other nineteen separate twenty unit rows. They lie
// about 7.94 apart: (188.38 - 37.57) / 19 = 7.937.
constexpr qreal kRowLines[] = {37.57,  45.51,  53.45,  61.38,  69.32,  77.26,  85.20,  93.13,  101.07, 109.01,
                               116.95, 124.88, 132.82, 140.76, 148.70, 156.63, 164.57, 172.51, 180.45, 188.38};

void addFurniture(ReportBand *f)
{
    new ReportLabel(f, QStringLiteral("客  户  单  位  列  表"), QRectF(11.11, 15.61, 274.9, 6.61),
                    ReportFonts::song(18, true), Qt::AlignCenter);
    // The headings are placed singly to look centred in their columns, so moving a column line
    // means moving its heading too.
    const struct { const char16_t *text; qreal left; } headings[] = {
        {u"序号", 12.7},   {u"单位名称", 46.83}, {u"地         址", 116.95}, {u"邮编", 180.97},
        {u"联系人", 199.76}, {u"手机", 223.57},   {u"电话", 248.71},          {u"传真", 271.99},
    };
    for (const auto &h : headings)
        new ReportLabel(f, QString::fromUtf16(h.text), QRectF(h.left, 30.16, 0, 0), ReportFonts::caption());

    ReportShape::frame(f, kTableLeft, kTableTop, kTableRight, kTableBottom);
    for (qreal x : kColumnLines)
        ReportShape::vline(f, x, kTableTop, kTableBottom);
    for (qreal y : kRowLines)
        ReportShape::hline(f, y, kTableLeft, kTableRight);

    new ReportLabel(f, QStringLiteral("第"), QRectF(254.79, 198.44, 0, 0), ReportFonts::caption());
    new ReportPageNumber(f, QRectF(259.29, 198.44, 9.79, 4.5), ReportFonts::caption(), Qt::AlignCenter);
    new ReportLabel(f, QStringLiteral("页"), QRectF(269.35, 198.44, 0, 0), ReportFonts::caption());
}

} // namespace

TQRkhlist::TQRkhlist(QObject *parent) : Report(parent)
{
    setObjectName(QStringLiteral("QRkhlist"));
    setTitle(QStringLiteral("单位一览表"));
    setOrientation(QPageLayout::Landscape);
    addFurniture(furniture());

    pageHeader()->setHeight(27.78);
    pageFooter()->setHeight(2.65);

    ReportBand *d = detail();
    // Equals the pitch of kRowLines. A different height would let the rows drift away from the
    // ruling, a little more with each unit.
    d->setHeight(7.9375);
    // 单位名称 prints first: its print event numbers the row before the serial label prints.
    QRDBText1 = new ReportDBText(d, QStringLiteral("单位名称"), QRectF(13.23, 2.12, 60.59, 4.23), ReportFonts::field());
    QRDBText1->setObjectName(QStringLiteral("QRDBText1"));
    // Created empty; QRDBText1Print fills in the number for each row.
    xh = new ReportLabel(d, QString(), QRectF(0.26, 1.85, 11.91, 4.5), ReportFonts::field(), Qt::AlignCenter);
    xh->setObjectName(QStringLiteral("xh"));
    const struct { const char16_t *field; qreal left, width; } fields[] = {
        {u"地址", 75.67, 87.58},   {u"邮编", 164.57, 20.37}, {u"联系人", 186.27, 20.37},
        {u"手机", 207.43, 23.55}, {u"电话", 232.04, 22.23}, {u"传真", 255.59, 20.64},
    };
    for (const auto &f : fields)
        new ReportDBText(d, QString::fromUtf16(f.field), QRectF(f.left, 2.12, f.width, 4.23), ReportFonts::field());

    connect(this, &Report::beforePrint, this, &TQRkhlist::QuickRepBeforePrint);
    connect(QRDBText1, &ReportDBText::printing, this, &TQRkhlist::QRDBText1Print);
    connect(this, &Report::preview, this, &TQRkhlist::QuickRepPreview);
    QRkhlist = this;
}

TQRkhlist::~TQRkhlist()
{
    // Only the report that is still registered clears the pointer, so a newer one stays reachable.
    if (QRkhlist == this)
        QRkhlist = nullptr;
}

// The data module may come after the report; the run finds it.
void TQRkhlist::bindDataSets()
{
    // Without a data module the report gets a null data set instead of reading through a null
    // pointer.
    setDataSet(DataMod ? DataMod->Tab1 : nullptr);
}

void TQRkhlist::QuickRepBeforePrint()
{
    // Without this, a run after one of 45 units would start at 46.
    m_serial = 1;
}

void TQRkhlist::QRDBText1Print(QString &)
{
    // The caption takes the number before the increment: the first row shows 1 and leaves 2 for
    // the next. The field's own text passes through unchanged.
    xh->SetCaption(QString::number(m_serial));
    ++m_serial;
}

void TQRkhlist::QuickRepPreview()
{
    // Reports can exist without a preview window; the document is then simply not handed on.
    if (frmReport)
        frmReport->QRPreview1->setDocument(document());
}
