#include "MapPainter.h"

#include "FixData.h"
#include "HotSpots.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPathStroker>

#include <algorithm>

namespace mapgen {

namespace {

const QColor kOutlineColour = QColor::fromRgb(kOutlineGrey);
const QColor kInkColour(20, 20, 20);
const QColor kInsetLandColour(236, 232, 222);

} // namespace

const QList<QColor> &fillPalette()
{
    static const QList<QColor> palette{
        QColor(252, 226, 186), // apricot
        QColor(204, 230, 194), // sage
        QColor(196, 220, 242), // sky
        QColor(242, 206, 214), // rose
        QColor(226, 216, 240), // lavender
        QColor(246, 240, 184), // straw
    };
    return palette;
}

QList<PlacedLabel> layOutLabels(const QList<Label> &labels, const QFont &font)
{
    const QFontMetricsF metrics(font);
    QList<QRectF> boxes;
    QList<QPointF> origins;
    for (const Label &label : labels) {
        const double w = metrics.horizontalAdvance(label.text);
        const QPointF centre = QRectF(label.rect).center();
        const QPointF origin(centre.x() - w / 2.0,
                             centre.y() + (metrics.ascent() - metrics.descent()) / 2.0);
        origins.append(origin);
        boxes.append(QRectF(origin.x(), origin.y() - metrics.ascent(), w, metrics.height()));
    }
    // Where two boxes overlap, move both apart along the axis that needs the smaller move,
    // so that neither name runs into the other.
    for (qsizetype i = 0; i < boxes.size(); ++i) {
        for (qsizetype j = i + 1; j < boxes.size(); ++j) {
            const QRectF overlap = boxes.at(i).intersected(boxes.at(j));
            if (overlap.isEmpty())
                continue;
            const bool horizontal = overlap.width() <= overlap.height();
            const double half = (horizontal ? overlap.width() : overlap.height()) / 2.0 + 0.5;
            const QPointF away = boxes.at(i).center() - boxes.at(j).center();
            QPointF shift = horizontal ? QPointF(away.x() >= 0 ? half : -half, 0)
                                       : QPointF(0, away.y() >= 0 ? half : -half);
            boxes[i].translate(shift);
            origins[i] += shift;
            boxes[j].translate(-shift);
            origins[j] -= shift;
        }
    }
    // Whole pixels, so that the font's bitmap glyphs land where the halo was drawn.
    QList<PlacedLabel> placed;
    for (qsizetype i = 0; i < labels.size(); ++i) {
        const QPointF origin(qRound(origins.at(i).x()), qRound(origins.at(i).y()));
        placed.append({origin, boxes.at(i).translated(origin - origins.at(i))});
    }
    return placed;
}

namespace {

void fillShape(QPainter &p, const Shape &shape, const QColor &colour)
{
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawPath(shape.outline);
    if (!shape.marker.isEmpty())
        p.drawPath(shape.marker);
}

void outlineShape(QPainter &p, const Shape &shape)
{
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(kOutlineColour, 0.7));
    // A province shown as a dot: its real coast, a few pixels of lines, would only grey
    // the dot over.
    if (!shape.small || shape.marker.isEmpty())
        p.drawPath(shape.outline);
    if (!shape.marker.isEmpty())
        p.drawPath(shape.marker);
}

} // namespace

namespace {

QPolygonF insetPolygon(const InsetRing &ring, QPointF origin, double unit)
{
    QPolygonF out;
    for (int i = 0; i < ring.count; ++i)
        out.append(origin + QPointF(ring.points[i].first, ring.points[i].second) * unit);
    return out;
}

// The 南海诸岛 inset: the coast along the top, the boundary line's dashes, the frame and
// its name, fitted into the right of kInsetBox.
void drawInset(QPainter &p, const QFont &font)
{
    constexpr double kMargin = 4.0;
    const QRectF box(kInsetBox);
    const double unit = (box.height() - 2 * kMargin) / kInsetHeight;
    const QPointF origin(box.right() + 1 - kMargin - kInsetWidth * unit, box.top() + kMargin);

    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(kOutlineColour, 0.7));
    p.setBrush(kInsetLandColour);
    p.drawPolygon(insetPolygon(kInsetCoast, origin, unit));

