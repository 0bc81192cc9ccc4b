/*
 * Drives the province map window with scripted pointer events and checks the floating panel of
 * unit buttons it shows at the pointer. Entering a hot spot starts a timer; its fourth tick
 * queries the units of that province and builds the panel, and a click on a button opens that unit
 * in the detail dialog. All tests but the last go through MapFixture, which seeds a database,
 * shows the map and turns short text steps into events. The map object keeps pointer position,
 * tick count and buttons between steps, so the order of steps matters. A hook for a dialog, or the
 * answer to a message, must be in place before the click that brings it up.
 */
#include "find/FindHelpers.h"
#include "find/Frm_queryarea.h"

#include <QEnterEvent>
#include <QFrame>
#include <QLabel>
#include <QMdiArea>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QtTest>

#include <algorithm>

namespace {

// The number of units per province decides which panel a test gets: 2 for 北京, 12 for 上海, 17 for
// 福建, 60 for 海南, 150 for 广东. Other tests rely on these counts, so a unit added here changes
// expected heights and captions elsewhere.
void seedMap(SqlFile &f)
{
    auto unit = [&](const QString &name, const QString &province) {
        f.addUnit({{QStringLiteral("单位名称"), name}, {QStringLiteral("省市"), province}});
    };
    unit("北京甲", "北京");
    unit("北京市丙", "北京市"); // more than the name: not 北京's
    unit("北京乙", "北京");
    unit("天津甲", "天津");
    unit("河北甲", "河北");
    // The numbers are padded with zeros (上海01 to 上海12), so sorting the captions as text gives the
    // same order as counting.
    for (int i = 1; i <= 12; ++i)
        unit(QStringLiteral("上海%1").arg(i, 2, 10, QLatin1Char('0')), "上海");
    for (int i = 1; i <= 150; ++i)
        unit(QStringLiteral("广东%1").arg(i, 3, 10, QLatin1Char('0')), "广东");
    for (int i = 1; i <= 60; ++i)
        unit(QStringLiteral("海南%1").arg(i, 2, 10, QLatin1Char('0')), "海南");
    for (int i = 1; i <= 17; ++i)
        unit(QStringLiteral("福建%1").arg(i, 2, 10, QLatin1Char('0')), "福建");
    unit("A&B贸易", "西藏");
}

// The map maximised in an MDI area, as the main window shows it.
struct MapFixture
{
    // Seeds the data before the map is created, and returns false when either the data or the
    // window did not come up. Callers wrap it in QVERIFY, because every other helper here needs a
    // map that exists.
    [[nodiscard]] bool start()
    {
        if (!fx.startData(seedMap))
            return false;
        area.resize(1000, 700);
        map = new TfrmQueryArea;
        // The sub-window takes the map as its child, so the area deletes it; map is only a plain
        // pointer to it and must not be deleted by a test.
        area.addSubWindow(map);
        area.show();
        map->showMaximized();
        return QTest::qWaitForWindowExposed(&area);
    }
    // Runs before the members are destroyed, so the map is still alive here. The members then go
    // in reverse order, the area with its map first and the program with its database last. The
    // pointer is null when start() failed at the data.
    ~MapFixture()
    {
        if (map)
            map->allowClose();
    }

