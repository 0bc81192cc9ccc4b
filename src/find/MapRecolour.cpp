#include "find/MapColouring.h"

#include <algorithm>
#include <cmath>
#include <vector>

// The count mode's picture: the map tool's rendering refilled through its index picture.
namespace mapColouring {

namespace {

// As the map tool draws the index picture: mixes in quarters, with the outlines' grey.
constexpr int kIndexSteps = 4;
constexpr QRgb kOutlineGrey = qRgb(120, 120, 120);
constexpr QRgb kWhite = qRgb(255, 255, 255);
constexpr QRgb kInk = qRgb(20, 20, 20); // the names' glyphs
// Pixels the index leaves out within this distance of one it numbers take their colour from it.
constexpr int kNearReach = 2;
// A piece of a province with no plain fill of its own (a dot of an island, edges only) is
// filled whole once it has this many pixels; fewer are stray edge pixels.
constexpr int kLeastPiece = 3;
// A pixel beside a halo with less of the ink than this is the halo's smoothing, no glyph.
constexpr double kLeastInk = 0.15;

struct Rgb
{
    double r, g, b;
    Rgb(QRgb c) : r(qRed(c)), g(qGreen(c)), b(qBlue(c)) {}
    Rgb(double r_, double g_, double b_) : r(r_), g(g_), b(b_) {}
    Rgb operator+(const Rgb &o) const { return {r + o.r, g + o.g, b + o.b}; }
    Rgb operator-(const Rgb &o) const { return {r - o.r, g - o.g, b - o.b}; }
    Rgb operator*(double k) const { return {r * k, g * k, b * k}; }
    double dot(const Rgb &o) const { return r * o.r + g * o.g + b * o.b; }
    // Without its grey part: what tells one hue from another.
    Rgb chroma() const
    {
        const double m = (r + g + b) / 3;
        return {r - m, g - m, b - m};
    }
};

Rgb mixed(const Rgb &a, const Rgb &b, double shareOfA)
{
    return a * shareOfA + b * (1 - shareOfA);
}

// How much of `towards` (against `from`) `pixel` holds, 0 to 1.
double shareOf(const Rgb &pixel, const Rgb &from, const Rgb &towards)
{
    const Rgb d = towards - from;
    const double dd = d.dot(d);
    return dd <= 0 ? 0 : std::clamp((pixel - from).dot(d) / dd, 0.0, 1.0);
}

// Whether the names on a fill read better in white than in the ink: by the relative
// luminance of the fill, against each.
bool darkFill(QRgb fill)
{
    const auto linear = [](int c) {
        const double v = c / 255.0;
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    const double l = 0.2126 * linear(qRed(fill)) + 0.7152 * linear(qGreen(fill)) + 0.0722 * linear(qBlue(fill));
    const double ink = 0.2126 * linear(qRed(kInk)) + 0.7152 * linear(qGreen(kInk)) + 0.0722 * linear(qBlue(kInk));
    return (1.0 + 0.05) / (l + 0.05) > (l + 0.05) / (ink + 0.05);
}

// What the index picture says once, for all recolourings: the numbers with the small pieces
// made plain fill, and each pixel it leaves out near a numbered one with that one's number.
struct Plan
{
    qint64 pictureKey = 0;
    qint64 indexKey = 0;
    qsizetype spots = 0;
    QImage ids;
    struct Near
    {
        qint32 offset; // y * width + x
        uchar number;  // of the nearest numbered pixel
        uchar other;   // of the nearest of another province, 0 for none
        uchar halo;    // of a name's halo right beside it, 0 for none
    };
    std::vector<Near> near;
    std::vector<QRgb> oldFill; // per hot spot, the picture's plain fill of it
    std::vector<bool> hasOldFill;
};

Plan makePlan(const QImage &picture, const QImage &index, qsizetype spots)
{
    Plan plan;
    plan.pictureKey = picture.cacheKey();
    plan.indexKey = index.cacheKey();
    plan.spots = spots;
    plan.ids = index.convertToFormat(QImage::Format_Grayscale8).copy();
    plan.oldFill.assign(size_t(spots), kWhite);
    plan.hasOldFill.assign(size_t(spots), false);
    QImage &ids = plan.ids;
    const int w = ids.width(), h = ids.height();
    const int levels = 2 * kIndexSteps - 1;
    const auto spotOf = [&](int v) { return v >= 1 && v <= spots * levels ? int((v - 1) % spots) : -1; };
    const auto levelOf = [&](int v) { return int((v - 1) / spots); };
    const auto at = [&](int x, int y) { return int(ids.constScanLine(y)[x]); };

    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int v = at(x, y);
            const int s = spotOf(v);
            if (s >= 0 && levelOf(v) == 0 && !plan.hasOldFill[size_t(s)]) {
                plan.oldFill[size_t(s)] = picture.pixel(x, y);
                plan.hasOldFill[size_t(s)] = true;
            }
        }

    // Pieces of fill and edge, by province: one with no plain fill and no name's halo on it
    // (a dot of an island) is filled whole, or it would keep the outline's grey.
    std::vector<char> seen(size_t(w) * size_t(h), 0);
    std::vector<QPoint> piece, stack;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int v = at(x, y);
            const int s = spotOf(v);
            if (s < 0 || levelOf(v) >= kIndexSteps || seen[size_t(y) * w + x])
                continue;
            piece.clear();
            stack.assign(1, QPoint(x, y));
            seen[size_t(y) * w + x] = 1;
            bool plain = false, halo = false;
            while (!stack.empty()) {
                const QPoint p = stack.back();
                stack.pop_back();
                piece.push_back(p);
                plain = plain || levelOf(at(p.x(), p.y())) == 0;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int nx = p.x() + dx, ny = p.y() + dy;
                        if (nx < 0 || ny < 0 || nx >= w || ny >= h)
                            continue;
                        const int nv = at(nx, ny);
                        if (spotOf(nv) != s)
                            continue;
                        if (levelOf(nv) >= kIndexSteps) {
                            halo = true;
                            continue;
                        }
                        if (!seen[size_t(ny) * w + nx]) {
                            seen[size_t(ny) * w + nx] = 1;
                            stack.push_back(QPoint(nx, ny));
                        }
                    }
            }
            if (!plain && !halo && piece.size() >= size_t(kLeastPiece))
                for (const QPoint &p : piece)
                    ids.scanLine(p.y())[p.x()] = uchar(1 + s);
        }

