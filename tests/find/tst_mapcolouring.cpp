// The map's count mode: counts from the file, classes and legend, the ranking beside the
// map, and the picture as it was once the mode is off again.
#include "find/FindHelpers.h"
#include "find/Frm_queryarea.h"
#include "find/MapColouring.h"

#include <QLabel>
#include <QListWidget>
#include <QMdiArea>
#include <QtTest>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

using mapColouring::CountClass;

namespace {

using Limits = QList<QPair<int, int>>;

// `n` units of one province, named after it.
void addUnits(SqlFile &f, const QString &province, int n, const QString &stem = QString())
{
    f.exec(QStringLiteral("with recursive k(i) as (select 1 union all select i + 1 from k where i < %1) "
                          "insert into 单位信息(单位名称, 省市) select '%2' || i, '%3' from k;")
               .arg(n)
               .arg(stem.isEmpty() ? province : stem, province));
}

// Eleven provinces with units, and a 省市 that names no province.
void seedCounts(SqlFile &f)
{
    const QList<QPair<QString, int>> counts{
        {"广东", 1203}, {"北京", 40}, {"上海", 25}, {"浙江", 12}, {"江苏", 12}, {"山东", 7},
        {"四川", 5},    {"湖北", 3},  {"河南", 2},  {"西藏", 1},  {"海南", 1},
    };
    for (const auto &[province, n] : counts)
        addUnits(f, province, n);
    addUnits(f, QStringLiteral("北京市"), 9, QStringLiteral("北京市单位"));
}

Limits limitsOf(const QList<CountClass> &classes)
{
    Limits out;
    for (const CountClass &c : classes)
        out.append({c.low, c.high});
    return out;
}

// The picture as shown, in one fixed format.
QImage shown(const TfrmQueryArea *map)
{
    return map->Image1->pixmap().toImage().convertToFormat(QImage::Format_RGB888);
}

bool sameBytes(const QImage &a, const QImage &b)
{
    return a.size() == b.size() && a.format() == b.format() && a.sizeInBytes() == b.sizeInBytes() &&
           std::memcmp(a.constBits(), b.constBits(), size_t(a.sizeInBytes())) == 0;
}

// A pixel where the picture shows the plain fill of the hot spot's province.
QPoint fillPixelOf(const TfrmQueryArea *map, const QString &spotName)
{
    const int number = int(map->hotSpots.indexOf(map->Map_Panel->findChild<QWidget *>(spotName))) + 1;
    const QImage index = QImage(QStringLiteral(":/map/china-index.png")).convertToFormat(QImage::Format_Grayscale8);
    for (int y = 0; y < index.height(); ++y)
        for (int x = 0; x < index.width(); ++x)
            if (index.constScanLine(y)[x] == number)
                return {x, y};
    return {-1, -1};
}

// The map maximised in a wide MDI area, so that the ranking has room beside it.
struct ColourFixture
{
    [[nodiscard]] bool start(const std::function<void(SqlFile &)> &seed = seedCounts)
    {
        if (!fx.startData(seed))
            return false;
        area.resize(1200, 700);
        map = new TfrmQueryArea;
        frmQueryArea = map; // as the main window holds it
        area.addSubWindow(map);
        area.show();
        map->showMaximized();
        return QTest::qWaitForWindowExposed(&area);
    }
    ~ColourFixture()
    {
        TfrmQueryArea::setCountColouring(false);
        if (map)
            map->allowClose();
    }

    TestProgram fx;
    QMdiArea area;
    TfrmQueryArea *map = nullptr;
};

} // namespace

Q_DECLARE_METATYPE(Limits)

class tst_MapColouring : public QObject
{
    Q_OBJECT
private slots:
    void cleanup()
    {
        QVERIFY(!TfrmQueryArea::countColouring());
        QVERIFY2(noTopLevelLeft(), leftOver());
    }
    void classes_data();
    void classes();
    void legendClassesMatchTheFile();
    void legendRowsAreTheClassesProvincesHave_data();
    void legendRowsAreTheClassesProvincesHave();
    void recolouredPictureReadsRight_data();
    void recolouredPictureReadsRight();
    void rankingBesideTheMap();
    void offGivesTheOriginalPicture();
    void countsReadAgainWithTheList_data();
    void countsReadAgainWithTheList();
    void closedDatabaseKeepsTheCounts();
    void hoverAsWithoutColours();
};