    // Finds a hot spot by object name. A misspelt name in a script aborts the whole run through
    // qFatal, so callers use the result without a null check.
    QWidget *spot(const QString &name) const
    {
        auto *w = map->Map_Panel->findChild<QWidget *>(name);
        if (!w)
            qFatal("no hot spot %s", qPrintable(name));
        return w;
    }
    // Translates a point inside a hot spot into client coordinates of the map window, the system
    // floatPanel is placed in. It adds the offsets of Map_Panel and of the spot, which holds as
    // long as spots are direct children of Map_Panel.
    QPoint clientPos(const QString &spotName, const QPoint &local) const
    {
        return map->Map_Panel->pos() + spot(spotName)->pos() + local;
    }
    // Delivers the move synchronously with no button pressed: the handler has run when this
    // returns, wherever the real pointer is.
    static void mouseMove(QWidget *w, const QPoint &p)
    {
        QMouseEvent ev(QEvent::MouseMove, QPointF(p), QPointF(w->mapToGlobal(p)), Qt::NoButton, Qt::NoButton,
                       Qt::NoModifier);
        QCoreApplication::sendEvent(w, &ev);
    }
    // One scripted step: "enter S", "move S x y", "picture x y", "white x y", "tick n".
    void step(const QString &line)
    {
        const QStringList w = line.split(QLatin1Char(' '));
        if (w[0] == "enter") {
            QWidget *s = spot(w[1]);
            // QEnterEvent wants the same point three times: in the spot, in its window and on the
            // screen. The point is fixed at (1, 1), which is what rows without a move expect as
            // the recorded position.
            QEnterEvent ev(QPointF(1, 1), QPointF(s->mapTo(s->window(), QPoint(1, 1))),
                           QPointF(s->mapToGlobal(QPoint(1, 1))));
            QCoreApplication::sendEvent(s, &ev);
        } else if (w[0] == "move") {
            mouseMove(spot(w[1]), QPoint(w[2].toInt(), w[3].toInt()));
        } else if (w[0] == "picture") {
            mouseMove(map->Image1, QPoint(w[1].toInt(), w[2].toInt()));
        } else if (w[0] == "white") {
            mouseMove(map->clientArea(), QPoint(w[1].toInt(), w[2].toInt()));
        } else if (w[0] == "tick") {
            // The timer only ever fires while it runs.
            for (int i = 0; i < w[1].toInt(); ++i) {
                // The check is made before each tick, not once. When the fourth tick stops the
                // timer, the rest of "tick 8" does nothing, just as a stopped timer would deliver
                // nothing. Calling the handler directly also spares the test the 250 ms interval.
                if (map->Tip_Time->isActive())
                    map->Tip_TimeTimer();
            }
        } else {
            qFatal("bad step %s", qPrintable(line));
        }
    }
    // Sorts by character code, so that tests need not depend on the order of the query. 乙 (U+4E59)
    // comes before 甲 (U+7532), which is why 北京乙 stands first in the expected lists.
    QStringList captions() const
    {
        QStringList c;
        for (int i = 0; i < map->unitButtonCount(); ++i)
            c << map->unitButton(i)->text();
        std::sort(c.begin(), c.end());
        return c;
    }

    TestProgram fx;
    QMdiArea area;
    TfrmQueryArea *map = nullptr;
};

} // namespace

class tst_QueryArea : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls this after each test function and after each data row, so a dialog or window
    // left behind is reported against the case that left it and not the next one.
    void cleanup()
    {
        QVERIFY(!QApplication::activeModalWidget());
        QVERIFY2(noTopLevelLeft(), leftOver());
    }
    void startsIdle();
    void hotSpotsStackAsTabled_data();
    void hotSpotsStackAsTabled();
    void hover_data();
    void hover();
    void realPointerEntersAndMoves();
    void resetAfterOpeningUnit();
    void unitListSeesWhatTheDialogChanged();
    void sameNameButtonsOpenTheirOwnUnit();
    void buttonOfAGoneUnitOpensNoOther();
    void moreThanHundredUnitsScroll();
    void panelPastTheBottomStaysInside_data();
    void panelPastTheBottomStaysInside();
    void ampersandShownAsItIs();
    void queryFailureReachesCaller();
    void resizeKeepsMapCentred();
};

void tst_QueryArea::startsIdle()
{
    MapFixture m;
    QVERIFY(m.start());
    QCOMPARE(m.map->objectName(), QStringLiteral("frmQueryArea"));
    QCOMPARE(m.map->windowTitle(), QStringLiteral("地图查询"));
    QCOMPARE(m.map->Tip_Time->interval(), 250);
    QVERIFY(!m.map->Tip_Time->isActive());
    QVERIFY(!m.map->floatPanel->isVisible());
    QCOMPARE(m.map->floatPanel->parentWidget(), m.map->clientArea()); // on the window, over the map
    QCOMPARE(m.map->floatPanel->width(), 250);
    QCOMPARE(m.map->floatPanel->palette().color(QPalette::Window), QColor(192, 220, 192));
    QCOMPARE(m.map->Map_Panel->size(), QSize(609, 505));
    QCOMPARE(m.map->Image1->geometry(), QRect(9, 9, 584, 456));
    QCOMPARE(m.map->Image1->pixmap().size(), QSize(584, 456));
    // The valid indexes run from 0 to 33. Index 34, one past the end, must give an empty name and
    // not read beyond the table.
    QCOMPARE(m.map->hotSpots.size(), 34);
    QCOMPARE(m.map->provinceName(0), QStringLiteral("黑龙江"));
    QCOMPARE(m.map->provinceName(33), QStringLiteral("海南"));
    QVERIFY(m.map->provinceName(34).isEmpty());
    QCOMPARE(m.map->tickCount(), 0);
    QCOMPARE(m.map->unitButtonCount(), 0);
}

