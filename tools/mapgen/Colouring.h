#pragma once

#include "Shapes.h"

#include <QList>
#include <QSize>

namespace mapgen {

// Pairs of shapes that touch or come within `gap` pixels of each other at this size,
// as lists of neighbour indices.
QList<QList<int>> neighbours(const QList<Shape> &shapes, QSize size, int gap);

// Greedy colouring, most-connected first; each shape takes the least used colour that no
// neighbour has yet. Returns a colour index per shape, or -1 where `colours` ran out.
QList<int> greedyColours(const QList<QList<int>> &adjacency, int colours);

} // namespace mapgen
