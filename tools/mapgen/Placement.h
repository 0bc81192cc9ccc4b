#pragma once

#include "Outlines.h"
#include "Shapes.h"

#include <QList>
#include <QPointF>
#include <QRectF>

namespace mapgen {

// Provinces that share no border with any other (their outlines come nowhere near another's).
QList<bool> islands(const QList<Province> &provinces);

// Share of the rectangle that lies over the shape, from 0 to 1 (sampled every half pixel).
double shareOver(const Shape &shape, const QRectF &rect);

} // namespace mapgen
