#include "platform/report/ReportDocument.h"

#include <QFont>
#include <QPainter>
#include <QPen>
#include <QPrinter>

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

bool printReportPages(const ReportDocument &doc, QPagedPaintDevice &device, int fromPage, int toPage)
{
    QPainter p;
    if (!p.begin(&device))
        return false;
    int copies = 1;
    if (auto *printer = dynamic_cast<QPrinter *>(&device)) {
        // Where the printer itself cannot make copies, we send the pages again.
        if (!printer->supportsMultipleCopies())
            copies = qMax(1, printer->copyCount());
    }
    const qreal k = device.logicalDpiX() / 25.4;
    bool first = true;
    for (int c = 0; c < copies; ++c) {
        for (int i = fromPage; i <= toPage; ++i) {
            if (!first)
                device.newPage();
            first = false;
            doc.paintPage(i - 1, p, k);
        }
    }
    return p.end();
}