void tst_MapColouring::classes_data()
{
    QTest::addColumn<QList<int>>("counts");
    QTest::addColumn<Limits>("limits");
    QTest::newRow("none") << QList<int>{0, 0, 0} << Limits{};
    QTest::newRow("one value") << QList<int>{4, 0, 4, 4} << Limits{{4, 4}};
    QTest::newRow("two values") << QList<int>{2, 1} << Limits{{1, 1}, {2, 2}};
    QTest::newRow("ties stay together") << QList<int>{5, 5, 5, 5, 9} << Limits{{5, 5}, {9, 9}};
    QTest::newRow("ten values") << QList<int>{10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0}
                                << Limits{{1, 2}, {3, 4}, {5, 6}, {7, 8}, {9, 10}};
    QTest::newRow("skewed") << QList<int>{1203, 40, 25, 12, 12, 7, 5, 3, 2, 1, 1, 0}
                            << Limits{{1, 2}, {3, 5}, {7, 12}, {25, 25}, {40, 1203}};
    // Counts a reader would call the same share a class, however the fifths fall.
    QTest::newRow("294 and 295 everywhere") << QList<int>{294, 295, 295, 294, 294, 295, 295, 294, 295, 294}
                                            << Limits{{294, 295}};
    QTest::newRow("a few percent apart, in steps") << QList<int>{100, 104, 108, 112, 116, 120, 125}
                                                   << Limits{{100, 125}};
    QTest::newRow("two groups of near-equal counts") << QList<int>{100, 102, 103, 101, 200, 205, 210, 0}
                                                     << Limits{{100, 103}, {200, 210}};
    QTest::newRow("a tenth apart exactly") << QList<int>{10, 11, 12, 20, 22} << Limits{{10, 12}, {20, 22}};
    QTest::newRow("near-equal at the top") << QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 1000, 1001, 1002}
                                           << Limits{{1, 3}, {4, 5}, {6, 7}, {8, 8}, {1000, 1002}};
    QTest::newRow("one far above the rest") << QList<int>{50, 51, 50, 52, 51, 50, 5000}
                                            << Limits{{50, 52}, {5000, 5000}};
}

void tst_MapColouring::classes()
{
    QFETCH(QList<int>, counts);
    QFETCH(Limits, limits);
    const QList<CountClass> classes = mapColouring::countClasses(counts);
    QCOMPARE(limitsOf(classes), limits);
    // Every non-zero count falls in exactly one class, zero in none; lighter to darker.
    for (int c : counts)
        QCOMPARE(mapColouring::classOf(classes, c) >= 0, c > 0);
    for (qsizetype i = 1; i < classes.size(); ++i)
        QVERIFY(classes.at(i).colour.lightness() < classes.at(i - 1).colour.lightness());
    // Counts within a tenth of each other have one class; every class holds a count.
    for (int a : counts)
        for (int b : counts)
            if (a > 0 && a <= b && b <= a * 1.1)
                QVERIFY2(mapColouring::classOf(classes, a) == mapColouring::classOf(classes, b),
                         qPrintable(QStringLiteral("%1 and %2").arg(a).arg(b)));
    for (const CountClass &c : classes)
        QVERIFY(std::any_of(counts.cbegin(), counts.cend(), [&c](int n) { return n >= c.low && n <= c.high; }));
    if (!classes.isEmpty())
        QVERIFY(classes.constLast().colour.lightness() < 128);
}

