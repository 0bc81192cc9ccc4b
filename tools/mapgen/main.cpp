// orvane-mapgen CHINA_JSON OUTPUT_PNG: draws the province map picture from the outlines in
// CHINA_JSON (compact GeoJSON) and writes it as a 24-bit PNG, with beside it the same picture
// at twice the size and an index picture for each. Prints the fit, its residuals per province
// and how much of each name stands over its own province.
#include "Colouring.h"
#include "FixData.h"
#include "HotSpots.h"
#include "MapPainter.h"
#include "Outlines.h"
#include "Placement.h"
#include "Projection.h"
#include "Shapes.h"
#include "Warp.h"

#include <QFontInfo>
#include <QGuiApplication>
#include <QHash>
#include <QTextStream>

#include <cmath>

using namespace mapgen;

namespace {

const QString kFontFamily = QStringLiteral("AR PL UMing CN");
constexpr int kFontPixels = 12;
constexpr int kNeighbourGap = 2;       // px: closer than this counts as touching
constexpr double kOutlierFactor = 2.5; // leave out of the fit what lies this many RMS off
constexpr double kDiaoyuDot = 4.0;     // px across
constexpr double kLeaderShare = 0.1;   // a name less than this much over its province gets a leader
// The warp that settles the names: reach of each bump, smoothing, and the least Jacobian
// determinant allowed (areas may shrink to this share, never fold).
constexpr double kWarpSigma = 50.0;
constexpr double kWarpSmoothing = 1.0;
constexpr double kWarpLeastJacobian = 0.5;

int fail(const QString &message)
{
    QTextStream(stderr) << "orvane-mapgen: " << message << '\n';
    return 1;
}

// 钓鱼岛 joins 台湾 as one more part.
bool addDiaoyu(QList<Province> *provinces)
{
    for (Province &province : *provinces) {
        if (province.name != QStringLiteral("台湾"))
            continue;
        QPolygonF ring;
        for (const FixPoint &p : kDiaoyuRing)
            ring.append(QPointF(p.first, p.second));
        province.parts.append(Part{ring});
        return true;
    }
    return false;
}

double distance(QPointF a, QPointF b)
{
    const QPointF d = a - b;
    return std::sqrt(d.x() * d.x() + d.y() * d.y());
}

} // namespace

