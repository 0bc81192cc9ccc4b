// The province map picture compiled into the program: format, size, something drawn under
// every hot spot the map window lays over it, the 南海诸岛 inset, the twice-size rendering
// and the index pictures that go with both.
#include "../../tools/mapgen/HotSpots.h"

#include <QFile>
#include <QHash>
#include <QImage>
#include <QtEndian>
#include <QtTest>

using namespace mapgen;

class tst_MapPicture : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void isA24BitPictureOfTheRightSize();
    void somethingUnderEveryHotSpot_data();
    void somethingUnderEveryHotSpot();
    void renderings_data();
    void insetWithItsBoundaryLine();
    void insetWithItsBoundaryLine_data() { renderings_data(); }
    void indexMatchesThePicture();
    void indexMatchesThePicture_data() { renderings_data(); }

private:
    QImage m_picture;
};

namespace {

const QString kPicture = QStringLiteral(":/map/china.png");

bool isWhite(QRgb c)
{
    return qRed(c) == 255 && qGreen(c) == 255 && qBlue(c) == 255;
}

bool isInk(QRgb c)
{
    return qGray(c) < 110;
}

} // namespace

void tst_MapPicture::initTestCase()
{
    QVERIFY2(QFile::exists(kPicture), "the picture is not among the resources");
    QVERIFY(m_picture.load(kPicture));
}

void tst_MapPicture::isA24BitPictureOfTheRightSize()
{
    QCOMPARE(m_picture.size(), QSize(kPictureWidth, kPictureHeight));
    QVERIFY(!m_picture.hasAlphaChannel());

    // The file itself: PNG, 8 bits per sample, colour type 2 (RGB, no alpha, no palette).
    QFile file(kPicture);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray head = file.read(33);
    QCOMPARE(head.size(), 33);
    QCOMPARE(head.left(8), QByteArray("\x89PNG\r\n\x1a\n", 8));
    QCOMPARE(head.mid(12, 4), QByteArray("IHDR"));
    QCOMPARE(qFromBigEndian<quint32>(head.constData() + 16), quint32(kPictureWidth));
    QCOMPARE(qFromBigEndian<quint32>(head.constData() + 20), quint32(kPictureHeight));
    QCOMPARE(int(quint8(head.at(24))), 8);
    QCOMPARE(int(quint8(head.at(25))), 2);
}

void tst_MapPicture::somethingUnderEveryHotSpot_data()
{
    QTest::addColumn<QRect>("rect");
    for (const HotSpot &spot : hotSpots())
        QTest::newRow(spot.province().toUtf8().constData()) << spot.pictureRect();
}

void tst_MapPicture::somethingUnderEveryHotSpot()
{
    QFETCH(QRect, rect);
    QVERIFY(QRect(QPoint(0, 0), m_picture.size()).contains(rect));
    int drawn = 0;
    int ink = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QRgb c = m_picture.pixel(x, y);
            drawn += !isWhite(c);
            ink += isInk(c);
        }
    QVERIFY2(drawn > 0, "plain white under the hot spot");
    // A name is there: a two-character name at 12 px leaves well over 20 dark pixels.
    QVERIFY2(ink >= 20, qPrintable(QStringLiteral("only %1 dark pixels").arg(ink)));
}

void tst_MapPicture::renderings_data()
{
    QTest::addColumn<QString>("picture");
    QTest::addColumn<QString>("index");
    QTest::addColumn<int>("scale");
    QTest::newRow("1x") << kPicture << QStringLiteral(":/map/china-index.png") << 1;
    QTest::newRow("2x") << QStringLiteral(":/map/china@2x.png")
                        << QStringLiteral(":/map/china-index@2x.png") << kHighDensityScale;
}