    // The pixels between: smoothing that mixed a fill with more than one other colour, and
    // the names' glyphs.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (spotOf(at(x, y)) >= 0)
                continue;
            // The nearest numbered pixel, and the nearest of another province.
            int best = -1, bestDistance = 1 << 30, other = 0, otherDistance = 1 << 30, halo = 0, haloDistance = 3;
            for (int dy = -kNearReach; dy <= kNearReach; ++dy)
                for (int dx = -kNearReach; dx <= kNearReach; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    if (nx < 0 || ny < 0 || nx >= w || ny >= h)
                        continue;
                    const int nv = at(nx, ny);
                    const int d = dx * dx + dy * dy;
                    if (spotOf(nv) < 0 || !plan.hasOldFill[size_t(spotOf(nv))])
                        continue;
                    if (levelOf(nv) >= kIndexSteps && d < haloDistance) {
                        halo = nv;
                        haloDistance = d;
                    }
                    if (d < bestDistance) {
                        if (best >= 0 && spotOf(best) != spotOf(nv)) {
                            other = best;
                            otherDistance = bestDistance;
                        }
                        best = nv;
                        bestDistance = d;
                    } else if (spotOf(nv) != spotOf(best) && d < otherDistance) {
                        other = nv;
                        otherDistance = d;
                    }
                }
            if (best >= 0)
                plan.near.push_back({qint32(y * w + x), uchar(best), uchar(other), uchar(halo)});
        }
    return plan;
}

// The plans of the pictures seen last (the map shows one size at a time, two at most).
const Plan &planFor(const QImage &picture, const QImage &index, qsizetype spots)
{
    static std::vector<Plan> plans;
    for (const Plan &p : plans)
        if (p.pictureKey == picture.cacheKey() && p.indexKey == index.cacheKey() && p.spots == spots)
            return p;
    if (plans.size() >= 2)
        plans.erase(plans.begin());
    plans.push_back(makePlan(picture, index, spots));
    return plans.back();
}