void tst_MapColouring::legendClassesMatchTheFile()
{
    ColourFixture m;
    QVERIFY(m.start());
    TfrmQueryArea::setCountColouring(true);
    QVERIFY(!QGuiApplication::overrideCursor()); // the wait cursor is gone again
    const QList<int> counts = m.map->provinceCounts();
    QCOMPARE(counts.size(), int(TfrmQueryArea::ProvinceCount));
    QCOMPARE(counts.at(28), 1203); // 广东
    QCOMPARE(counts.at(6), 40);    // 北京; 北京市 is no province
    QCOMPARE(counts.at(3), 0);     // 新疆
    const QList<CountClass> classes = m.map->countClasses();
    QCOMPARE(limitsOf(classes), (Limits{{1, 2}, {3, 5}, {7, 12}, {25, 25}, {40, 1203}}));

    const QImage picture = shown(m.map);
    QCOMPARE(picture.size(), QSize(584, 456));
    auto colourAt = [&](const char *spot) {
        const QPoint p = fillPixelOf(m.map, QString::fromLatin1(spot));
        return p.x() < 0 ? QColor() : QColor(picture.pixel(p));
    };
    QCOMPARE(colourAt("Label29"), classes.at(4).colour); // 广东
    QCOMPARE(colourAt("Label3"), classes.at(4).colour);  // 北京
    QCOMPARE(colourAt("Label19"), classes.at(3).colour); // 上海
    QCOMPARE(colourAt("Label27"), classes.at(2).colour); // 浙江
    QCOMPARE(colourAt("Label14"), classes.at(1).colour); // 四川
    QCOMPARE(colourAt("Label13"), classes.at(0).colour); // 西藏
    QCOMPARE(colourAt("Label12"), QColor(Qt::white));    // 新疆, no units

    // The legend, in the open lower left, shows a swatch of every class.
    const QRect legend(0, 300, 200, 156);
    for (const CountClass &c : classes) {
        int pixels = 0;
        for (int y = legend.top(); y <= legend.bottom(); ++y)
            for (int x = legend.left(); x <= legend.right(); ++x)
                pixels += QColor(picture.pixel(x, y)) == c.colour;
        QVERIFY2(pixels >= 100, qPrintable(QStringLiteral("%1-%2: %3").arg(c.low).arg(c.high).arg(pixels)));
    }
    // Nothing of the hot spots moved.
    QCOMPARE(m.map->hotSpots.at(0)->geometry(), QRect(419, 56, 38, 25));
    QCOMPARE(m.map->Image1->geometry(), QRect(9, 9, 584, 456));
}

void tst_MapColouring::legendRowsAreTheClassesProvincesHave_data()
{
    QTest::addColumn<bool>("everyProvince");
    QTest::newRow("some provinces without units") << false;
    QTest::newRow("every province with 294 or 295") << true;
}

// The legend's rows, bottom up from the picture's lower left: a swatch a class, lightest
// first, then the provinces without units only where there are such provinces.
void tst_MapColouring::legendRowsAreTheClassesProvincesHave()
{
    QFETCH(bool, everyProvince);
    ColourFixture m;
    QVERIFY(m.start([everyProvince](SqlFile &f) {
        if (!everyProvince) {
            seedCounts(f);
            return;
        }
        const QStringList provinces{
            "黑龙江", "吉林", "辽宁", "新疆", "内蒙古", "天津", "北京", "河北", "宁夏", "山西", "山东", "青海",
            "甘肃",   "陕西", "河南", "江苏", "西藏",   "四川", "重庆", "湖北", "安徽", "上海", "湖南", "江西",
            "浙江",   "贵州", "云南", "广西", "广东",   "福建", "台湾", "香港", "澳门", "海南"};
        for (qsizetype i = 0; i < provinces.size(); ++i)
            addUnits(f, provinces.at(i), 294 + int(i % 2));
    }));
    TfrmQueryArea::setCountColouring(true);
    const QList<CountClass> classes = m.map->countClasses();
    const QList<int> counts = m.map->provinceCounts();
    const bool anyEmpty = counts.contains(0);
    QCOMPARE(anyEmpty, !everyProvince);
    if (everyProvince)
        QCOMPARE(limitsOf(classes), (Limits{{294, 295}}));

    const QImage picture = shown(m.map);
    const int rows = int(classes.size()) + (anyEmpty ? 1 : 0);
    constexpr int bottom = 446, row = 16, swatchX = 12 + 8;
    const auto swatchY = [&](int r) { return bottom - row * (rows + 1) + row * (r + 1) + 6; };
    for (int r = 0; r < rows; ++r) {
        const QColor expected = r < classes.size() ? classes.at(r).colour : QColor(Qt::white);
        QCOMPARE(QColor(picture.pixel(swatchX, swatchY(r))), expected);
    }
    // Above the first swatch stands the heading, no swatch.
    for (const CountClass &c : classes)
        QVERIFY(QColor(picture.pixel(swatchX, swatchY(-1))) != c.colour);
}