void tst_MapPicture::insetWithItsBoundaryLine()
{
    QFETCH(QString, picture);
    QFETCH(int, scale);
    QImage image;
    QVERIFY(image.load(picture));
    QCOMPARE(image.size(), QSize(kPictureWidth, kPictureHeight) * scale);
    for (const HotSpot &spot : hotSpots())
        QVERIFY2(!spot.pictureRect().intersects(kInsetBox), qPrintable(spot.province()));

    // The boundary line's colour is drawn in the inset and nowhere else.
    const QRect box(kInsetBox.topLeft() * scale, kInsetBox.size() * scale);
    int inside = 0;
    int outside = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & 0xffffff) == (kBoundaryColour & 0xffffff))
                ++(box.contains(x, y) ? inside : outside);
    // Ten dashes of a pixel or two across and several long: well over a hundred pixels.
    QVERIFY2(inside >= 100 * scale * scale, qPrintable(QString::number(inside)));
    QCOMPARE(outside, 0);
}

void tst_MapPicture::indexMatchesThePicture()
{
    QFETCH(QString, picture);
    QFETCH(QString, index);
    QFETCH(int, scale);
    QImage image;
    QImage ids;
    QVERIFY(image.load(picture));
    QVERIFY(ids.load(index));
    QCOMPARE(ids.format(), QImage::Format_Grayscale8);
    QCOMPARE(ids.size(), image.size());

    // Every hot spot's province has pixels of its plain fill (level 0), all of one colour;
    // the other levels are that colour mixed in quarters with the outline grey (1 to 3) or
    // with white (4 to 6).
    const int spots = int(hotSpots().size());
    QHash<int, QRgb> colourOf;
    QHash<int, int> pixels;
    QList<QPoint> mixed;
    for (int y = 0; y < ids.height(); ++y) {
        const uchar *line = ids.constScanLine(y);
        for (int x = 0; x < ids.width(); ++x) {
            const int v = line[x];
            if (v == 0)
                continue;
            QVERIFY2(v <= spots * 7, qPrintable(QString::number(v)));
            if (v > spots) {
                mixed.append(QPoint(x, y));
                continue;
            }
            const QRgb c = image.pixel(x, y);
            if (!colourOf.contains(v))
                colourOf.insert(v, c);
            else if (colourOf.value(v) != c)
                QFAIL(qPrintable(QStringLiteral("hot spot %1 in two colours at (%2, %3)")
                                     .arg(v).arg(x).arg(y)));
            ++pixels[v];
            QVERIFY(!isWhite(c));
        }
    }
    for (int v = 1; v <= spots; ++v)
        QVERIFY2(pixels.value(v) > 0, qPrintable(hotSpots().at(v - 1).province()));
    // The big provinces are big in the index as well: 新疆 covers thousands of pixels.
    QVERIFY(pixels.value(13) > 3000 * scale * scale);

    QVERIFY(mixed.size() > 1000 * scale);
    for (const QPoint &p : mixed) {
        const int v = ids.constScanLine(p.y())[p.x()];
        const int level = (v - 1) / spots;
        const QRgb fill = colourOf.value(1 + (v - 1) % spots);
        const QRgb other = level <= 3 ? kOutlineGrey : qRgb(255, 255, 255);
        const double share = 1.0 - (level <= 3 ? level : level - 3) / 4.0;
        const QRgb c = image.pixel(p);
        auto near = [&](int got, int f, int o) { return std::abs(got - (share * f + (1 - share) * o)) <= 32; };
        QVERIFY2(near(qRed(c), qRed(fill), qRed(other)) && near(qGreen(c), qGreen(fill), qGreen(other)) &&
                     near(qBlue(c), qBlue(fill), qBlue(other)),
                 qPrintable(QStringLiteral("(%1, %2) numbered %3").arg(p.x()).arg(p.y()).arg(v)));
    }
    // Nothing of the inset is numbered.
    const QRect box(kInsetBox.topLeft() * scale, kInsetBox.size() * scale);
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            QVERIFY(ids.constScanLine(y)[x] == 0);
}

QTEST_GUILESS_MAIN(tst_MapPicture)
#include "tst_mappicture.moc"
