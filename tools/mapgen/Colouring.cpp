/*
 * Turns shapes into a neighbour graph by painting them into an image and scanning its pixels, then
 * gives the graph's nodes colour numbers. The lists from the first step are indexed by shape, and
 * the second reads them as its adjacency, so shape order must stay the same throughout.
 */
#include "Colouring.h"

#include <QImage>
#include <QPainter>
#include <QSet>

#include <algorithm>
#include <numeric>

namespace mapgen {

QList<QList<int>> neighbours(const QList<Shape> &shapes, QSize size, int gap)
{
    // Paint each shape's index (plus one) without smoothing, then look for different
    // indices within `gap` pixels of each other.
    QImage ids(size, QImage::Format_RGB32);
    ids.fill(0);
    {
        QPainter p(&ids);
        // Smoothing would blend edge pixels into numbers that belong to other shapes.
        p.setRenderHint(QPainter::Antialiasing, false);
        for (qsizetype i = 0; i < shapes.size(); ++i) {
            // The plus one keeps shape 0 apart from the background, which idAt turns into -1.
            const QColor c = QColor::fromRgb(QRgb(i + 1));
            p.setPen(QPen(c, 1.0));
            p.setBrush(c);
            p.drawPath(shapes.at(i).area());
        }
    }
    QList<QSet<int>> sets(shapes.size());
    const int w = size.width();
    const int h = size.height();
    auto idAt = [&](int x, int y) { return int(ids.pixel(x, y) & 0xffffff) - 1; };
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const int a = idAt(x, y);
            if (a < 0)
                continue;
            for (int dy = 0; dy <= gap; ++dy) {
                for (int dx = -gap; dx <= gap; ++dx) {
                    // Only pixels ahead in scan order are checked, since both directions are
                    // recorded below; a gap of 1 tests four pixels, not eight.
                    if (dy == 0 && dx <= 0)
                        continue;
                    const int nx = x + dx;
                    const int ny = y + dy;
                    if (nx < 0 || nx >= w || ny >= h)
                        continue;
                    const int b = idAt(nx, ny);
                    if (b >= 0 && b != a && b < shapes.size() && a < shapes.size()) {
                        sets[a].insert(b);
                        sets[b].insert(a);
                    }
                }
            }
        }
    }
    QList<QList<int>> out;
    for (const QSet<int> &s : sets) {
        QList<int> list(s.cbegin(), s.cend());
        // QSet has no fixed order, so sorting keeps the result repeatable.
        std::sort(list.begin(), list.end());
        out.append(list);
    }
    return out;
}

QList<int> greedyColours(const QList<QList<int>> &adjacency, int colours)
{
    const int n = int(adjacency.size());
    QList<int> order(n);
    std::iota(order.begin(), order.end(), 0);
    // Stable, so equally connected shapes keep their index order.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return adjacency.at(a).size() > adjacency.at(b).size();
    });
    QList<int> colour(n, -1);
    QList<int> used(colours, 0);
    for (int v : order) {
        QList<bool> taken(colours, false);
        for (int u : adjacency.at(v))
            if (colour.at(u) >= 0)
                taken[colour.at(u)] = true;
        int best = -1;
        // Ties go to the lowest index: with use counts 2, 1, 1 and nothing taken, colour 1 wins.
        for (int c = 0; c < colours; ++c)
            if (!taken.at(c) && (best < 0 || used.at(c) < used.at(best)))
                best = c;
        colour[v] = best;
        if (best >= 0)
            ++used[best];
    }
    return colour;
}

} // namespace mapgen
