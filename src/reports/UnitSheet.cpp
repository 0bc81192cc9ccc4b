/*
 * Builds a portrait sheet for each unit: a block of unit data above a ruled table of that unit's
 * records. Captions and lines go on the furniture band, and the values print from the detail and
 * subdetail bands, so both sets of coordinates must be changed together. The derived reports
 * supply a Layout with the texts, the record fields and the member of the data module that holds
 * the records. The data sets are looked up only when bindDataSets runs, and the finished document
 * goes to the preview window.
 */
#include "reports/UnitSheet.h"

#include "data/Datamodule.h"
#include "platform/report/ReportElements.h"
#include "platform/report/ReportPreview.h"
#include "reports/Frm_report.h"
#include "reports/ReportFonts.h"

namespace {

// Both tables share these side edges, so their frames line up.
constexpr qreal kLeft = 10.05, kRight = 199.76;

// The unit block: captions and ruling, six rows.
void addUnitBlock(ReportBand *f)
{
    const struct { const char16_t *text; qreal left, top; } captions[] = {
        {u"单位名称", 13.89, 25.8},   {u"单位性质", 150.15, 25.47},
        {u"通讯地址", 13.89, 33.4},   {u"邮政编码", 150.15, 33.07},
        {u"电    话", 13.89, 40.68},  {u"传    真", 61.18, 40.68},  {u"开户行", 105.5, 41.01},  {u"帐    号", 150.15, 40.68},
        {u"联 系 人", 13.89, 49.28},  {u"手    机", 61.18, 48.95},  {u"职  务", 105.5, 48.95},  {u"备    注", 150.15, 48.95},
        {u"联 系 人", 13.89, 56.55},  {u"手    机", 61.18, 56.55},  {u"职  务", 105.5, 56.55},  {u"备    注", 150.15, 56.55},
        {u"联 系 人", 13.89, 64.16},  {u"手    机", 61.18, 64.16},  {u"职  务", 105.5, 64.16},  {u"备    注", 150.15, 64.16},
    };
    for (const auto &c : captions)
        new ReportLabel(f, QString::fromUtf16(c.text), QRectF(c.left, c.top, 0, 0), ReportFonts::caption());

    constexpr qreal top = 23.41, bottom = 70.25;
    ReportShape::frame(f, kLeft, top, kRight, bottom);
    // Five lines between top and bottom make the six rows: name, address, telephone and three
    // contact persons.
    for (qreal y : {31.35, 39.02, 46.96, 54.64, 62.31})
        ReportShape::hline(f, y, kLeft, kRight);
    for (qreal x : {34.79, 146.44, 169.73})
        ReportShape::vline(f, x, top, bottom);
    // These start just below the second row line at 39.02, so the name and address rows keep one
    // wide cell from 34.79 to 146.44.
    for (qreal x : {60.19, 78.98, 103.05, 120.52})
        ReportShape::vline(f, x, 39.16, bottom);
}

// The record section: title, headings and 24 ruled rows.
void addRecordSection(ReportBand *f, const UnitSheet::Layout &l)
{
    constexpr qreal top = 75.01, bottom = 281.12;
    ReportShape::frame(f, kLeft, top, kRight, bottom);
    new ReportLabel(f, l.sectionTitle, QRectF(11.38, 77.26, 186.53, 4.23), ReportFonts::caption(), Qt::AlignCenter);
    ReportShape::hline(f, 82.95, kLeft, kRight);
    for (const UnitSheet::Heading &h : l.headings)
        new ReportLabel(f, h.text, QRectF(h.left, h.top, h.width, 4.23), ReportFonts::caption(), Qt::AlignCenter);
    // The first line, at 90.62, closes the heading row; the last record row runs from 273.18 to
    // the frame at 281.12. The pitch of about 7.94 matches the subdetail band's height.
    for (qreal y : {90.62,  98.56,  106.49, 114.43, 122.37, 130.31, 137.98, 146.18, 154.12, 162.06, 169.99, 177.93,
                    185.87, 193.81, 201.74, 209.68, 217.62, 225.56, 233.49, 241.43, 249.37, 257.31, 265.24, 273.18})
        ReportShape::hline(f, y, kLeft, kRight);
    // Starting below the line at 82.95 leaves the section title's row undivided.
    for (qreal x : {63.89, 82.68})
        ReportShape::vline(f, x, 83.08, bottom);
}

void addPageNumber(ReportBand *f)
{
    // The page number stands below the record frame, which ends at 281.12.
    new ReportLabel(f, QStringLiteral("第"), QRectF(173.63, 282.44, 0, 0), ReportFonts::caption());
    new ReportPageNumber(f, QRectF(178.06, 282.57, 10.58, 4.23), ReportFonts::caption(), Qt::AlignCenter);
    new ReportLabel(f, QStringLiteral("页"), QRectF(189.18, 282.44, 0, 0), ReportFonts::caption());
}

void addUnitFields(ReportBand *d)
{
    // Positions count from the detail band, not from the paper: the unit name is at 2.65 here,
    // while its caption is at 25.8 on the furniture.
    const struct { const char16_t *field; qreal left, top, width; } fields[] = {
        {u"单位名称", 25.93, 2.65, 108.48},  {u"单位性质", 160.87, 2.65, 27.78},
        {u"地址", 25.93, 10.58, 108.48},     {u"邮编", 160.87, 10.32, 27.78},
        {u"电话", 26.19, 17.99, 22.49},      {u"传真", 69.59, 17.99, 22.49},
        {u"开户行", 111.39, 17.99, 24.34},   {u"账号", 160.87, 17.99, 27.78},
        {u"联系人", 26.19, 25.93, 22.49},    {u"手机", 69.85, 25.93, 22.49},    {u"职务", 111.39, 25.93, 24.34},
        {u"联系人1", 26.19, 33.87, 22.49},   {u"手机1", 69.85, 33.6, 22.49},    {u"职务1", 111.39, 33.6, 24.34},
        {u"联系人2", 26.19, 41.54, 22.49},   {u"手机2", 69.85, 41.54, 22.49},   {u"职务2", 111.39, 41.54, 24.34},
    };
    for (const auto &f : fields)
        new ReportDBText(d, QString::fromUtf16(f.field), QRectF(f.left, f.top, f.width, 3.7), ReportFonts::field());
}

} // namespace