// Where two hot spots overlap, the later one gets the pointer.
void tst_QueryArea::hotSpotsStackAsTabled_data()
{
    QTest::addColumn<QPoint>("mapPoint");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("province");
    QTest::newRow("天津 over 河北") << QPoint(385, 150) << "Label5" << "天津";
    QTest::newRow("山东 over 河北") << QPoint(380, 165) << "Label6" << "山东";
    QTest::newRow("澳门 over 海南") << QPoint(353, 320) << "Label32" << "澳门";
    QTest::newRow("香港 over 澳门") << QPoint(374, 304) << "Label33" << "香港";
    QTest::newRow("河北 alone") << QPoint(365, 152) << "Label4" << "河北";
    QTest::newRow("blank picture") << QPoint(20, 20) << "Image1" << "";
}

void tst_QueryArea::hotSpotsStackAsTabled()
{
    QFETCH(QPoint, mapPoint);
    QFETCH(QString, expected);
    QFETCH(QString, province);
    MapFixture m;
    QVERIFY(m.start());
    // childAt returns the topmost child at the point, the same choice Qt makes for the pointer.
    // Among overlapping siblings that is the one created or raised last, so creation order is part
    // of the behaviour.
    QWidget *w = m.map->Map_Panel->childAt(mapPoint);
    QVERIFY(w);
    QCOMPARE(w->objectName(), expected);
    // The tag is the index into provinceName and differs from the number in the label's name:
    // Label3 stands for index 6 in realPointerEntersAndMoves.
    if (!province.isEmpty())
        QCOMPARE(m.map->provinceName(w->property("tag").toInt()), province);
}

// Each row is a script and the state it must leave. "counting" tells whether the timer still runs.
// Where "visible" is false, atSpot, atLocal and height are only placeholders, as hover() returns
// before reading them.
void tst_QueryArea::hover_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<QStringList>("captions");
    QTest::addColumn<QString>("atSpot"); // the panel's corner: a position recorded in this spot
    QTest::addColumn<QPoint>("atLocal");
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("counting");

    const QStringList beijing{"北京乙", "北京甲"};
    const QStringList tianjin{"天津甲"};
    QStringList shanghai;
    for (int i = 1; i <= 12; ++i)
        shanghai << QStringLiteral("上海%1").arg(i, 2, 10, QLatin1Char('0'));

    QTest::newRow("third tick shows nothing")
        << QStringList{"enter Label3", "move Label3 5 6", "tick 3"} << false << QStringList() << "" << QPoint()
        << 0 << true;
    QTest::newRow("fourth tick lists exactly 北京")
        << QStringList{"enter Label3", "move Label3 5 6", "tick 4"} << true << beijing << "Label3" << QPoint(5, 6)
        << 50 << false;
    // Moving over the picture stops the timer, so the four ticks that follow have no effect and
    // the count is back at zero.
    QTest::newRow("leave over the picture before the fourth tick")
        << QStringList{"enter Label3", "move Label3 5 6", "tick 3", "picture 100 100", "tick 4"} << false
        << QStringList() << "" << QPoint() << 0 << false;
    QTest::newRow("next hot spot counts from zero")
        << QStringList{"enter Label3", "move Label3 5 6", "tick 3", "picture 100 100", "enter Label5",
                       "move Label5 2 2", "tick 3"}
        << false << QStringList() << "" << QPoint() << 0 << true;
    QTest::newRow("next hot spot shows on its own fourth tick")
        << QStringList{"enter Label3", "move Label3 5 6", "tick 3", "picture 100 100", "enter Label5",
                       "move Label5 2 2", "tick 4"}
        << true << tianjin << "Label5" << QPoint(2, 2) << 25 << false;
    // Two ticks on Label4 and two on Label5 make four, because the pointer went from one spot to
    // the other without touching the picture. The panel belongs to the spot entered last.
    QTest::newRow("overlapping hot spots keep the count")
        << QStringList{"enter Label4", "move Label4 3 3", "tick 2", "enter Label5", "move Label5 1 8", "tick 2"}
        << true << tianjin << "Label5" << QPoint(1, 8) << 25 << false;
    // Unlike the picture, the white background neither stops the timer nor changes the recorded
    // position: 2 + 2 ticks show the panel at the last point inside Label3.
    QTest::newRow("straight onto the white background")
        << QStringList{"enter Label3", "move Label3 20 10", "tick 2", "white 3 3", "tick 2"} << true << beijing
        << "Label3" << QPoint(20, 10) << 50 << false;
    // With no units found, the old buttons go but the panel keeps its place and its height of 50
    // from the two units of 北京. Position and size change only when there is something to list.
    QTest::newRow("province without units from a showing panel")
        << QStringList{"enter Label3", "move Label3 5 6", "tick 4", "enter Label12", "move Label12 4 4", "tick 4"}
        << true << QStringList() << "Label3" << QPoint(5, 6) << 50 << false;
    QTest::newRow("rebuilt for the newly pointed province")
        << QStringList{"enter Label3", "move Label3 5 6", "tick 4", "enter Label5", "move Label5 7 9", "tick 4"}
        << true << tianjin << "Label5" << QPoint(7, 9) << 25 << false;
    // The step "enter" comes in at (1, 1) of the spot, with no move.
    QTest::newRow("entry alone records where and which")
        << QStringList{"enter Label3", "tick 4"} << true << beijing << "Label3" << QPoint(1, 1) << 50 << false;
    QTest::newRow("entry alone after a panel elsewhere")
        << QStringList{"enter Label3", "move Label3 5 6", "tick 4", "picture 100 100", "enter Label5", "tick 4"}
        << true << tianjin << "Label5" << QPoint(1, 1) << 25 << false;
    QTest::newRow("twelve units, 300 pixels")
        << QStringList{"enter Label19", "move Label19 3 4", "tick 4"} << true << shanghai << "Label19"
        << QPoint(3, 4) << 300 << false;
    // The captions are still expected although the panel is hidden: hiding keeps the buttons, and
    // the next build replaces them.
    QTest::newRow("picture after showing hides the panel")
        << QStringList{"enter Label19", "move Label19 3 4", "tick 4", "picture 5 5"} << false << shanghai << ""
        << QPoint() << 0 << false;
}

