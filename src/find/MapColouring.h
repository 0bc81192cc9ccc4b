#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

class Dataset;

// The map's count mode: provinces filled by how many units they have, in classes taken
// from the counts themselves.
namespace mapColouring {

constexpr int Shades = 5;

struct CountClass
{
    int low = 0;  // smallest count in the class
    int high = 0; // largest count in the class
    QColor colour;
};

// Up to five classes near the quantiles of the non-zero counts, lowest first. A class ends
// only where the next count is more than a tenth above it: counts that close (and equal
// ones) always share a class, so fewer distinct values give fewer classes. Every class holds
// at least one count. No non-zero count: no class.
QList<CountClass> countClasses(const QList<int> &counts);

// The class of a count, or -1 for none (zero units, or no classes).
int classOf(const QList<CountClass> &classes, int count);

// Units per province name, from one grouped query on `query`, for the names given (others,
// such as a 省市 that names no province, are not counted).
QList<int> readCounts(Dataset *query, const QStringList &provinces);

// `picture` with every pixel that `index` numbers given its new colour by a table lookup,
// nothing drawn. The map tool numbers a pixel 1 + hot spot + hot spots × level: level 0 is
// the province's plain fill, which becomes fills[hot spot]; levels 1 to 3 are its edges,
// the fill mixed ¾, ½, ¼ with the outline grey, and 4 to 6 the same mixes with white
// (under a name's halo); they get the new fill mixed alike.
// Both images have the same size.
QImage recolour(const QImage &picture, const QImage &index, const QList<QRgb> &fills);

// The legend (one swatch and its limits per class, then, if there are any, the provinces
// without units) drawn into the lower left of a picture rendered at `scale`, whose device
// pixel ratio becomes `scale`.
void drawLegend(QImage *picture, int scale, const QList<CountClass> &classes, bool anyEmpty);

// "广东  1,203": the provinces with units, most first, ties in table order.
QStringList ranking(const QStringList &provinces, const QList<int> &counts);

// A count as the map shows it, with thousands grouped.
QString formatCount(int count);

} // namespace mapColouring