// Only the pointer to member is kept from the layout; the rest is used up while the bands are
// built.
UnitSheet::UnitSheet(const Layout &l, QObject *parent) : Report(parent), m_records(l.records)
{
    setObjectName(l.name);
    setTitle(l.documentTitle);
    setOrientation(QPageLayout::Portrait);

    ReportBand *f = furniture();
    addUnitBlock(f);
    addRecordSection(f, l);
    addPageNumber(f);

    pageHeader()->setHeight(l.headerHeight);
    new ReportLabel(pageHeader(), l.title, QRectF(0.79, 2.65, 187.85, 5.82), ReportFonts::song(16, true),
                    Qt::AlignCenter);

    // Together with the page header this height decides where the first record prints. Changing
    // either one moves the records off their ruled lines.
    detail()->setHeight(67.47);
    // Each unit starts on a fresh page, since the furniture has room for one unit block.
    detail()->setForceNewPage(true);
    addUnitFields(detail());

    // Created without a data set, because the data module may not exist yet; bindDataSets supplies
    // it.
    QRSubDetail1 = addSubDetail(nullptr);
    QRSubDetail1->setObjectName(QStringLiteral("QRSubDetail1"));
    QRSubDetail1->setHeight(7.9375);
    // These columns must stay within the vertical lines of the record section. The second, for
    // example, ends at 54.5 + 17.46 = 71.96, before the third starts at 74.35.
    const qreal lefts[] = {1.06, 54.5, 74.35};
    const qreal widths[] = {51.59, 17.46, 114.3};
    // Stops at the shorter of the two: a layout with two fields leaves the third column empty, and
    // a fourth field would not print.
    for (int i = 0; i < 3 && i < l.recordFields.size(); ++i)
        new ReportDBText(QRSubDetail1, l.recordFields.at(i), QRectF(lefts[i], 2.38, widths[i], 3.7),
                         ReportFonts::field());

    pageFooter()->setHeight(9.26);
    connect(this, &Report::preview, this, &UnitSheet::QuickRepPreview);
}

// The data module may come after the report; the run finds it.
void UnitSheet::bindDataSets()
{
    setDataSet(DataMod ? DataMod->Tab2 : nullptr);
    // Applies the stored member to the current data module, which yields Tab4 for the sales sheet
    // and Tab3 for the visit sheet.
    QRSubDetail1->setDataSet(DataMod ? DataMod->*m_records : nullptr);
}

void UnitSheet::QuickRepPreview()
{
    // The preview shows one document at a time, so this replaces whichever report was attached
    // before.
    if (frmReport)
        frmReport->QRPreview1->setDocument(document());
}