void tst_QueryArea::hover()
{
    QFETCH(QStringList, steps);
    QFETCH(bool, visible);
    QFETCH(QStringList, captions);
    QFETCH(QString, atSpot);
    QFETCH(QPoint, atLocal);
    QFETCH(int, height);
    QFETCH(bool, counting);

    MapFixture m;
    QVERIFY(m.start());
    for (const QString &s : steps)
        m.step(s);

    QCOMPARE(m.map->floatPanel->isVisible(), visible);
    QCOMPARE(m.map->Tip_Time->isActive(), counting);
    QCOMPARE(m.captions(), captions);
    // A stopped timer must also have its count cleared, or the next hot spot would show its panel
    // too early.
    if (!counting)
        QCOMPARE(m.map->tickCount(), 0);
    if (!visible)
        return;
    QCOMPARE(m.map->floatPanel->pos(), m.clientPos(atSpot, atLocal));
    QCOMPARE(m.map->floatPanel->size(), QSize(250, height));
    for (int i = 0; i < m.map->unitButtonCount(); ++i) {
        QPushButton *b = m.map->unitButton(i);
        QCOMPARE(b->parentWidget(), m.map->floatPanel);
        // Buttons are stacked without gaps, 25 pixels each: the third one starts at y = 50, and
        // twelve fill the height of 300 exactly.
        QCOMPARE(b->geometry(), QRect(0, 25 * i, 250, 25));
        QVERIFY(b->isVisible());
        QVERIFY(b->isFlat());
        QCOMPARE(b->palette().color(QPalette::ButtonText), QColor(0, 0, 255));
    }
}

