#pragma once

#include <QList>
#include <QPointF>
#include <QRectF>

namespace mapgen {

// A smooth displacement of the picture plane: a sum of Gaussian bumps, one per control
// point, fitted so that each control point moves (about) by its given displacement.
class Warp
{
public:
    Warp() = default;

    // sigma: reach of each bump in pixels; smoothing > 0 trades exactness for calm.
    static Warp fit(const QList<QPointF> &points, const QList<QPointF> &displacements,
                    double sigma, double smoothing);

    QPointF displacement(QPointF p) const;
    QPointF map(QPointF p) const { return p + displacement(p); }

    // Smallest Jacobian determinant of map() over the area, sampled on a grid: below 0 the
    // warp folds the plane over; near 1 it barely changes areas.
    double smallestJacobian(const QRectF &area, double step) const;

    void scale(double factor);

private:
    QList<QPointF> m_points;
    QList<QPointF> m_weights;
    double m_sigma = 1.0;
};

} // namespace mapgen
