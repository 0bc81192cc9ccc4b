#pragma once

#include <QList>
#include <QPointF>
#include <QString>

namespace mapgen {

// One ring of an outline in the compact form the map data ships in: every point is two
// UTF-16 code units, x then y, each a zigzag-coded step from the previous point plus 64;
// the first step starts at the ring's offset. Units are 1/1024 degree.
// Returns the points in degrees (longitude, latitude); false for a malformed ring.
inline bool decodeRing(const QString &encoded, int offsetX, int offsetY, QList<QPointF> *points)
{
    points->clear();
    if (encoded.size() % 2 != 0)
        return false;
    points->reserve(encoded.size() / 2);
    auto step = [](char16_t unit) {
        const int v = int(unit) - 64;
        return (v >> 1) ^ -(v & 1);
    };
    long long x = offsetX;
    long long y = offsetY;
    for (qsizetype i = 0; i < encoded.size(); i += 2) {
        const char16_t ux = encoded.at(i).unicode();
        const char16_t uy = encoded.at(i + 1).unicode();
        if (ux < 64 || uy < 64) {
            points->clear();
            return false;
        }
        x += step(ux);
        y += step(uy);
        points->append(QPointF(double(x) / 1024.0, double(y) / 1024.0));
    }
    return true;
}

} // namespace mapgen