// The same road with the platform's own pointer: enter and move events come from Qt.
void tst_QueryArea::realPointerEntersAndMoves()
{
    MapFixture m;
    QVERIFY(m.start());
    QWidget *beijing = m.spot("Label3");
    // The pointer is first parked on the picture, so that the next move really crosses into the
    // spot and Qt produces an enter event. Delivery may take a moment, hence the QTRY check after
    // it.
    QTest::mouseMove(m.map->Image1, QPoint(30, 30));
    QTest::mouseMove(beijing, QPoint(4, 5));
    QTRY_VERIFY(m.map->Tip_Time->isActive());
    QCOMPARE(m.map->pointedProvince(), 6);
    QCOMPARE(m.map->pointerPosition(), m.clientPos("Label3", QPoint(4, 5)));
    // The real timer may already have ticked by now. That does no harm, as the step stops ticking
    // once the panel is up and the timer is off.
    m.step("tick 4");
    QVERIFY(m.map->floatPanel->isVisible());
    QCOMPARE(m.captions(), (QStringList{"北京乙", "北京甲"}));
    // The province is compared for equality, which is what keeps 北京市丙, stored under 北京市, out of
    // the list.
    QCOMPARE(DataMod->tmpQuery->SQLText(), QStringLiteral("select ID, 单位名称 from 单位信息 where 省市='北京';"));
    QTest::mouseMove(m.map->Image1, QPoint(30, 30));
    QTRY_VERIFY(!m.map->floatPanel->isVisible());
    QVERIFY(!m.map->Tip_Time->isActive());
}

void tst_QueryArea::resetAfterOpeningUnit()
{
    MapFixture m;
    QVERIFY(m.start());
    for (const char *s : {"enter Label3", "move Label3 5 6", "tick 4"})
        m.step(QString::fromLatin1(s));
    QVERIFY(m.map->floatPanel->isVisible());
    // Back on a hot spot before clicking: the timer runs when the unit is opened.
    m.step("enter Label5");
    m.step("tick 2");
    QVERIFY(m.map->Tip_Time->isActive());

    // The QPointer turns null if the button is deleted, so the check after the click proves that
    // the button survived the handling of its own click.
    QPointer<QPushButton> clicked = m.map->unitButton(1);
    QString shown;
    bool timerOff = false;
    int buttonsWhileOpen = -1;
    // The hook is set before the click because the dialog opens and closes inside mouseClick; the
    // values it captures are looked at afterwards.
    const auto visit = whenDetailDialog([&](TfrmVisit *d) {
        shown = d->DBEdit1->text();
        timerOff = !m.map->Tip_Time->isActive();
        // Late ticks must not rebuild the panel under the click being handled.
        for (int i = 0; i < 4; ++i)
            m.map->Tip_TimeTimer();
        // Label5 was entered last, so a rebuild would have left the single button of 天津. Two
        // buttons mean that the panel of 北京 was left alone.
        buttonsWhileOpen = m.map->unitButtonCount();
    });
    QTest::mouseClick(clicked, Qt::LeftButton);
    QVERIFY2(visit.ran(), visit.why());

    QCOMPARE(shown, clicked->text());
    QVERIFY(timerOff);
    QCOMPARE(buttonsWhileOpen, 2);
    QVERIFY(clicked);
    QVERIFY(!m.fx.dm->ADOCn->InTransaction());
    QVERIFY(!m.map->floatPanel->isVisible());
    QVERIFY(!m.map->Tip_Time->isActive());
    QCOMPARE(m.map->tickCount(), 0);
    QCOMPARE(m.map->unitButtonCount(), 2); // kept, hidden, until the next build
    // Nothing has been entered since the dialog closed, so the timer is off and even eight ticks
    // must not bring the panel back.
    m.step("tick 8");
    QVERIFY(!m.map->floatPanel->isVisible());
    // The next hot spot starts again from zero.
    for (const char *s : {"enter Label5", "move Label5 2 2", "tick 3"})
        m.step(QString::fromLatin1(s));
    QVERIFY(!m.map->floatPanel->isVisible());
    m.step("tick 1");
    QCOMPARE(m.captions(), QStringList{"天津甲"});
}

// Two units of one name in one province: each button opens its own unit, not the first of
// that name.
void tst_QueryArea::sameNameButtonsOpenTheirOwnUnit()
{
    MapFixture m;
    QVERIFY(m.start());
    // Added after the map is up but before the panel is built. The query runs at the fourth tick,
    // so it finds both units; only the address tells them apart.
    m.fx.db().addUnit({{QStringLiteral("单位名称"), QStringLiteral("天津甲")}, {QStringLiteral("省市"), QStringLiteral("天津")},
                       {QStringLiteral("地址"), QStringLiteral("第二家")}});
    for (const char *s : {"enter Label5", "move Label5 2 2", "tick 4"})
        m.step(QString::fromLatin1(s));
    QCOMPARE(m.captions(), (QStringList{"天津甲", "天津甲"}));
    QStringList opened;
    for (int i = 0; i < 2; ++i) {
        const auto visit = whenDetailDialog(
            [&](TfrmVisit *) { opened << DataMod->Tab2->FieldByName(QStringLiteral("地址")).AsString(); });
        QTest::mouseClick(m.map->unitButton(i), Qt::LeftButton);
        QVERIFY2(visit.ran(), visit.why());
        // Opening a unit hides the panel, so it has to be called up again before the second button
        // can be clicked.
        for (const char *s : {"enter Label5", "move Label5 2 2", "tick 4"})
            m.step(QString::fromLatin1(s));
    }
    // The seeded 天津甲 has no address, so an empty text followed by 第二家 shows that each button
    // opened a different record, in the order in which the units were added.
    QCOMPARE(opened, (QStringList{QString(), QStringLiteral("第二家")}));
}

