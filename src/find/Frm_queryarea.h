#pragma once

#include "find/MapColouring.h"
#include "platform/widgets/MdiChild.h"

#include <QImage>
#include <QList>
#include <QPoint>
#include <QString>
#include <QStringList>

class QFrame;
class QLabel;
class QListWidget;
class QPushButton;
class QScrollBar;
class QTimer;
class QWidget;

// The province map child window: resting the pointer on a province's name opens a panel
// with one button per customer unit of that province.
class TfrmQueryArea : public MdiChild
{
    Q_OBJECT
public:
    explicit TfrmQueryArea(QWidget *parent = nullptr);
    ~TfrmQueryArea() override;

    static constexpr int ProvinceSlots = 40;
    static constexpr int ProvinceCount = 34;
    static constexpr int HotSpotCount = 34;
    // Buttons a panel may hold; a province with more units gets a scrolling panel instead.
    static constexpr int MaxUnitButtons = 100;
    static constexpr int RowHeight = 25;
    static constexpr int PanelWidth = 250;

    QWidget *Map_Panel = nullptr;
    QLabel *Image1 = nullptr;
    QWidget *County_Mask = nullptr;       // the first hot spot; the others are Label1..Label34
    QList<QWidget *> hotSpots;            // all 34, in stacking order (last one on top)
    QFrame *floatPanel = nullptr;
    QTimer *Tip_Time = nullptr;

    QString provinceName(int index) const;
    int tickCount() const { return m_tickCount; }
    QPoint pointerPosition() const { return {m_pointerX, m_pointerY}; }
    int pointedProvince() const { return m_pointedProvince; }
    // Buttons that exist now (at most MaxUnitButtons, or one page of a scrolling panel).
    int unitButtonCount() const { return int(m_unitButtons.size()); }
    QPushButton *unitButton(int i) const { return m_unitButtons.value(i); }
    // Units listed by the panel last built (more than the buttons when it scrolls).
    int unitCount() const { return int(m_unitNames.size()); }
    // The scroll bar of a panel with more units than buttons; nullptr otherwise.
    QScrollBar *panelScrollBar() const { return m_scroll; }
    // The window's client area, which the panel and the pointer position refer to.
    QWidget *clientArea() const { return m_client; }

    // Count mode, for every map window from now on: each province filled by its number of
    // units, a legend in the picture and a ranking of the provinces beside it.
    static void setCountColouring(bool on);
    static bool countColouring();
    // Units per province (province table order) as last read, the classes drawn from them
    // and the ranking shown; all empty while the mode is off.
    QList<int> provinceCounts() const { return m_counts; }
    QList<mapColouring::CountClass> countClasses() const { return m_classes; }
    QListWidget *countRanking() const { return m_ranking; }
    // Which rendering the picture is drawn from: 1, or 2 on screens of higher density.
    int pictureScale() const { return m_pictureScale; }

public slots:
    void FormResize();
    void Image1MouseMove(QObject *Sender, int X, int Y);
    void County_MaskMouseEnter(QObject *Sender);
    void County_MaskMouseMove(QObject *Sender, int X, int Y);
    void Tip_TimeTimer();
    void UnitButtonClick(QObject *Sender);
    // Reads the counts again and redraws the picture (count mode only).
    void readCounts();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void buildMap();
    void resetHover();
    void destroyUnitButtons();
    QPushButton *makeUnitButton(int row, int width);
    void fillPanel(const QPoint &at);
    void showRowsFrom(int first);
    void applyCountColouring();
    void readCountsQuietly();
    void showPicture();
    void placeRanking();

    QWidget *m_client = nullptr;
    QString m_provinces[ProvinceSlots];
    int m_tickCount = 0;
    int m_pointerX = 0;
    int m_pointerY = 0;
    int m_pointedProvince = 0;
    QList<QPushButton *> m_unitButtons;
    QStringList m_unitNames;
    QList<qint64> m_unitKeys; // the ID of each unit in m_unitNames
    QScrollBar *m_scroll = nullptr;
    bool m_inDetail = false;

    QImage m_pictures[2]; // the picture at 1× and 2×, as the map tool drew them
    QImage m_indexes[2];  // and the province number of each of their pixels
    int m_pictureScale = 0;
    bool m_colouring = false;
    QList<int> m_counts;
    QList<mapColouring::CountClass> m_classes;
    QListWidget *m_ranking = nullptr;
};

extern TfrmQueryArea *frmQueryArea;