// How far a pixel between moves: by the shares of the old fills of one or two provinces
// that its hue holds (a hue is a point of a plane: two fills place any of them), each
// moved to the province's new fill.
Rgb movedFills(const Rgb &pixel, const Plan &plan, const QList<QRgb> &fills, int spot, int other)
{
    const Rgb p = pixel.chroma();
    const Rgb f1 = Rgb(plan.oldFill[size_t(spot)]).chroma();
    const Rgb move1 = Rgb(fills.at(spot)) - Rgb(plan.oldFill[size_t(spot)]);
    const double a11 = f1.dot(f1);
    const double one = a11 <= 0 ? 0 : std::clamp(p.dot(f1) / a11, 0.0, 1.0);
    if (other < 0)
        return move1 * one;
    const Rgb f2 = Rgb(plan.oldFill[size_t(other)]).chroma();
    const Rgb move2 = Rgb(fills.at(other)) - Rgb(plan.oldFill[size_t(other)]);
    const double a12 = f1.dot(f2), a22 = f2.dot(f2);
    const double det = a11 * a22 - a12 * a12;
    if (det > 1e-6 * a11 * a22) {
        const double b1 = p.dot(f1), b2 = p.dot(f2);
        const double s1 = (a22 * b1 - a12 * b2) / det, s2 = (a11 * b2 - a12 * b1) / det;
        if (s1 >= 0 && s2 >= 0 && s1 + s2 <= 1.05)
            return move1 * s1 + move2 * s2;
    }
    // Else the one of the two that holds more of the hue.
    const double two = a22 <= 0 ? 0 : std::clamp(p.dot(f2) / a22, 0.0, 1.0);
    const Rgb r1 = p - f1 * one, r2 = p - f2 * two;
    return r1.dot(r1) <= r2.dot(r2) ? move1 * one : move2 * two;
}

uchar channel(double v)
{
    return uchar(std::clamp(qRound(v), 0, 255));
}

} // namespace

QImage recolour(const QImage &picture, const QImage &index, const QList<QRgb> &fills)
{
    const QImage source = picture.convertToFormat(QImage::Format_RGB888);
    QImage out = source;
    if (index.size() != out.size())
        return out;
    const qsizetype spots = fills.size();
    const Plan &plan = planFor(picture, index, spots);
    // Each number's colour as three bytes, so that the loop below only copies. Under a
    // name's halo a light fill is mixed with white, a dark one with the ink, whose glyphs
    // then turn white.
    uchar table[256][3] = {};
    bool used[256] = {};
    std::vector<bool> dark(static_cast<size_t>(spots), false);
    for (qsizetype i = 0; i < spots; ++i)
        dark[size_t(i)] = darkFill(fills.at(i));
    for (int level = 0; level < 2 * kIndexSteps - 1; ++level) {
        const bool halo = level >= kIndexSteps;
        const double share = 1.0 - double(halo ? level - kIndexSteps + 1 : level) / kIndexSteps;
        for (qsizetype i = 0; i < spots; ++i) {
            const qsizetype v = 1 + i + spots * level;
            if (v > 255)
                break;
            const QRgb f = fills.at(i);
            const QRgb other = !halo ? kOutlineGrey : dark[size_t(i)] ? kInk : kWhite;
            const Rgb c = mixed(Rgb(f), Rgb(other), share);
            table[v][0] = channel(c.r);
            table[v][1] = channel(c.g);
            table[v][2] = channel(c.b);
            used[v] = true;
        }
    }
    const int w = out.width();
    for (int y = 0; y < out.height(); ++y) {
        const uchar *id = plan.ids.constScanLine(y);
        uchar *px = out.scanLine(y);
        for (int x = 0; x < w; ++x, px += 3) {
            const uchar v = id[x];
            if (!used[v])
                continue;
            px[0] = table[v][0];
            px[1] = table[v][1];
            px[2] = table[v][2];
        }
    }
    // The pixels between, from their nearest numbered neighbour: a glyph's ink against the
    // halo it stands on, else the share of the old fill they hold, moved to the new one.
    for (const Plan::Near &n : plan.near) {
        const int x = n.offset % w, y = n.offset / w;
        const uchar *sp = source.constScanLine(y) + 3 * x;
        uchar *px = out.scanLine(y) + 3 * x;
        const Rgb pixel(sp[0], sp[1], sp[2]);
        Rgb c = pixel;
        // A glyph's pixel holds the ink against the halo beside it.
        double ink = 0;
        if (n.halo) {
            const int spot = int((n.halo - 1) % spots);
            const double share = 1.0 - double((n.halo - 1) / spots - kIndexSteps + 1) / kIndexSteps;
            const Rgb oldHalo = mixed(Rgb(plan.oldFill[size_t(spot)]), Rgb(kWhite), share);
            const Rgb newHalo(table[n.halo][0], table[n.halo][1], table[n.halo][2]);
            ink = shareOf(pixel, oldHalo, Rgb(kInk));
            if (ink >= kLeastInk)
                c = mixed(Rgb(dark[size_t(spot)] ? kWhite : kInk), newHalo, ink);
        }
        if (ink < kLeastInk) {
            const int spot = int((n.number - 1) % spots);
            c = pixel + movedFills(pixel, plan, fills, spot, n.other ? int((n.other - 1) % spots) : -1);
        }
        px[0] = channel(c.r);
        px[1] = channel(c.g);
        px[2] = channel(c.b);
    }
    return out;
}

} // namespace mapColouring