    // Unsmoothed and outlined in its own colour, so that every dash stays whole and keeps
    // pixels of exactly that colour.
    p.setRenderHint(QPainter::Antialiasing, false);
    const QColor boundary = QColor::fromRgb(kBoundaryColour);
    p.setPen(QPen(boundary, 0));
    p.setBrush(boundary);
    for (const InsetRing &dash : kInsetDashes)
        p.drawPolygon(insetPolygon(dash, origin, unit));

    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    p.setBrush(kOutlineColour);
    p.drawPolygon(insetPolygon(kInsetFrame, origin, unit));

    // The name in two lines, in the open water between the dashes.
    const QFontMetricsF metrics(font);
    const QPointF centre = origin + QPointF(kInsetWidth / 2.0, kInsetHeight * 0.47) * unit;
    p.setPen(kInkColour);
    p.setFont(font);
    const QStringList lines{QStringLiteral("南海"), QStringLiteral("诸岛")};
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const double baseline = centre.y() + (i - 0.5 * (lines.size() - 2)) * metrics.height() -
                                metrics.descent();
        p.drawText(QPointF(qRound(centre.x() - metrics.horizontalAdvance(lines.at(i)) / 2.0),
                           qRound(baseline)),
                   lines.at(i));
    }
}

} // namespace

QImage drawMap(QSize size, int scale, const QList<Shape> &shapes, const QList<int> &colours,
               const QList<Label> &labels, const QFont &font)
{
    QImage image(size * scale, QImage::Format_RGB888);
    image.fill(Qt::white);
    QPainter p(&image);
    p.scale(scale, scale);
    p.setRenderHint(QPainter::Antialiasing, true);
    // The font's 12 px bitmap glyphs are crisp at the picture's own size; larger renderings
    // draw the outlines smoothly instead.
    QFont textFont = font;
    if (scale > 1)
        textFont.setStyleStrategy(QFont::PreferAntialias);

    const QList<QColor> &palette = fillPalette();
    auto colourOf = [&](qsizetype i) { return palette.at(colours.at(i) % palette.size()); };
    for (qsizetype i = 0; i < shapes.size(); ++i)
        fillShape(p, shapes.at(i), colourOf(i));
    // Outlines after all fills, so that no fill covers a neighbour's edge.
    for (const Shape &shape : shapes)
        outlineShape(p, shape);

    const QList<PlacedLabel> placed = layOutLabels(labels, font);
    // Leaders for names that stand off their province, from the province to the text.
    p.setPen(QPen(QColor(90, 90, 90), 0.8));
    for (qsizetype i = 0; i < labels.size(); ++i) {
        if (!labels.at(i).leader)
            continue;
        const QPointF a = labels.at(i).anchor;
        const QRectF box = placed.at(i).box.adjusted(1, 2, -1, -2);
        const QPointF b(std::clamp(a.x(), box.left(), box.right()),
                        std::clamp(a.y(), box.top(), box.bottom()));
        p.drawLine(a, b);
    }

    // A thin white halo under each name, so that outlines do not break the glyphs up.
    QPainterPathStroker halo;
    halo.setWidth(3.0);
    halo.setJoinStyle(Qt::RoundJoin);
    halo.setCapStyle(Qt::RoundCap);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 210));
    for (qsizetype i = 0; i < labels.size(); ++i) {
        QPainterPath text;
        text.addText(placed.at(i).origin, font, labels.at(i).text);
        p.drawPath(halo.createStroke(text).united(text));
    }
    // The smallest provinces and the islands would vanish under the halos: they come back
    // on top, under the glyphs only.
    for (qsizetype i = 0; i < shapes.size(); ++i)
        if (shapes.at(i).small || shapes.at(i).island) {
            fillShape(p, shapes.at(i), colourOf(i));
            outlineShape(p, shapes.at(i));
        }

    p.setPen(kInkColour);
    p.setFont(textFont);
    for (qsizetype i = 0; i < labels.size(); ++i)
        p.drawText(placed.at(i).origin, labels.at(i).text);

    drawInset(p, textFont);
    p.end();
    return image;
}

