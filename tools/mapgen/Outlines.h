#pragma once

#include <QList>
#include <QPolygonF>
#include <QString>

namespace mapgen {

// One part of a province (mainland or an island): its outer ring, then any holes.
// Points are (longitude, latitude) in degrees.
using Part = QList<QPolygonF>;

struct Province
{
    QString name;
    QList<Part> parts;
};

// Reads a GeoJSON feature collection of provinces in the compact encoding
// ("UTF8Encoding": true). On failure returns nothing and says why in *error.
QList<Province> loadOutlines(const QString &path, QString *error);

} // namespace mapgen