void tst_MapColouring::recolouredPictureReadsRight_data()
{
    QTest::addColumn<int>("scale");
    QTest::addColumn<int>("shade");
    for (int scale : {1, 2})
        for (int shade = 0; shade < mapColouring::Shades; ++shade)
            QTest::addRow("%dx, shade %d", scale, shade + 1) << scale << shade;
}

namespace {
double luminance(QRgb c)
{
    const auto linear = [](int v) {
        const double x = v / 255.0;
        return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(qRed(c)) + 0.7152 * linear(qGreen(c)) + 0.0722 * linear(qBlue(c));
}

double contrast(QRgb a, QRgb b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// How far a colour's hue lies from the hue of `fill` (with any amount of grey): 0 for a mix
// of the fill with grey, white or black.
double offHue(QRgb c, QRgb fill)
{
    const auto chroma = [](QRgb x) {
        const double m = (qRed(x) + qGreen(x) + qBlue(x)) / 3.0;
        return std::array<double, 3>{qRed(x) - m, qGreen(x) - m, qBlue(x) - m};
    };
    const auto p = chroma(c), f = chroma(fill);
    const double ff = f[0] * f[0] + f[1] * f[1] + f[2] * f[2];
    const double k = (p[0] * f[0] + p[1] * f[1] + p[2] * f[2]) / ff;
    double r = 0;
    for (int i = 0; i < 3; ++i)
        r += (p[i] - k * f[i]) * (p[i] - k * f[i]);
    return std::sqrt(r);
}
} // namespace

// Every province in one shade, 台湾 in another: nothing of the picture's own colours stays
// along the borders, the halos under the names go with the shade (light on a light one,
// dark on a dark one) and the names stand out from it, and 钓鱼岛 (the dot north-east of
// 台湾) has 台湾's shade.
void tst_MapColouring::recolouredPictureReadsRight()
{
    QFETCH(int, scale);
    QFETCH(int, shade);
    const QList<CountClass> shades = mapColouring::countClasses({1, 2, 3, 4, 5});
    QCOMPARE(shades.size(), mapColouring::Shades);
    const QRgb fill = shades.at(shade).colour.rgb();
    const QRgb taiwan = shades.at(shade == 0 ? 2 : 0).colour.rgb();
    const QString suffix = scale == 1 ? QString() : QStringLiteral("@2x");
    const QImage picture = QImage(QStringLiteral(":/map/china") + suffix + QStringLiteral(".png"))
                               .convertToFormat(QImage::Format_RGB32);
    const QImage index = QImage(QStringLiteral(":/map/china-index") + suffix + QStringLiteral(".png"))
                             .convertToFormat(QImage::Format_Grayscale8);
    constexpr int spots = TfrmQueryArea::HotSpotCount;
    constexpr int taiwanSpot = spots - 1; // Label34, the last hot spot
    QList<QRgb> fills(spots, fill);
    fills[taiwanSpot] = taiwan;
    const QImage out = mapColouring::recolour(picture, index, fills).convertToFormat(QImage::Format_RGB32);
    QCOMPARE(out.size(), picture.size());

    const int w = out.width(), h = out.height();
    const auto number = [&](int x, int y) { return int(index.constScanLine(y)[x]); };
    // Where the provinces are (within 2 pixels of a numbered one) and the names' halos (within
    // 1, 台湾's left out).
    std::vector<char> nearProvince(size_t(w) * h, 0), nearHalo(size_t(w) * h, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int v = number(x, y);
            if (v == 0)
                continue;
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -2; dx <= 2; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    if (nx < 0 || ny < 0 || nx >= w || ny >= h)
                        continue;
                    nearProvince[size_t(ny) * w + nx] = 1;
                    if ((v - 1) / spots >= 4 && (v - 1) % spots != taiwanSpot && std::abs(dx) <= 1 && std::abs(dy) <= 1)
                        nearHalo[size_t(ny) * w + nx] = 1;
                }
        }
    const bool dark = contrast(fill, qRgb(255, 255, 255)) > contrast(fill, qRgb(20, 20, 20));
    QStringList offColour, wrongHalo, unreadable;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const QRgb c = out.pixel(x, y);
            const int v = number(x, y);
            const auto where = [x, y] { return QStringLiteral("%1,%2").arg(x).arg(y); };
            if (nearProvince[size_t(y) * w + x] && std::min(offHue(c, fill), offHue(c, taiwan)) > 12)
                offColour << where();
            if (v > 0 && (v - 1) / spots >= 4 && (v - 1) % spots != taiwanSpot
                && (dark ? qGray(c) > qGray(fill) : qGray(c) < qGray(fill)))
                wrongHalo << where();
            // The cores of the names' glyphs, which the picture draws in its ink.
            if (v == 0 && nearHalo[size_t(y) * w + x] && qGray(picture.pixel(x, y)) < 60 && contrast(c, fill) < 3)
                unreadable << where();
        }
    QVERIFY2(offColour.isEmpty(), qPrintable(offColour.mid(0, 10).join(QLatin1Char(' '))));
    QVERIFY2(wrongHalo.isEmpty(), qPrintable(wrongHalo.mid(0, 10).join(QLatin1Char(' '))));
    QVERIFY2(unreadable.isEmpty(), qPrintable(unreadable.mid(0, 10).join(QLatin1Char(' '))));

