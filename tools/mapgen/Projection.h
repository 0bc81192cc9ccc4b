#pragma once

#include "Outlines.h"

#include <QList>
#include <QPointF>

namespace mapgen {

// Equirectangular with longitude shortened by cos(middle latitude), then scaled and moved
// onto the picture (y grows downwards).
struct Projection
{
    double cosMid = 1.0;
    double scaleX = 1.0;
    double scaleY = 1.0;
    double offsetX = 0.0;
    double offsetY = 0.0;

    QPointF plain(QPointF lonLat) const { return {lonLat.x() * cosMid, lonLat.y()}; }
    QPointF fromPlain(QPointF p) const
    {
        return {scaleX * p.x() + offsetX, -scaleY * p.y() + offsetY};
    }
    QPointF map(QPointF lonLat) const { return fromPlain(plain(lonLat)); }
};

// cos of the latitude halfway between the southern- and northernmost points.
double middleLatitudeCos(const QList<Province> &provinces);

// Area-weighted centre of all parts (holes taken out), in plain projected coordinates.
QPointF areaCentre(const Province &province, double cosMid);

// Area of all parts (holes taken out), in plain projected units.
double plainArea(const Province &province, double cosMid);

struct Fit
{
    Projection projection;
    bool uniform = true;     // one scale for both axes
    double rmsUniform = 0.0; // pixels, over the pairs used
    double rmsSeparate = 0.0;
    QList<double> residuals; // pixels, one per pair, for the projection chosen
    QList<bool> used;        // false for a pair left out as an outlier
};

// Least squares from plain centres to picture points: one scale for both axes and one per
// axis are both tried; the one with the smaller root-mean-square residual is kept.
// With outlierFactor > 0 the worst pair is left out and the fit repeated for as long as
// that pair lies more than outlierFactor times the RMS residual off.
Fit fitProjection(const QList<QPointF> &plainCentres, const QList<QPointF> &targets,
                  double cosMid, double outlierFactor = 0.0);

} // namespace mapgen
