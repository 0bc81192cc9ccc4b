// The province map picture compiled into the program: format, size, and something drawn
// under every hot spot the map window lays over it.
#include "../../tools/mapgen/HotSpots.h"

#include <QFile>
#include <QImage>
#include <QtEndian>
#include <QtTest>

using namespace mapgen;

class TestMapPicture : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void isA24BitPictureOfTheRightSize();
    void somethingUnderEveryHotSpot_data();
    void somethingUnderEveryHotSpot();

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

void TestMapPicture::initTestCase()
{
    QVERIFY2(QFile::exists(kPicture), "the picture is not among the resources");
    QVERIFY(m_picture.load(kPicture));
}

void TestMapPicture::isA24BitPictureOfTheRightSize()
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

void TestMapPicture::somethingUnderEveryHotSpot_data()
{
    QTest::addColumn<QRect>("rect");
    for (const HotSpot &spot : hotSpots())
        QTest::newRow(spot.province().toUtf8().constData()) << spot.pictureRect();
}

void TestMapPicture::somethingUnderEveryHotSpot()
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

QTEST_GUILESS_MAIN(TestMapPicture)
#include "tst_mappicture.moc"