    // 钓鱼岛: at 1× within (424,254)-(429,259).
    int island = 0;
    for (int y = 254 * scale; y < 260 * scale; ++y)
        for (int x = 424 * scale; x < 430 * scale; ++x)
            island += out.pixel(x, y) == taiwan;
    QVERIFY2(island >= 4 * scale * scale, qPrintable(QString::number(island)));
}

void tst_MapColouring::rankingBesideTheMap()
{
    ColourFixture m;
    QVERIFY(m.start());
    QVERIFY(!m.map->countRanking()->isVisible());
    TfrmQueryArea::setCountColouring(true);
    QListWidget *list = m.map->countRanking();
    QVERIFY(list->isVisible());
    QStringList lines;
    for (int i = 0; i < list->count(); ++i)
        lines << list->item(i)->text();
    QCOMPARE(lines, (QStringList{"广东  1,203", "北京  40", "上海  25", "江苏  12", "浙江  12",
                                 "山东  7", "四川  5", "湖北  3", "河南  2", "西藏  1", "海南  1"}));
    // In the window's free space, wholly outside the map, every row on view.
    QCOMPARE(list->parentWidget(), m.map->clientArea());
    QVERIFY(!list->geometry().intersects(m.map->Map_Panel->geometry()));
    QVERIFY(m.map->clientArea()->rect().contains(list->geometry()));
    QVERIFY(list->visualItemRect(list->item(10)).bottom() < list->viewport()->height());
}

void tst_MapColouring::offGivesTheOriginalPicture()
{
    ColourFixture m;
    QVERIFY(m.start());
    QImage original(QStringLiteral(":/map/china.png"));
    original = original.convertToFormat(QImage::Format_RGB888);
    QVERIFY(sameBytes(shown(m.map), original));

    TfrmQueryArea::setCountColouring(true);
    QVERIFY(!sameBytes(shown(m.map), original));
    TfrmQueryArea::setCountColouring(false);
    QVERIFY(sameBytes(shown(m.map), original));
    QVERIFY(!m.map->countRanking()->isVisible());
    QVERIFY(m.map->provinceCounts().isEmpty());

    // Changes to the file while the mode is off are not read.
    SqlFile &f = m.fx.db();
    addUnits(f, QStringLiteral("新疆"), 3);
    m.fx.dm->Tab1->Refresh();
    QVERIFY(sameBytes(shown(m.map), original));
}

void tst_MapColouring::countsReadAgainWithTheList_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("refresh") << "refresh";
    QTest::newRow("query") << "filter";
    QTest::newRow("reopened") << "reopen";
}

