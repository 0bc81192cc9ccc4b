#include "MapPainter.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPathStroker>

#include <algorithm>

namespace mapgen {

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
    p.setPen(QPen(QColor(120, 120, 120), 0.7));
    p.drawPath(shape.outline);
    if (!shape.marker.isEmpty())
        p.drawPath(shape.marker);
}

} // namespace

QImage drawMap(QSize size, const QList<Shape> &shapes, const QList<int> &colours,
               const QList<Label> &labels, const QFont &font)
{
    QImage image(size, QImage::Format_RGB888);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);

    const QList<QColor> &palette = fillPalette();
    auto colourOf = [&](qsizetype i) { return palette.at(colours.at(i) % palette.size()); };
    for (qsizetype i = 0; i < shapes.size(); ++i)
        fillShape(p, shapes.at(i), colourOf(i));
    // Outlines after all fills, so that no fill covers a neighbour's edge.
    for (const Shape &shape : shapes)
        outlineShape(p, shape);

    const QList<PlacedLabel> placed = layOutLabels(labels, font);
    // Leaders for provinces too small to carry their name, from the province to the text.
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
    // The smallest provinces would vanish under the halos: they come back on top, under
    // the glyphs only.
    for (qsizetype i = 0; i < shapes.size(); ++i)
        if (shapes.at(i).small) {
            fillShape(p, shapes.at(i), colourOf(i));
            outlineShape(p, shapes.at(i));
        }

    p.setPen(QColor(20, 20, 20));
    p.setFont(font);
    for (qsizetype i = 0; i < labels.size(); ++i)
        p.drawText(placed.at(i).origin, labels.at(i).text);
    p.end();
    return image;
}

} // namespace mapgen
