/*
 * Turns provinces into paths in picture pixels, sending each point through the projection and then
 * the warp, which works on the picture plane. Shapes keep the order of the provinces, so one index
 * serves both lists.
 */
#include "Shapes.h"

#include <algorithm>

namespace mapgen {

QList<Shape> projectShapes(const QList<Province> &provinces, const Projection &projection,
                           const Warp &warp)
{
    QList<Shape> shapes;
    for (const Province &province : provinces) {
        Shape shape;
        // Rings come in either winding; the odd-even rule leaves holes open regardless.
        shape.outline.setFillRule(Qt::OddEvenFill);
        for (const Part &part : province.parts) {
            for (const QPolygonF &ring : part) {
                QPolygonF projected;
                projected.reserve(ring.size());
                for (const QPointF &p : ring)
                    projected.append(warp.map(projection.map(p)));
                shape.outline.addPolygon(projected);
                shape.outline.closeSubpath();
            }
        }
        const QRectF bounds = shape.outline.boundingRect();
        // The longer side decides: 10 by 2 pixels gets no dot.
        if (std::max(bounds.width(), bounds.height()) < kSmallestShape) {
            const double r = kSmallestShape / 2.0;
            const QPointF c =
                warp.map(projection.fromPlain(areaCentre(province, projection.cosMid)));
            shape.marker.addEllipse(c, r, r);
        }
        shapes.append(shape);
    }
    return shapes;
}

} // namespace mapgen