void tst_MapColouring::countsReadAgainWithTheList()
{
    QFETCH(QString, how);
    ColourFixture m;
    QVERIFY(m.start());
    TfrmQueryArea::setCountColouring(true);
    QCOMPARE(m.map->provinceCounts().at(3), 0);
    const QImage before = shown(m.map);

    {
        SqlFile &f = m.fx.db();
        addUnits(f, QStringLiteral("新疆"), 30);
    }
    QCOMPARE(m.map->provinceCounts().at(3), 0); // nothing read yet
    Dataset *t = m.fx.dm->Tab1;
    if (how == "refresh") {
        t->Refresh();
    } else if (how == "filter") {
        t->SetFilter(QStringLiteral("单位名称 like '广东%'"));
        t->SetFiltered(true);
    } else {
        t->Close();
        t->Open();
    }
    QCOMPARE(m.map->provinceCounts().at(3), 30);
    QCOMPARE(m.map->countRanking()->item(2)->text(), QStringLiteral("新疆  30"));
    QVERIFY(!sameBytes(shown(m.map), before));
    // Twelve provinces now: 新疆 joins 上海 in the fourth fifth.
    QCOMPARE(limitsOf(m.map->countClasses()), (Limits{{1, 2}, {3, 5}, {7, 12}, {25, 30}, {40, 1203}}));
    const QPoint p = fillPixelOf(m.map, QStringLiteral("Label12"));
    QCOMPARE(QColor(shown(m.map).pixel(p)), m.map->countClasses().at(3).colour);
}

// A backup or restore closes the list and the file: nothing is read then, and the counts
// shown stay until the list is opened again.
void tst_MapColouring::closedDatabaseKeepsTheCounts()
{
    ColourFixture m;
    QVERIFY(m.start());
    TfrmQueryArea::setCountColouring(true);
    const QList<int> counts = m.map->provinceCounts();
    {
        SqlFile &f = m.fx.db();
        addUnits(f, QStringLiteral("新疆"), 30);
    }
    m.fx.dm->Tab1->Close();
    QCOMPARE(m.map->provinceCounts(), counts);
    m.fx.dm->ADOCn->Close();
    QCOMPARE(m.map->provinceCounts(), counts);
    QVERIFY(m.map->countRanking()->isVisible());

    m.fx.dm->ADOCn->Open();
    m.fx.dm->Tab1->Open();
    QCOMPARE(m.map->provinceCounts().at(3), 30);
}

// The mode changes the picture only: the same hot spots open the same panel on the fourth tick.
void tst_MapColouring::hoverAsWithoutColours()
{
    ColourFixture m;
    QVERIFY(m.start());
    TfrmQueryArea::setCountColouring(true);
    QWidget *spot = m.map->Map_Panel->findChild<QWidget *>(QStringLiteral("Label21")); // 湖北
    QEnterEvent enter(QPointF(2, 2), QPointF(spot->mapTo(spot->window(), QPoint(2, 2))),
                      QPointF(spot->mapToGlobal(QPoint(2, 2))));
    QCoreApplication::sendEvent(spot, &enter);
    QVERIFY(m.map->Tip_Time->isActive());
    QCOMPARE(m.map->Tip_Time->interval(), 250);
    for (int i = 0; i < 3; ++i)
        m.map->Tip_TimeTimer();
    QVERIFY(!m.map->floatPanel->isVisible());
    m.map->Tip_TimeTimer();
    QVERIFY(m.map->floatPanel->isVisible());
    QCOMPARE(m.map->unitCount(), 3);
    QCOMPARE(m.map->floatPanel->pos(), m.map->Map_Panel->pos() + spot->pos() + QPoint(2, 2));
    // Above the ranking, which stays where it was.
    const QRect ranking = m.map->countRanking()->geometry();
    QVERIFY(m.map->clientArea()->children().indexOf(m.map->floatPanel) >
            m.map->clientArea()->children().indexOf(m.map->countRanking()));
    QCOMPARE(m.map->countRanking()->geometry(), ranking);
}

QTEST_MAIN(tst_MapColouring)
#include "tst_mapcolouring.moc"
