/*
 * Bends the picture plane with a sum of Gaussian bumps. fit solves a linear system for one weight
 * vector per control point, and displacement adds up the weighted bumps at a point.
 * smallestJacobian measures how hard the plane is squeezed, so a caller can alternate it with
 * scale to weaken a warp step by step. A warp without control points moves nothing.
 */
#include "Warp.h"

#include <QtMath>

#include <algorithm>
#include <utility>

namespace mapgen {

namespace {

// Solves A x = b in place for two right-hand sides (Gaussian elimination, partial pivoting).
bool solve(QList<QList<double>> a, QList<QPointF> b, QList<QPointF> *x)
{
    const qsizetype n = a.size();
    for (qsizetype col = 0; col < n; ++col) {
        qsizetype pivot = col;
        for (qsizetype r = col + 1; r < n; ++r)
            if (qAbs(a[r][col]) > qAbs(a[pivot][col]))
                pivot = r;
        // No usable pivot means no unique solution, as when two control points coincide and there
        // is no smoothing. fit then returns a warp that moves nothing.
        if (qAbs(a[pivot][col]) < 1e-12)
            return false;
        std::swap(a[col], a[pivot]);
        std::swap(b[col], b[pivot]);
        for (qsizetype r = col + 1; r < n; ++r) {
            const double f = a[r][col] / a[col][col];
            for (qsizetype c = col; c < n; ++c)
                a[r][c] -= f * a[col][c];
            b[r] -= f * b[col];
        }
    }
    x->resize(n);
    // The last row has one unknown left, so the solution is filled in from the bottom up.
    for (qsizetype r = n - 1; r >= 0; --r) {
        QPointF sum = b[r];
        for (qsizetype c = r + 1; c < n; ++c)
            sum -= a[r][c] * x->at(c);
        (*x)[r] = sum / a[r][r];
    }
    return true;
}

} // namespace

Warp Warp::fit(const QList<QPointF> &points, const QList<QPointF> &displacements, double sigma,
               double smoothing)
{
    Warp warp;
    warp.m_sigma = sigma;
    const qsizetype n = points.size();
    QList<QList<double>> k(n, QList<double>(n, 0.0));
    for (qsizetype i = 0; i < n; ++i)
        for (qsizetype j = 0; j < n; ++j) {
            const QPointF d = points.at(i) - points.at(j);
            k[i][j] = qExp(-(d.x() * d.x() + d.y() * d.y()) / (2 * sigma * sigma));
            // A single point to be moved by 4 with smoothing 1 gets the weight 4 / (1 + 1) = 2 and
            // so moves by 2.
            if (i == j)
                k[i][j] += smoothing;
        }
    QList<QPointF> weights;
    if (!solve(k, displacements, &weights))
        return Warp();
    warp.m_points = points;
    warp.m_weights = weights;
    return warp;
}

QPointF Warp::displacement(QPointF p) const
{
    QPointF d;
    for (qsizetype i = 0; i < m_points.size(); ++i) {
        const QPointF r = p - m_points.at(i);
        d += m_weights.at(i) * qExp(-(r.x() * r.x() + r.y() * r.y()) / (2 * m_sigma * m_sigma));
    }
    return d;
}

double Warp::smallestJacobian(const QRectF &area, double step) const
{
    // 1.0 is the determinant of an unmoved plane, so the result never exceeds it, even where the
    // warp only stretches.
    double smallest = 1.0;
    const double h = 0.25;
    for (double y = area.top(); y <= area.bottom(); y += step)
        for (double x = area.left(); x <= area.right(); x += step) {
            const QPointF dx = (map(QPointF(x + h, y)) - map(QPointF(x - h, y))) / (2 * h);
            const QPointF dy = (map(QPointF(x, y + h)) - map(QPointF(x, y - h))) / (2 * h);
            smallest = std::min(smallest, dx.x() * dy.y() - dx.y() * dy.x());
        }
    return smallest;
}

// Displacement is linear in the weights: scaling by 0.9 twice leaves 0.81 of it everywhere.
void Warp::scale(double factor)
{
    for (QPointF &w : m_weights)
        w *= factor;
}

} // namespace mapgen
