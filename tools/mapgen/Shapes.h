#pragma once

#include "Outlines.h"
#include "Projection.h"
#include "Warp.h"

#include <QList>
#include <QPainterPath>

namespace mapgen {

// Provinces smaller than this many pixels across are shown as a dot of this diameter.
constexpr double kSmallestShape = 6.0;

struct Shape
{
    QPainterPath outline; // the projected parts
    QPainterPath marker;  // empty, or a dot where the outline is too small to see
    bool small = false;   // smaller than its name: drawn again above the names' halos
    bool island = false;  // alone in the sea: drawn again above the halos too
    QPainterPath area() const { return marker.isEmpty() ? outline : outline.united(marker); }
};

// The provinces in picture pixels: projected, then warped.
QList<Shape> projectShapes(const QList<Province> &provinces, const Projection &projection,
                           const Warp &warp);

} // namespace mapgen