int main(int argc, char **argv)
{
    // A picture tool: no screen needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    QTextStream out(stdout);
    if (args.size() != 2 || !args.at(1).endsWith(QLatin1String(".png"))) {
        QTextStream(stderr) << "usage: orvane-mapgen CHINA_JSON OUTPUT_PNG\n";
        return 2;
    }

    QString error;
    QList<Province> provinces = loadOutlines(args.at(0), &error);
    if (provinces.isEmpty())
        return fail(args.at(0) + QStringLiteral(": ") +
                    (error.isEmpty() ? QStringLiteral("no provinces") : error));
    if (!addDiaoyu(&provinces))
        return fail(QStringLiteral("no outline for 台湾"));

    // Every hot spot needs exactly one province of its name, and every province a hot spot.
    QHash<QString, int> byName;
    for (qsizetype i = 0; i < provinces.size(); ++i) {
        if (byName.contains(provinces.at(i).name))
            return fail(QStringLiteral("province twice in the outlines: ") + provinces.at(i).name);
        byName.insert(provinces.at(i).name, int(i));
    }
    const qsizetype spots = qsizetype(hotSpots().size());
    QList<int> provinceOf; // per hot spot
    for (const HotSpot &spot : hotSpots()) {
        if (!byName.contains(spot.province()))
            return fail(QStringLiteral("no outline for ") + spot.province());
        provinceOf.append(byName.value(spot.province()));
    }
    if (provinces.size() != spots)
        return fail(QStringLiteral("%1 provinces in the outlines, %2 hot spots")
                        .arg(provinces.size()).arg(spots));

    // 1. The projection, fitted from province centres to hot spot centres.
    const double cosMid = middleLatitudeCos(provinces);
    QList<QPointF> centres;
    QList<QPointF> targets;
    for (qsizetype i = 0; i < spots; ++i) {
        centres.append(areaCentre(provinces.at(provinceOf.at(i)), cosMid));
        targets.append(QRectF(hotSpots().at(i).pictureRect()).center());
    }
    const Fit fit = fitProjection(centres, targets, cosMid, kOutlierFactor);
    const Projection &proj = fit.projection;
    out << QStringLiteral("fit: %1, x = %2 * lon * %3 + %4, y = -%5 * lat + %6\n")
               .arg(fit.uniform ? QStringLiteral("one scale") : QStringLiteral("scale per axis"))
               .arg(proj.scaleX, 0, 'f', 3).arg(proj.cosMid, 0, 'f', 4)
               .arg(proj.offsetX, 0, 'f', 2).arg(proj.scaleY, 0, 'f', 3)
               .arg(proj.offsetY, 0, 'f', 2);
    out << QStringLiteral("rms residual over the pairs fitted: one scale %1 px, "
                          "scale per axis %2 px\n")
               .arg(fit.rmsUniform, 0, 'f', 2).arg(fit.rmsSeparate, 0, 'f', 2);

    // 2. A gentle warp brings the rest of the way each province that is large enough to
    // carry its name and was not left out of the fit.
    // Islands are left to the warp of the coast around them, so that they keep their place
    // across the strait; their names go where the hot spots are.
    const QList<bool> alone = islands(provinces);
    QList<bool> small(spots, false);
    QList<QPointF> warpFrom;
    QList<QPointF> warpBy;
    for (qsizetype i = 0; i < spots; ++i) {
        const double area = plainArea(provinces.at(provinceOf.at(i)), cosMid) * proj.scaleX *
                            proj.scaleY;
        const QRect rect = hotSpots().at(i).pictureRect();
        small[i] = area < rect.width() * rect.height() / 2.0;
        if (small.at(i) || !fit.used.at(i) || alone.at(provinceOf.at(i)))
            continue;
        warpFrom.append(proj.fromPlain(centres.at(i)));
        warpBy.append(targets.at(i) - warpFrom.constLast());
    }
    Warp warp = Warp::fit(warpFrom, warpBy, kWarpSigma, kWarpSmoothing);
    const QRectF picture(0, 0, kPictureWidth, kPictureHeight);
    double strength = 1.0;
    while (warp.smallestJacobian(picture, 2.0) < kWarpLeastJacobian && strength > 0.05) {
        warp.scale(0.9);
        strength *= 0.9;
    }
    out << QStringLiteral("warp: %1 control points, strength %2, least Jacobian %3\n")
               .arg(warpFrom.size()).arg(strength, 0, 'f', 2)
               .arg(warp.smallestJacobian(picture, 2.0), 0, 'f', 2);

    QList<Shape> shapes = projectShapes(provinces, proj, warp);
    for (qsizetype i = 0; i < spots; ++i)
        shapes[provinceOf.at(i)].small = small.at(i);
    QList<QPointF> anchors; // per province, its centre in picture pixels
    for (qsizetype k = 0; k < provinces.size(); ++k)
        anchors.append(warp.map(proj.fromPlain(areaCentre(provinces.at(k), cosMid))));

    for (qsizetype k = 0; k < provinces.size(); ++k) {
        shapes[k].island = alone.at(k);
        // 钓鱼岛 is far below a pixel: a dot in 台湾's colour shows where it lies.
        if (provinces.at(k).name == QStringLiteral("台湾")) {
            const QPointF d = warp.map(proj.map(QPointF(kDiaoyuRing[0].first, kDiaoyuRing[0].second)));
            shapes[k].marker.addEllipse(d, kDiaoyuDot / 2.0, kDiaoyuDot / 2.0);
        }
    }

    // 3. Colours: neighbours, as the eye sees them at this size, differ.
    const QSize size(kPictureWidth, kPictureHeight);
    const QList<int> colours =
        greedyColours(neighbours(shapes, size, kNeighbourGap), int(fillPalette().size()));
    for (qsizetype k = 0; k < colours.size(); ++k)
        if (colours.at(k) < 0)
            return fail(QStringLiteral("ran out of colours at ") + provinces.at(k).name);

    // 4. Names, with a leader where the name hardly lies over its province.
    QFont font(kFontFamily);
    font.setPixelSize(kFontPixels);
    font.setStyleStrategy(QFont::NoAntialias);
    if (QFontInfo(font).family() != kFontFamily)
        return fail(QStringLiteral("font \"%1\" not found (got \"%2\"); install fonts-arphic-uming")
                        .arg(kFontFamily, QFontInfo(font).family()));
    QList<Label> labels;
    for (qsizetype i = 0; i < spots; ++i) {
        const HotSpot &spot = hotSpots().at(i);
        const int k = provinceOf.at(i);
        Label label;
        label.text = spot.province();
        label.rect = spot.pictureRect();
        label.anchor = anchors.at(k);
        labels.append(label);
    }
    const QList<PlacedLabel> placed = layOutLabels(labels, font);
    for (qsizetype i = 0; i < spots; ++i)
        labels[i].leader = shareOver(shapes.at(provinceOf.at(i)), placed.at(i).box) < kLeaderShare;

    out << "province  fit residual  after warp (px)  name over own province  notes\n";
    for (qsizetype i = 0; i < spots; ++i) {
        const int k = provinceOf.at(i);
        QStringList notes;
        if (!fit.used.at(i))
            notes << QStringLiteral("left out of the fit");
        if (small.at(i))
            notes << QStringLiteral("small, not warped");
        if (alone.at(k))
            notes << QStringLiteral("island, not warped");
        if (labels.at(i).leader)
            notes << QStringLiteral("leader");
        QString under = QStringLiteral("sea");
        for (qsizetype m = 0; m < shapes.size(); ++m)
            if (shapes.at(m).area().contains(targets.at(i)))
                under = provinces.at(m).name;
        if (under != provinces.at(k).name)
            notes << QStringLiteral("hot spot centre over ") + under;
        out << QStringLiteral("%1  %2  %3  %4%  %5\n")
                   .arg(hotSpots().at(i).province(), -4)
                   .arg(fit.residuals.at(i), 6, 'f', 1)
                   .arg(distance(anchors.at(k), targets.at(i)), 6, 'f', 1)
                   .arg(qRound(100 * shareOver(shapes.at(k), placed.at(i).box)), 3)
                   .arg(notes.join(QStringLiteral("; ")));
    }

    // 5. The picture at its own size and twice that, each with its index picture.
    const QString base = args.at(1).chopped(4);
    QList<int> spotOf(provinces.size(), -1); // per province, its hot spot
    for (qsizetype i = 0; i < spots; ++i)
        spotOf[provinceOf.at(i)] = int(i);
    for (const int scale : {1, kHighDensityScale}) {
        const QString suffix = scale == 1 ? QString() : QStringLiteral("@%1x").arg(scale);
        const QImage image = drawMap(size, scale, shapes, colours, labels, font);
        const QImage unlabelled = drawMap(size, scale, shapes, colours, {}, font);
        const QImage index = indexPicture(image, unlabelled, scale, shapes, colours, spotOf);
        for (const auto &[written, path] :
             {std::pair{image, base + suffix + QStringLiteral(".png")},
              std::pair{index, base + QStringLiteral("-index") + suffix + QStringLiteral(".png")}}) {
            if (!written.save(path, "PNG"))
                return fail(QStringLiteral("cannot write ") + path);
            out << "wrote " << path << '\n';
        }
    }
    return 0;
}