// The panel was built, then its unit deleted (by a colleague, by another program): its button
// opens neither the other 天津甲 nor the last unit; the user is told.
void tst_QueryArea::buttonOfAGoneUnitOpensNoOther()
{
    MapFixture m;
    QVERIFY(m.start());
    m.fx.db().addUnit({{QStringLiteral("单位名称"), QStringLiteral("天津甲")}, {QStringLiteral("省市"), QStringLiteral("天津")}});
    for (const char *s : {"enter Label5", "move Label5 2 2", "tick 4"})
        m.step(QString::fromLatin1(s));
    QCOMPARE(m.captions(), (QStringList{"天津甲", "天津甲"}));
    // The lower ID belongs to the seeded unit, the one behind button 0. The panel is not rebuilt,
    // so its button now refers to a record that is gone while a namesake still exists.
    m.fx.db().exec(QStringLiteral("DELETE FROM 单位信息 WHERE ID = (SELECT min(ID) FROM 单位信息 WHERE 单位名称 = '天津甲')"));
    const UnwantedDetailDialog unwanted;
    m.fx.shell.messageAnswers << QMessageBox::Ok;
    QTest::mouseClick(m.map->unitButton(0), Qt::LeftButton);
    QCOMPARE(unwanted.shown(), QStringList());
    QCOMPARE(m.fx.shell.messageTexts(), QStringList{QStringLiteral("该单位已被其他用户删除。")});
    QVERIFY(!m.fx.dm->ADOCn->InTransaction());
    // The refused opening must leave neither a transaction nor the detail dataset open.
    QVERIFY(!m.fx.dm->Tab2->Active());
}

// The list's dataset stays open while the map is shown; the next list view must not offer
// the unit under its old name.
void tst_QueryArea::unitListSeesWhatTheDialogChanged()
{
    MapFixture m;
    QVERIFY(m.start());
    Dataset *t = m.fx.dm->Tab1;
    // The filter takes in 北京市丙 as well and still matches after the renaming, so the changed unit
    // has to turn up under its new name and not just drop out.
    t->SetFilter(QStringLiteral("单位名称 like '北京%'"));
    t->SetFiltered(true);
    for (const char *s : {"enter Label3", "move Label3 5 6", "tick 4"})
        m.step(QString::fromLatin1(s));
    QPushButton *b = nullptr;
    // Searched by caption, because the order of the buttons is not what this test is about.
    for (int i = 0; i < m.map->unitButtonCount(); ++i) {
        if (m.map->unitButton(i)->text() == QStringLiteral("北京甲"))
            b = m.map->unitButton(i);
    }
    QVERIFY(b);
    const auto visit = whenDetailDialog([](TfrmVisit *d) {
        d->DBEdit1->setFocus();
        d->DBEdit1->selectAll();
        Typing::commit(d->DBEdit1, QStringLiteral("北京甲集团"));
        QTest::mouseClick(d->Button5, Qt::LeftButton);
    });
    QTest::mouseClick(b, Qt::LeftButton);
    QVERIFY2(visit.ran(), visit.why());

    QVERIFY(!m.fx.dm->ADOCn->InTransaction());
    QVERIFY(t->Filtered());
    QStringList names;
    // The test never refreshes the dataset itself; the new name has to be there because closing
    // the dialog brought the list up to date.
    for (t->First(); !t->Eof(); t->Next())
        names << t->FieldByName(QStringLiteral("单位名称")).AsString();
    std::sort(names.begin(), names.end());
    QCOMPARE(names, (QStringList{"北京乙", "北京市丙", "北京甲集团"}));
}

