#pragma once

#include "Shapes.h"

#include <QFont>
#include <QImage>
#include <QList>
#include <QRect>
#include <QString>

namespace mapgen {

struct Label
{
    QString text;
    QRect rect;            // picture pixels; the text is centred in it
    bool leader = false;   // draw a line from the text to `anchor`
    QPointF anchor;        // the province, where the text does not lie over it
};

struct PlacedLabel
{
    QPointF origin; // base line start
    QRectF box;     // advance by ascent + descent
};

// Soft fills for the provinces, picked by colour index.
const QList<QColor> &fillPalette();

// The text's outline as it is drawn: centred in its rectangle, then moved apart from any
// neighbouring label it would touch.
QList<PlacedLabel> layOutLabels(const QList<Label> &labels, const QFont &font);

// The picture, `scale` times `size` in pixels; everything is laid out in units of `size`.
QImage drawMap(QSize size, int scale, const QList<Shape> &shapes, const QList<int> &colours,
               const QList<Label> &labels, const QFont &font);

// One byte per pixel of `picture`, as HotSpots.h describes: where that shape's plain fill
// shows, or its fill mixed with the outline, and nothing of a name lies over it
// (`unlabelled` is the same picture drawn without the names).
QImage indexPicture(const QImage &picture, const QImage &unlabelled, int scale,
                    const QList<Shape> &shapes, const QList<int> &colours, const QList<int> &spotOf);

} // namespace mapgen