namespace {

// The mix, in quarters of `other` (1 to 3), that `pixel` is of `fill` and `other`; 0 when
// it is no such mix.
int mixLevel(QRgb pixel, QRgb fill, QRgb other)
{
    constexpr int kTolerance = 12; // per channel, for the smoothing's rounding
    const int o[3] = {qRed(other), qGreen(other), qBlue(other)};
    const int f[3] = {qRed(fill) - o[0], qGreen(fill) - o[1], qBlue(fill) - o[2]};
    const int c[3] = {qRed(pixel) - o[0], qGreen(pixel) - o[1], qBlue(pixel) - o[2]};
    const double ff = f[0] * f[0] + f[1] * f[1] + f[2] * f[2];
    if (ff == 0)
        return 0;
    const double share = std::clamp((c[0] * f[0] + c[1] * f[1] + c[2] * f[2]) / ff, 0.0, 1.0);
    for (int i = 0; i < 3; ++i)
        if (std::abs(c[i] - share * f[i]) > kTolerance)
            return 0;
    const int level = qRound((1.0 - share) * kIndexSteps);
    return level >= 1 && level < kIndexSteps ? level : 0;
}

} // namespace

QImage indexPicture(const QImage &picture, const QImage &unlabelled, int scale,
                    const QList<Shape> &shapes, const QList<int> &colours, const QList<int> &spotOf)
{
    // Each shape painted unsmoothed in its own number, in the picture's order; a pixel keeps the number only where the picture shows that shape's fill.
    QImage ids(picture.size(), QImage::Format_RGB32);
    ids.fill(0);
    {
        QPainter p(&ids);
        p.scale(scale, scale);
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(Qt::NoPen);
        auto paint = [&](qsizetype i) {
            p.setBrush(QColor::fromRgb(QRgb(i + 1)));
            p.drawPath(shapes.at(i).area());
        };
        for (qsizetype i = 0; i < shapes.size(); ++i)
            paint(i);
        // Drawn again last in the picture, so last here too.
        for (qsizetype i = 0; i < shapes.size(); ++i)
            if (shapes.at(i).small || shapes.at(i).island)
                paint(i);
    }
    const QList<QColor> &palette = fillPalette();
    QImage index(picture.size(), QImage::Format_Grayscale8);
    for (int y = 0; y < picture.height(); ++y) {
        uchar *line = index.scanLine(y);
        for (int x = 0; x < picture.width(); ++x) {
            const int shape = int(ids.pixel(x, y) & 0xffffff) - 1;
            line[x] = 0;
            if (shape < 0 || shape >= shapes.size() || spotOf.at(shape) < 0)
                continue;
            const QRgb fill = palette.at(colours.at(shape) % palette.size()).rgb();
            const QRgb pixel = picture.pixel(x, y);
            int level = 0;
            if (pixel != fill) {
                // An edge where nothing of a name lies over it, else under a halo.
                if (pixel == unlabelled.pixel(x, y))
                    level = mixLevel(pixel, fill, kOutlineGrey);
                else if ((level = mixLevel(pixel, fill, qRgb(255, 255, 255))) > 0)
                    level += kIndexSteps - 1;
                if (level == 0)
                    continue;
            }
            line[x] = uchar(1 + spotOf.at(shape) + int(hotSpots().size()) * level);
        }
    }
    return index;
}

} // namespace mapgen