void tst_QueryArea::moreThanHundredUnitsScroll()
{
    MapFixture m;
    QVERIFY(m.start());
    const int clientHeight = m.map->clientArea()->height();
    QVERIFY(clientHeight > 100);
    // Low on the window, so that a panel at the pointer would run past its bottom.
    for (const char *s : {"enter Label29", "move Label29 4 4", "tick 4"})
        m.step(QString::fromLatin1(s));

    QFrame *panel = m.map->floatPanel;
    QVERIFY(panel->isVisible());
    QCOMPARE(m.map->unitCount(), 150);
    // Whole rows only: a client height of 660 would give 26 rows and a panel of 650 pixels. There
    // are only as many buttons as fit, not one per unit.
    const int rows = clientHeight / 25;
    QCOMPARE(m.map->unitButtonCount(), rows);
    QCOMPARE(panel->findChildren<QPushButton *>().size(), rows);
    QCOMPARE(panel->height(), 25 * rows);
    QCOMPARE(panel->width(), 250);
    QVERIFY(panel->geometry().bottom() < clientHeight);
    QVERIFY(panel->y() >= 0);

    QScrollBar *bar = m.map->panelScrollBar();
    QVERIFY(bar && bar->isVisible());
    // The bar's value is the index of the unit on the first button, so the last useful value is
    // the one that puts unit 150 on the last button.
    QCOMPARE(bar->maximum(), 150 - rows);

    // Every unit is reachable by scrolling, through the same buttons.
    QStringList seen;
    QList<QPushButton *> pool;
    for (int i = 0; i < rows; ++i)
        pool << m.map->unitButton(i);
    // Reads page by page. With 26 rows the loop stops at 104 and has seen units 1 to 130; the jump
    // to the maximum of 124 below brings the rest. The overlap is why duplicates are removed
    // before counting.
    for (int v = 0; v <= bar->maximum(); v += rows) {
        bar->setValue(v);
        for (int i = 0; i < rows; ++i)
            seen << m.map->unitButton(i)->text();
    }
    bar->setValue(bar->maximum());
    for (int i = 0; i < rows; ++i) {
        // Scrolling only changes the captions. The button objects stay the same, so a pointer to
        // one remains valid.
        QCOMPARE(m.map->unitButton(i), pool.at(i));
        seen << m.map->unitButton(i)->text();
    }
    seen.removeDuplicates();
    QCOMPARE(seen.size(), 150);
    QCOMPARE(m.map->unitButton(rows - 1)->text(), QStringLiteral("广东150"));
    QVERIFY(seen.contains("广东150") && seen.contains("广东001"));

    // A wheel turn over a button scrolls the list.
    bar->setValue(0);
    // A negative vertical angle is a turn towards the user, which moves the list down. It goes to
    // a button because buttons cover the panel and are what the pointer is over.
    QWheelEvent wheel(QPointF(5, 5), QPointF(pool.at(0)->mapToGlobal(QPoint(5, 5))), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(pool.at(0), &wheel);
    QVERIFY(bar->value() > 0);

    // A later, small province goes back to one button per unit, without a bar.
    for (const char *s : {"enter Label3", "move Label3 5 6", "tick 4"})
        m.step(QString::fromLatin1(s));
    QCOMPARE(m.map->unitButtonCount(), 2);
    QVERIFY(!m.map->panelScrollBar());
    // Counts the children and not only the visible buttons: the surplus ones must be gone from the
    // panel, not merely hidden.
    QCOMPARE(panel->findChildren<QPushButton *>().size(), 2);
}

void tst_QueryArea::panelPastTheBottomStaysInside_data()
{
    QTest::addColumn<QString>("spot");
    QTest::addColumn<int>("units");
    QTest::addColumn<QString>("last");
    QTest::newRow("17 units") << "Label28" << 17 << "福建17";
    QTest::newRow("60 units") << "Label31" << 60 << "海南60";
}

// Low on the window, a panel at the pointer would run past its bottom and hide the units
// below the edge: it is kept inside, scrolling where they do not all fit, and the last unit
// opens like the first.
void tst_QueryArea::panelPastTheBottomStaysInside()
{
    QFETCH(QString, spot);
    QFETCH(int, units);
    QFETCH(QString, last);
    MapFixture m;
    QVERIFY(m.start());
    const QRect client = m.map->clientArea()->rect();
    const int y = m.map->Map_Panel->y() + m.spot(spot)->y() + 4;
    // Guards the case itself: on a window high enough for the panel at the pointer, the test would
    // pass without proving anything. The 4 added to y matches the move step below.
    QVERIFY2(y + 25 * units > client.height(), "the panel would fit: no case");
    for (const QString &s : {"enter " + spot, "move " + spot + " 4 4", QStringLiteral("tick 4")})
        m.step(s);

    QFrame *panel = m.map->floatPanel;
    QVERIFY(panel->isVisible());
    QCOMPARE(m.map->unitCount(), units);
    QVERIFY(client.contains(panel->geometry()));
    const int rows = m.map->unitButtonCount();
    QCOMPARE(panel->height(), 25 * rows);
    QScrollBar *bar = m.map->panelScrollBar();
    // A bar appears only when moving the panel up is not enough. 17 units need 425 pixels and 60
    // need 1500, so the rows cover both sides on a window of ordinary height.
    QCOMPARE(bool(bar), rows < units);
    if (bar)
        bar->setValue(bar->maximum());
    QPushButton *b = m.map->unitButton(rows - 1);
    QVERIFY(b->isVisible());
    QVERIFY(client.contains(QRect(b->mapTo(m.map->clientArea(), QPoint(0, 0)), b->size())));
    QCOMPARE(b->text(), last);

    QString opened;
    const auto visit = whenDetailDialog([&](TfrmVisit *d) { opened = d->DBEdit1->text(); });
    QTest::mouseClick(b, Qt::LeftButton);
    QVERIFY2(visit.ran(), visit.why());
    QCOMPARE(opened, last);
    QVERIFY(!m.fx.dm->ADOCn->InTransaction());
}

// "A&B贸易" is no accelerator: the button shows the name as it is and opens that unit.
void tst_QueryArea::ampersandShownAsItIs()
{
    MapFixture m;
    QVERIFY(m.start());
    for (const char *s : {"enter Label13", "move Label13 4 4", "tick 4"})
        m.step(QString::fromLatin1(s));
    QCOMPARE(m.map->unitButtonCount(), 1);
    QPushButton *b = m.map->unitButton(0);
    // In a button text a single "&" marks the next letter as a shortcut, so the caption has to be
    // "A&&B贸易" to be drawn with one. Code that takes a name from the caption must undo the
    // doubling.
    QVERIFY(QKeySequence::mnemonic(b->text()).isEmpty());
    QCOMPARE(b->text().replace(QStringLiteral("&&"), QStringLiteral("&")), QStringLiteral("A&B贸易"));

    QString opened;
    const auto visit = whenDetailDialog([&](TfrmVisit *d) { opened = d->DBEdit1->text(); });
    QTest::mouseClick(b, Qt::LeftButton);
    QVERIFY2(visit.ran(), visit.why());
    QCOMPARE(opened, QStringLiteral("A&B贸易"));
}

void tst_QueryArea::queryFailureReachesCaller()
{
    MapFixture m;
    QVERIFY(m.start());
    m.step("enter Label3");
    // Three ticks pass while the connection is open, so the very next one is the tick that
    // queries. It is called directly, because an exception must not travel through Qt's event
    // loop.
    m.step("tick 3");
    m.fx.dm->ADOCn->Close();
    QVERIFY_THROWS_EXCEPTION(std::exception, m.map->Tip_TimeTimer());
    QVERIFY(!m.map->floatPanel->isVisible());
}

void tst_QueryArea::resizeKeepsMapCentred()
{
    TestProgram fx;
    QVERIFY(fx.startData());
    // A plain top-level window instead of an MDI child, so that resize sets the client size
    // exactly. It is declared after fx and so destroyed before it.
    TfrmQueryArea map;
    map.show();
    map.resize(1000, 800);
    QCOMPARE(map.Map_Panel->pos(), QPoint((1000 - 609) / 2, (800 - 505) / 2));
    map.resize(1201, 907);
    // (1201 - 609) / 2 = 296 and (907 - 505) / 2 = 201.
    QCOMPARE(map.Map_Panel->pos(), QPoint(296, 201));
    map.resize(500, 400); // smaller than the map: it stays
    QCOMPARE(map.Map_Panel->pos(), QPoint(296, 201));
    // The two directions are handled separately: the width of 700 has room for the map, (700 -
    // 609) / 2 = 45 rounded down, while 400 is lower than its 505 and y stays at 201.
    map.resize(700, 400);
    QCOMPARE(map.Map_Panel->pos(), QPoint(45, 201));
    map.allowClose();
}

QTEST_MAIN(tst_QueryArea)
#include "tst_queryarea.moc"
