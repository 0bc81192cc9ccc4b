// On a screen of twice the density the map is drawn from the 2× rendering: the same logical
// size, the same hot spots, every device pixel its own.
#include "find/FindHelpers.h"
#include "find/Frm_queryarea.h"

#include <QLabel>
#include <QMdiArea>
#include <QtTest>

class tst_MapDensity : public QObject
{
    Q_OBJECT
private slots:
    void drawnFromTheTwiceSizeRendering();
};

void tst_MapDensity::drawnFromTheTwiceSizeRendering()
{
    TestProgram fx;
    QVERIFY(fx.startData([](SqlFile &f) {
        f.addUnit({{QStringLiteral("单位名称"), QStringLiteral("广东甲")}, {QStringLiteral("省市"), QStringLiteral("广东")}});
    }));
    QMdiArea area;
    area.resize(1000, 700);
    auto *map = new TfrmQueryArea;
    frmQueryArea = map;
    area.addSubWindow(map);
    area.show();
    map->showMaximized();
    QVERIFY(QTest::qWaitForWindowExposed(&area));
    QCOMPARE(map->devicePixelRatioF(), 2.0);

    const QImage sharp(QStringLiteral(":/map/china@2x.png"));
    QCOMPARE(sharp.size(), QSize(1168, 912));
    auto check = [&](bool colouring) {
        QCOMPARE(map->pictureScale(), 2);
        const QPixmap shown = map->Image1->pixmap();
        QCOMPARE(shown.devicePixelRatio(), 2.0);
        QCOMPARE(shown.size(), QSize(1168, 912));
        QCOMPARE(shown.deviceIndependentSize(), QSizeF(584, 456));
        QCOMPARE(map->Image1->geometry(), QRect(9, 9, 584, 456));
        QCOMPARE(map->hotSpots.at(28)->geometry(), QRect(354, 275, 23, 17)); // 广东
        const QImage image = shown.toImage().convertToFormat(QImage::Format_RGB888);
        QCOMPARE(image == sharp.convertToFormat(QImage::Format_RGB888), !colouring);
    };
    check(false);
    TfrmQueryArea::setCountColouring(true);
    check(true);
    // Filled through the 2× index: every device pixel of 广东's plain fill has its class.
    const QImage index =
        QImage(QStringLiteral(":/map/china-index@2x.png")).convertToFormat(QImage::Format_Grayscale8);
    const QImage image = map->Image1->pixmap().toImage();
    const QColor top = map->countClasses().constLast().colour;
    int filled = 0;
    for (int y = 0; y < index.height(); ++y)
        for (int x = 0; x < index.width(); ++x)
            if (index.constScanLine(y)[x] == 29) { // 1 + 广东's hot spot
                QCOMPARE(QColor(image.pixel(x, y)), top);
                ++filled;
            }
    QVERIFY(filled > 4 * 300);
    // The legend where it stands at 1× (its class, then the provinces without units, bottom
    // up from 446 in rows of 16), every device pixel its own.
    const int rows = 2;
    for (int r = 0; r < rows; ++r) {
        const QColor swatch = r == 0 ? top : QColor(Qt::white);
        const int y = 446 - 16 * (rows + 1) + 16 * (r + 1);
        for (const QPoint p : {QPoint(2 * 13, 2 * (y + 2)), QPoint(2 * 20, 2 * (y + 6)), QPoint(2 * 27, 2 * (y + 11))})
            QCOMPARE(QColor(image.pixel(p)), swatch);
    }
    TfrmQueryArea::setCountColouring(false);
    check(false);
    map->allowClose();
}

int main(int argc, char **argv)
{
    // The whole program as a screen of twice the density shows it.
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication app(argc, argv);
    tst_MapDensity test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_mapdensity.moc"
