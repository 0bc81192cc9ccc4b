// Decoding the compact outline strings the province map is drawn from.
#include "../../tools/mapgen/GeoDecode.h"

#include <QtTest>

using mapgen::decodeRing;

// Table-driven: Qt Test calls each _data slot first, then its partner once per row, so a new case
// needs only a new row.
class tst_GeoDecode : public QObject
{
    Q_OBJECT

private slots:
    void decodes_data();
    void decodes();
    void rejectsMalformed_data();
    void rejectsMalformed();
};

namespace {

// Builds the string from numeric code units, so a row can spell each step as 64 plus its zigzag
// value.
QString units(std::initializer_list<char16_t> codes)
{
    QString s;
    for (char16_t c : codes)
        s.append(QChar(c));
    return s;
}

// Takes whole grid units; dividing by 1024, a power of two, keeps the expected coordinates exact
// in a double.
QPointF at(double x, double y)
{
    return {x / 1024.0, y / 1024.0};
}

} // namespace

void tst_GeoDecode::decodes_data()
{
    QTest::addColumn<QString>("encoded");
    QTest::addColumn<int>("offsetX");
    QTest::addColumn<int>("offsetY");
    QTest::addColumn<QList<QPointF>>("points");

    QTest::newRow("empty ring") << QString() << 5 << 7 << QList<QPointF>{};
    // 64 is a zero step: the point is the offset itself.
    QTest::newRow("offset only") << units({64, 64}) << 116874 << 41716
                                 << QList<QPointF>{at(116874, 41716)};
    // Zigzag: 1 -> -1, 2 -> +1, 3 -> -2, 4 -> +2.
    QTest::newRow("zigzag signs") << units({64 + 1, 64 + 2}) << 0 << 0
                                  << QList<QPointF>{at(-1, 1)};
    // The offset counts once, then each pair adds to the point before: (1024, 2048) takes (+1,
    // -1), (+2, -2) and (-2, +2).
    QTest::newRow("steps accumulate")
        << units({64 + 2, 64 + 1, 64 + 4, 64 + 3, 64 + 3, 64 + 4}) << 1024 << 2048
        << QList<QPointF>{at(1025, 2047), at(1027, 2045), at(1025, 2047)};
    // Steps beyond ASCII: 64 + 2000 -> +1000, 64 + 4001 -> -2001.
    QTest::newRow("large steps") << units({64 + 2000, 64 + 4001}) << 100 << 100
                                 << QList<QPointF>{at(1100, -1901)};
    // 6 is +3, so x is -2048 + 3 = -2045, while the zero step leaves y at -512.
    QTest::newRow("negative offset") << units({64 + 6, 64}) << -2048 << -512
                                     << QList<QPointF>{at(-2045, -512)};
}

void tst_GeoDecode::decodes()
{
    QFETCH(QString, encoded);
    QFETCH(int, offsetX);
    QFETCH(int, offsetY);
    QFETCH(QList<QPointF>, points);

    QList<QPointF> decoded{QPointF(99, 99)}; // replaced, not appended to
    QVERIFY(decodeRing(encoded, offsetX, offsetY, &decoded));
    // Sizes must agree before the loop, since at() may not be called past the end.
    QCOMPARE(decoded.size(), points.size());
    for (qsizetype i = 0; i < points.size(); ++i) {
        QCOMPARE(decoded.at(i).x(), points.at(i).x());
        QCOMPARE(decoded.at(i).y(), points.at(i).y());
    }
}

void tst_GeoDecode::rejectsMalformed_data()
{
    QTest::addColumn<QString>("encoded");
    // Units pair up as x and y; 66 is a valid unit by itself, so only the count is wrong.
    QTest::newRow("odd number of units") << units({64, 64, 66});
    // The bad unit sits in the second pair, after one that decodes.
    QTest::newRow("unit below 64") << units({64, 64, 63, 64});
}

void tst_GeoDecode::rejectsMalformed()
{
    QFETCH(QString, encoded);
    QList<QPointF> decoded;
    QVERIFY(!decodeRing(encoded, 0, 0, &decoded));
    // Catches a first point left behind when a later pair fails.
    QVERIFY(decoded.isEmpty());
}

QTEST_APPLESS_MAIN(tst_GeoDecode)
#include "tst_geodecode.moc"
