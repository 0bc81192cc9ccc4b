#include "platform/report/ReportDocument.h"

#include <QFont>
#include <QPainter>
#include <QPen>
#include <QPrinter>

#include <algorithm>

namespace {
constexpr qreal kUnitsPerMm = kReportUnitsPerMm;

QRectF toUnits(const QRectF &mm)
{
    return {mm.x() * kUnitsPerMm, mm.y() * kUnitsPerMm, mm.width() * kUnitsPerMm, mm.height() * kUnitsPerMm};
}
} // namespace

QFont ReportFont::toQFont() const
{
    QFont f(family);
    f.setPixelSize(qMax(1, qRound(points * 25.4 / 72.0 * kUnitsPerMm)));
    f.setBold(bold);
    // Unhinted outlines keep widths the same at every size and on every device; without
    // kerning a text is as wide as its characters.
    f.setHintingPreference(QFont::PreferNoHinting);
    f.setKerning(false);
    f.setStyleStrategy(QFont::PreferOutline);
    return f;
}

void ReportDocument::paintPage(int index, QPainter &p, qreal pixelsPerMm) const
{
    if (index < 0 || index >= pageCount())
        return;
    p.save();
    p.scale(pixelsPerMm / kUnitsPerMm, pixelsPerMm / kUnitsPerMm);
    p.setBrush(Qt::NoBrush);
    QPen pen(Qt::black);
    pen.setCapStyle(Qt::SquareCap);
    pen.setJoinStyle(Qt::MiterJoin);
    float penNow = -1;
    int fontNow = -1;
    QList<QFont> qfonts;
    qfonts.reserve(fonts.size());
    for (const ReportFont &f : fonts)
        qfonts.append(f.toQFont());

    for (const ReportItem &it : pages[size_t(index)].items) {
        if (it.kind == ReportItem::Kind::Text) {
            if (fontNow != it.font) {
                fontNow = it.font;
                p.setFont(qfonts.value(it.font));
            }
            if (penNow != 0) {
                penNow = 0;
                p.setPen(Qt::black);
            }
            p.drawText(it.origin * kUnitsPerMm, it.text);
            continue;
        }
        if (penNow != it.pen) {
            penNow = it.pen;
            pen.setWidthF(it.pen * kUnitsPerMm);
            p.setPen(pen);
        }
        const QRectF r = toUnits(it.box);
        if (it.kind == ReportItem::Kind::Line)
            p.drawLine(r.topLeft(), r.bottomRight());
        else
            p.drawRect(r);
    }
    p.restore();
}

namespace {
// The page order is ours to follow on every printer; the copies only where the printer
// cannot make them itself.
QList<int> arrangeForPrinter(const QPrinter &printer, QList<int> pages)
{
    if (printer.pageOrder() == QPrinter::LastPageFirst)
        std::reverse(pages.begin(), pages.end());
    const int copies = printer.supportsMultipleCopies() ? 1 : qMax(1, printer.copyCount());
    if (copies == 1)
        return pages;
    QList<int> out;
    out.reserve(pages.size() * copies);
    if (printer.collateCopies()) {
        for (int c = 0; c < copies; ++c)
            out += pages;
    } else {
        for (const int page : std::as_const(pages))
            out.insert(out.size(), copies, page);
    }
    return out;
}
} // namespace

QList<int> printSequence(const QPrinter &printer, int pageCount)
{
    QList<int> pages;
    const QPageRanges ranges = printer.pageRanges();
    if (printer.printRange() == QPrinter::PageRange && !ranges.isEmpty()) {
        for (const QPageRanges::Range &r : ranges.toRangeList()) {
            for (int i = qMax(1, r.from); i <= qMin(pageCount, r.to); ++i)
                pages.append(i);
        }
    } else {
        for (int i = 1; i <= pageCount; ++i)
            pages.append(i);
    }
    return arrangeForPrinter(printer, pages);
}

bool printReportPages(const ReportDocument &doc, QPagedPaintDevice &device, int fromPage, int toPage)
{
    QList<int> pages;
    for (int i = fromPage; i <= toPage; ++i)
        pages.append(i);
    if (auto *printer = dynamic_cast<QPrinter *>(&device))
        pages = arrangeForPrinter(*printer, pages);
    return printReportPages(doc, device, pages);
}

bool printReportPages(const ReportDocument &doc, QPagedPaintDevice &device, const QList<int> &pages,
                      const std::function<void(int printed)> &printed)
{
    QPainter p;
    if (!p.begin(&device))
        return false;
    const qreal k = device.logicalDpiX() / 25.4;
    for (int n = 0; n < pages.size(); ++n) {
        if (n > 0)
            device.newPage();
        doc.paintPage(pages.at(n) - 1, p, k);
        if (printed)
            printed(n + 1);
    }
    return p.end();
}
