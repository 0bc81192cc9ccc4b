/*
 * Answers two questions of position by sampling instead of exact geometry. islands sorts outline
 * points, in degrees, into grid cells and looks for other owners close by; shareOver tests a grid
 * of points in a rectangle, in picture pixels.
 */
#include "Placement.h"

#include <QHash>
#include <QSet>
#include <QtMath>

namespace mapgen {

namespace {

// Grid cells of about 2 km: neighbouring provinces share border points, islands do not.
constexpr double kCellDegrees = 0.02;

// Packs both cell numbers into one key, 32 bits each. Going through qint32 keeps the sign, so
// islands can unpack -1 as -1.
quint64 cellKey(qint64 cx, qint64 cy)
{
    return (quint64(quint32(qint32(cx))) << 32) | quint32(qint32(cy));
}

} // namespace

QList<bool> islands(const QList<Province> &provinces)
{
    QHash<quint64, QSet<int>> owners;
    for (qsizetype i = 0; i < provinces.size(); ++i)
        for (const Part &part : provinces.at(i).parts)
            for (const QPolygonF &ring : part)
                for (const QPointF &p : ring)
                    owners[cellKey(qFloor(p.x() / kCellDegrees), qFloor(p.y() / kCellDegrees))]
                        .insert(int(i));

    QList<bool> alone(provinces.size(), true);
    for (auto it = owners.cbegin(); it != owners.cend(); ++it) {
        const qint64 cx = qint32(quint32(it.key() >> 32));
        const qint64 cy = qint32(quint32(it.key()));
        // The cells around are searched too, because close points can fall on two sides of a cell
        // edge: 0.019 degrees is in cell 0, 0.021 in cell 1.
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy) {
                const auto other = owners.constFind(cellKey(cx + dx, cy + dy));
                if (other == owners.cend())
                    continue;
                for (int a : it.value())
                    for (int b : other.value())
                        if (a != b)
                            alone[a] = alone[b] = false;
            }
    }
    return alone;
}

double shareOver(const Shape &shape, const QRectF &rect)
{
    const QPainterPath area = shape.area();
    int inside = 0;
    int all = 0;
    // Samples sit in the middle of half-pixel squares, so a 10 by 4 rectangle gives 20 * 8 = 160
    // of them.
    for (double y = rect.top() + 0.25; y < rect.bottom(); y += 0.5)
        for (double x = rect.left() + 0.25; x < rect.right(); x += 0.5) {
            ++all;
            if (area.contains(QPointF(x, y)))
                ++inside;
        }
    return all ? double(inside) / all : 0.0;
}

} // namespace mapgen
