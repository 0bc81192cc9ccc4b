#pragma once

#include "Outlines.h"
#include "Shapes.h"

#include <QList>
#include <QPointF>
#include <QRectF>

namespace mapgen {

// Provinces that share no border with any other (their outlines come nowhere near another's).
QList<bool> islands(const QList<Province> &provinces);

// The shortest move, along the line from `centre` towards `target`, after which `target`
// lies at least `margin` pixels inside the shape; a null point if no move is needed or
// none along that line does it.
QPointF moveUnder(const Shape &shape, QPointF centre, QPointF target, double margin);

// Share of the rectangle that lies over the shape, from 0 to 1 (sampled every half pixel).
double shareOver(const Shape &shape, const QRectF &rect);

// True when any part of the shape lies under the rectangle.
bool covers(const Shape &shape, const QRectF &rect);

} // namespace mapgen
