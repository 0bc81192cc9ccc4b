/*
 * Works out how longitude and latitude are laid onto the picture. middleLatitudeCos gives the
 * factor that shortens longitudes, areaCentre and plainArea measure provinces in the shortened
 * coordinates, and fitProjection matches such centres to picture points. The measuring and the
 * fitting need the same cosMid, or centres and projection would be in different units. The fit
 * solves for both forms of scale, compares their residuals, and repeats this after each outlier it
 * leaves out.
 */
#include "Projection.h"

#include <QtMath>

#include <algorithm>
#include <limits>

namespace mapgen {

double middleLatitudeCos(const QList<Province> &provinces)
{
    double south = std::numeric_limits<double>::max();
    double north = std::numeric_limits<double>::lowest();
    for (const Province &province : provinces)
        for (const Part &part : province.parts)
            for (const QPolygonF &ring : part)
                for (const QPointF &p : ring) {
                    south = std::min(south, p.y());
                    north = std::max(north, p.y());
                }
    // With no points at all the start values are still crossed over; 1.0 then leaves longitudes as
    // they are.
    if (south > north)
        return 1.0;
    return qCos(qDegreesToRadians((south + north) / 2.0));
}

namespace {

// Signed sums over all rings: area, and the first moments that give the centre.
struct Moments
{
    double area = 0.0;
    double sx = 0.0;
    double sy = 0.0;
};

// Shoelace sums, where each edge adds its cross product. For the unit square a is 2 and cx is 3,
// so the area is 1 and areaCentre gets 3 / (6 * 1) = 0.5.
Moments moments(const Province &province, double cosMid)
{
    double area = 0.0;
    double sx = 0.0;
    double sy = 0.0;
    for (const Part &part : province.parts) {
        for (qsizetype r = 0; r < part.size(); ++r) {
            const QPolygonF &ring = part.at(r);
            double a = 0.0;
            double cx = 0.0;
            double cy = 0.0;
            for (qsizetype i = 0; i < ring.size(); ++i) {
                const QPointF p = ring.at(i);
                // The modulo joins the last point to the first. A ring that already repeats its
                // first point gains only an edge of zero length, which adds nothing.
                const QPointF q = ring.at((i + 1) % ring.size());
                const double x0 = p.x() * cosMid, y0 = p.y();
                const double x1 = q.x() * cosMid, y1 = q.y();
                const double cross = x0 * y1 - x1 * y0;
                a += cross;
                cx += (x0 + x1) * cross;
                cy += (y0 + y1) * cross;
            }
            // Rings come in either winding; the first of a part adds, the rest are holes.
            const double sign = ((a >= 0) == (r == 0)) ? 1.0 : -1.0;
            // An outline with a = 8 and a hole with a = 2 or -2 both give 8 - 2 = 6, halved to an
            // area of 3 on return.
            area += sign * a;
            sx += sign * cx;
            sy += sign * cy;
        }
    }
    return {area / 2.0, sx, sy};
}

} // namespace

QPointF areaCentre(const Province &province, double cosMid)
{
    const Moments m = moments(province, cosMid);
    // Without area there is nothing to divide by, and the centre falls back to (0, 0).
    if (m.area == 0.0)
        return {};
    return {m.sx / (6.0 * m.area), m.sy / (6.0 * m.area)};
}

double plainArea(const Province &province, double cosMid)
{
    return moments(province, cosMid).area;
}

namespace {

// Covers every pair, including those left out of the fit, so that an outlier's distance can still
// be reported.
QList<double> residualsOf(const Projection &projection, const QList<QPointF> &from,
                          const QList<QPointF> &to)
{
    QList<double> out;
    for (qsizetype i = 0; i < from.size(); ++i) {
        const QPointF d = projection.fromPlain(from.at(i)) - to.at(i);
        out.append(qSqrt(d.x() * d.x() + d.y() * d.y()));
    }
    return out;
}

} // namespace

namespace {

struct Pair
{
    Projection uniform;
    Projection separate;
};

// Least squares for both forms over the pairs in use.
Pair solve(const QList<QPointF> &from, const QList<QPointF> &to, const QList<bool> &use,
           double cosMid)
{
    QPointF meanFrom;
    QPointF meanTo;
    int n = 0;
    for (qsizetype i = 0; i < from.size(); ++i) {
        if (!use.at(i))
            continue;
        meanFrom += from.at(i);
        meanTo += to.at(i);
        ++n;
    }
    if (n > 0) {
        meanFrom /= double(n);
        meanTo /= double(n);
    }
    // u = s*X + tx, v = -s*Y + ty, over centred sums.
    double sxu = 0.0, syv = 0.0, sxx = 0.0, syy = 0.0;
    for (qsizetype i = 0; i < from.size(); ++i) {
        if (!use.at(i))
            continue;
        const QPointF a = from.at(i) - meanFrom;
        const QPointF b = to.at(i) - meanTo;
        sxu += a.x() * b.x();
        syv += a.y() * b.y();
        sxx += a.x() * a.x();
        syy += a.y() * a.y();
    }
    Pair out;
    Projection &uniform = out.uniform;
    uniform.cosMid = cosMid;
    // Setting the derivative of the squared error to zero gives this quotient; syv is subtracted
    // because v falls as Y grows. Centred points (1, 1) and (-1, -1) with targets (2, -2) and (-2,
    // 2) give (4 + 4) / (2 + 2) = 2. If the points have no spread, the scale stays 1.
    const double s = (sxx + syy) > 0 ? (sxu - syv) / (sxx + syy) : 1.0;
    uniform.scaleX = uniform.scaleY = s;
    // The offsets carry the mean of the centres exactly onto the mean of the targets. The plus
    // sign for y undoes the minus in fromPlain.
    uniform.offsetX = meanTo.x() - s * meanFrom.x();
    uniform.offsetY = meanTo.y() + s * meanFrom.y();

    Projection &separate = out.separate;
    separate = uniform;
    // Each axis is solved from its own sums, and one without spread falls back to 1.
    separate.scaleX = sxx > 0 ? sxu / sxx : 1.0;
    separate.scaleY = syy > 0 ? -syv / syy : 1.0;
    separate.offsetX = meanTo.x() - separate.scaleX * meanFrom.x();
    separate.offsetY = meanTo.y() + separate.scaleY * meanFrom.y();
    return out;
}

// Counts only the pairs in use, so outliers already dropped no longer raise the limit for the next
// one.
double rmsOver(const QList<double> &residuals, const QList<bool> &use)
{
    double sum = 0.0;
    int n = 0;
    for (qsizetype i = 0; i < residuals.size(); ++i)
        if (use.at(i)) {
            sum += residuals.at(i) * residuals.at(i);
            ++n;
        }
    return n ? qSqrt(sum / n) : 0.0;
}

} // namespace

Fit fitProjection(const QList<QPointF> &plainCentres, const QList<QPointF> &targets,
                  double cosMid, double outlierFactor)
{
    const qsizetype n = std::min(plainCentres.size(), targets.size());
    QList<bool> use(n, true);
    Fit fit;
    for (;;) {
        const Pair pair = solve(plainCentres, targets, use, cosMid);
        const QList<double> ru = residualsOf(pair.uniform, plainCentres, targets);
        const QList<double> rs = residualsOf(pair.separate, plainCentres, targets);
        fit.rmsUniform = rmsOver(ru, use);
        fit.rmsSeparate = rmsOver(rs, use);
        fit.uniform = fit.rmsUniform <= fit.rmsSeparate;
        fit.projection = fit.uniform ? pair.uniform : pair.separate;
        fit.residuals = fit.uniform ? ru : rs;
        // Stored before use changes below, so on leaving the loop the flags match the projection
        // they were solved with.
        fit.used = use;
        if (outlierFactor <= 0)
            break;
        // Drop the worst pair while it lies far beyond the rest, then fit again.
        const double rms = fit.uniform ? fit.rmsUniform : fit.rmsSeparate;
        qsizetype worst = -1;
        for (qsizetype i = 0; i < n; ++i)
            if (use.at(i) && (worst < 0 || fit.residuals.at(i) > fit.residuals.at(worst)))
                worst = i;
        // With a factor of 2.5 and an RMS of 4, a pair 11 px off is dropped and one 10 px off
        // stays. The largest residual is at most sqrt(n) times the RMS of n pairs, so at this
        // factor dropping stops once six are left.
        if (worst < 0 || fit.residuals.at(worst) <= outlierFactor * rms)
            break;
        use[worst] = false;
    }
    return fit;
}

} // namespace mapgen
