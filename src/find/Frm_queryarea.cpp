#include "find/Frm_queryarea.h"

#include "data/Datamodule.h"
#include "edit/OpenUnit.h"
#include "platform/db/Connection.h"
#include "platform/db/DataError.h"
#include "platform/db/Dataset.h"
#include "platform/shell/LongWork.h"

#include <QCoreApplication>
#include <QCursor>
#include <QEnterEvent>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QResizeEvent>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>

TfrmQueryArea *frmQueryArea = nullptr;

namespace {

const char *const kProvinces[TfrmQueryArea::ProvinceCount] = {
    "黑龙江", "吉林", "辽宁", "新疆", "内蒙古", "天津", "北京", "河北", "宁夏", "山西",
    "山东",   "青海", "甘肃", "陕西", "河南",   "江苏", "西藏", "四川", "重庆", "湖北",
    "安徽",   "上海", "湖南", "江西", "浙江",   "贵州", "云南", "广西", "广东", "福建",
    "台湾",   "香港", "澳门", "海南",
};

struct HotSpotDef
{
    const char *name;
    int tag;
    int left, top, width, height;
};

// Over the province names of the picture, in stacking order: a later one lies on top.
const HotSpotDef kHotSpots[TfrmQueryArea::HotSpotCount] = {
    {"County_Mask", 0, 419, 56, 38, 25}, {"Label1", 1, 423, 92, 30, 17},
    {"Label2", 2, 404, 110, 28, 17},     {"Label3", 6, 355, 131, 28, 17},
    {"Label4", 7, 363, 149, 23, 17},     {"Label5", 5, 384, 144, 23, 17},
    {"Label6", 10, 378, 165, 23, 17},    {"Label7", 15, 393, 187, 23, 17},
    {"Label8", 9, 338, 164, 23, 17},     {"Label9", 8, 296, 158, 23, 17},
    {"Label10", 4, 277, 138, 45, 17},    {"Label11", 11, 221, 169, 23, 17},
    {"Label12", 3, 156, 121, 23, 17},    {"Label13", 16, 159, 197, 23, 17},
    {"Label14", 17, 267, 218, 23, 17},   {"Label16", 12, 283, 182, 23, 17},
    {"Label17", 14, 349, 187, 23, 17},   {"Label18", 13, 313, 190, 23, 17},
    {"Label19", 21, 424, 201, 23, 17},   {"Label20", 20, 377, 204, 23, 17},
    {"Label21", 19, 344, 212, 23, 17},   {"Label22", 18, 306, 222, 23, 17},
    {"Label23", 26, 259, 273, 23, 17},   {"Label24", 25, 302, 255, 23, 17},
    {"Label25", 22, 340, 241, 23, 17},   {"Label26", 23, 371, 235, 23, 17},
    {"Label27", 24, 403, 226, 23, 17},   {"Label28", 29, 390, 254, 23, 17},
    {"Label29", 28, 354, 275, 23, 17},   {"Label30", 27, 316, 280, 23, 17},
    {"Label31", 33, 333, 320, 23, 17},   {"Label32", 32, 352, 304, 23, 17},
    {"Label33", 31, 373, 293, 23, 17},   {"Label34", 30, 417, 273, 23, 17},
};

constexpr int kMapWidth = 609;
constexpr int kMapHeight = 505;
constexpr int kPictureWidth = 584;
constexpr int kPictureHeight = 456;

bool s_countColouring = false;

// The renderings the map tool writes, at 1× and 2×.
const QString kPictureFiles[2] = {QStringLiteral(":/map/china.png"), QStringLiteral(":/map/china@2x.png")};
const QString kIndexFiles[2] = {QStringLiteral(":/map/china-index.png"),
                                QStringLiteral(":/map/china-index@2x.png")};

// The rendering for a screen: any density above the plain one is drawn from the 2× picture,
// which scales down more cleanly than the 1× one scales up.
int pictureScaleFor(qreal devicePixelRatio)
{
    return devicePixelRatio > 1.0 ? 2 : 1;
}

// A unit's name shown as it is: '&' would otherwise mark an accelerator.
void setUnitCaption(QPushButton *b, const QString &name)
{
    b->setProperty("unitName", name);
    b->setText(QString(name).replace(QLatin1Char('&'), QStringLiteral("&&")));
}

void fill(QWidget *w, const QColor &colour)
{
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, colour);
    w->setPalette(pal);
    w->setAutoFillBackground(true);
}

} // namespace

TfrmQueryArea::TfrmQueryArea(QWidget *parent) : MdiChild(parent)
{
    setObjectName(QStringLiteral("frmQueryArea"));
    setWindowTitle(QStringLiteral("地图查询"));
    for (int i = 0; i < ProvinceCount; ++i)
        m_provinces[i] = QString::fromUtf8(kProvinces[i]);
    buildMap();
    resize(640, 560);
}

TfrmQueryArea::~TfrmQueryArea()
{
    Tip_Time->stop();
    if (frmQueryArea == this)
        frmQueryArea = nullptr;
}

void TfrmQueryArea::buildMap()
{
    m_client = new QWidget(this);
    m_client->setObjectName(QStringLiteral("clientArea"));
    fill(m_client, Qt::white);
    setWidget(m_client);

    Map_Panel = new QWidget(m_client);
    Map_Panel->setObjectName(QStringLiteral("Map_Panel"));
    Map_Panel->setGeometry(0, 0, kMapWidth, kMapHeight);
    fill(Map_Panel, Qt::white);

    Image1 = new QLabel(Map_Panel);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(9, 9, kPictureWidth, kPictureHeight);
    Image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    showPicture();
    Image1->setMouseTracking(true);
    Image1->installEventFilter(this);

    // Created in table order, so that each lies above the ones before it.
    for (const HotSpotDef &def : kHotSpots) {
        auto *spot = new QWidget(Map_Panel);
        spot->setObjectName(QString::fromLatin1(def.name));
        spot->setProperty("tag", def.tag);
        spot->setGeometry(def.left, def.top, def.width, def.height);
        spot->setMouseTracking(true);
        spot->installEventFilter(this);
        hotSpots.append(spot);
    }
    County_Mask = hotSpots.constFirst();

    // The count mode's ranking, beside the map; made before floatPanel, which covers it.
    m_ranking = new QListWidget(m_client);
    m_ranking->setObjectName(QStringLiteral("countRanking"));
    m_ranking->setFrameShape(QFrame::NoFrame);
    m_ranking->setSelectionMode(QAbstractItemView::NoSelection);
    m_ranking->setFocusPolicy(Qt::NoFocus);
    m_ranking->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_ranking->hide();

    floatPanel = new QFrame(m_client);
    floatPanel->setObjectName(QStringLiteral("floatPanel"));
    floatPanel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    floatPanel->setLineWidth(1);
    fill(floatPanel, QColor(192, 220, 192));
    floatPanel->resize(PanelWidth, RowHeight);
    floatPanel->installEventFilter(this);
    floatPanel->hide();
    floatPanel->raise();

    Tip_Time = new QTimer(this);
    Tip_Time->setObjectName(QStringLiteral("Tip_Time"));
    Tip_Time->setInterval(250);
    connect(Tip_Time, &QTimer::timeout, this, &TfrmQueryArea::Tip_TimeTimer);

    // Whenever the unit list's rows are read anew, so are the counts.
    if (DataMod && DataMod->Tab1)
        connect(DataMod->Tab1, &Dataset::dataSetChanged, this, &TfrmQueryArea::readCountsQuietly);
    if (s_countColouring) {
        m_colouring = true;
        readCountsQuietly();
    }
}

void TfrmQueryArea::readCountsQuietly()
{
    // Only rows read anew count: the list closing (before a backup, say) reads nothing.
    if (!m_colouring || !DataMod || !DataMod->ADOCn->Connected() || !DataMod->Tab1->Active())
        return;
    // Behind another command's back: a failure here must not break that command; the
    // counts stay as last read.
    try {
        readCounts();
    } catch (const DataError &) {
    }
}

void TfrmQueryArea::setCountColouring(bool on)
{
    s_countColouring = on;
    if (frmQueryArea)
        frmQueryArea->applyCountColouring();
}

bool TfrmQueryArea::countColouring()
{
    return s_countColouring;
}

void TfrmQueryArea::applyCountColouring()
{
    if (m_colouring == s_countColouring)
        return;
    m_colouring = s_countColouring;
    if (m_colouring) {
        // A grouped count over every unit: on a large file, long enough for the wait cursor.
        LongWork work(QStringLiteral("正在统计各省单位数……"));
        readCounts();
        return;
    }
    m_counts.clear();
    m_classes.clear();
    m_ranking->clear();
    m_ranking->hide();
    showPicture();
}

void TfrmQueryArea::readCounts()
{
    if (!m_colouring || !DataMod)
        return;
    QStringList names;
    for (int i = 0; i < ProvinceCount; ++i)
        names.append(m_provinces[i]);
    m_counts = mapColouring::readCounts(DataMod->tmpQuery, names);
    m_classes = mapColouring::countClasses(m_counts);
    m_ranking->clear();
    m_ranking->addItems(mapColouring::ranking(names, m_counts));
    m_ranking->show();
    placeRanking();
    showPicture();
}

void TfrmQueryArea::showPicture()
{
    const int scale = pictureScaleFor(devicePixelRatioF());
    const int at = scale - 1;
    if (m_pictures[at].isNull()) {
        m_pictures[at].load(kPictureFiles[at]);
        m_indexes[at].load(kIndexFiles[at]);
    }
    if (m_pictures[at].isNull()) {
        QPixmap blank(kPictureWidth, kPictureHeight);
        blank.fill(Qt::white);
        Image1->setPixmap(blank);
        m_pictureScale = 1;
        return;
    }
    m_pictureScale = scale;
    QImage picture = m_pictures[at];
    if (m_colouring) {
        QList<QRgb> fills; // per hot spot, as the index numbers them
        for (const HotSpotDef &def : kHotSpots) {
            const int c = mapColouring::classOf(m_classes, m_counts.value(def.tag));
            fills.append(c < 0 ? qRgb(255, 255, 255) : m_classes.at(c).colour.rgb());
        }
        picture = mapColouring::recolour(picture, m_indexes[at], fills);
        const bool anyEmpty = std::any_of(m_counts.cbegin(), m_counts.cend(), [](int c) { return c <= 0; });
        mapColouring::drawLegend(&picture, scale, m_classes, anyEmpty);
    }
    QPixmap pixmap = QPixmap::fromImage(picture);
    pixmap.setDevicePixelRatio(scale);
    Image1->setPixmap(pixmap);
}

void TfrmQueryArea::placeRanking()
{
    if (!m_ranking->isVisible())
        return;
    // Right of the map where there is room, else left of it, else against the right edge.
    const int gap = 8;
    const int width = std::max(120, m_ranking->sizeHintForColumn(0) + 2 * m_ranking->frameWidth() + 8);
    const int rows = std::max(1, int(m_ranking->count()));
    const int rowHeight = std::max(1, m_ranking->sizeHintForRow(0));
    const int top = Map_Panel->y() + 9;
    const int height = std::max(rowHeight, std::min(rowHeight * rows + 4, m_client->height() - top));
    int x = Map_Panel->geometry().right() + 1 + gap;
    if (x + width > m_client->width())
        x = Map_Panel->x() - gap - width >= 0 ? Map_Panel->x() - gap - width
                                               : std::max(0, m_client->width() - width);
    m_ranking->setGeometry(x, top, width, height);
}

void TfrmQueryArea::showEvent(QShowEvent *event)
{
    MdiChild::showEvent(event);
    if (m_pictureScale != pictureScaleFor(devicePixelRatioF()))
        showPicture();
}

void TfrmQueryArea::changeEvent(QEvent *event)
{
    MdiChild::changeEvent(event);
#if QT_VERSION >= QT_VERSION_CHECK(6, 6, 0)
    if (event->type() == QEvent::DevicePixelRatioChange)
        showPicture();
#endif
}

QString TfrmQueryArea::provinceName(int index) const
{
    return (index >= 0 && index < ProvinceSlots) ? m_provinces[index] : QString();
}

bool TfrmQueryArea::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    auto *w = qobject_cast<QWidget *>(watched);
    if (type == QEvent::MouseMove) {
        const QPoint p = static_cast<QMouseEvent *>(event)->position().toPoint();
        if (w == Image1)
            Image1MouseMove(watched, p.x(), p.y());
        else if (hotSpots.contains(w))
            County_MaskMouseMove(watched, p.x(), p.y());
    } else if (type == QEvent::Enter) {
        if (hotSpots.contains(w)) {
            // A window shown or a panel hidden under a resting pointer brings the entry with no
            // move at all: where it came in counts as a move, or the panel would list the
            // province and the corner last recorded.
            const auto *enter = dynamic_cast<QEnterEvent *>(event);
            const QPoint p = enter ? enter->position().toPoint() : w->mapFromGlobal(QCursor::pos());
            County_MaskMouseMove(watched, p.x(), p.y());
            County_MaskMouseEnter(watched);
        }
    } else if (type == QEvent::Wheel && m_scroll
               && (w == floatPanel || m_unitButtons.contains(qobject_cast<QPushButton *>(watched)))) {
        // The wheel over the buttons scrolls the list, as it would over the bar.
        QCoreApplication::sendEvent(m_scroll, event);
        return true;
    }
    return MdiChild::eventFilter(watched, event);
}

void TfrmQueryArea::resizeEvent(QResizeEvent *event)
{
    MdiChild::resizeEvent(event);
    FormResize();
}

void TfrmQueryArea::FormResize()
{
    if (!Map_Panel)
        return;
    // The whole window, frame included, as the map has always been centred.
    if (Map_Panel->width() < width())
        Map_Panel->move((width() - Map_Panel->width()) / 2, Map_Panel->y());
    if (Map_Panel->height() < height())
        Map_Panel->move(Map_Panel->x(), (height() - Map_Panel->height()) / 2);
    placeRanking();
}

void TfrmQueryArea::resetHover()
{
    m_tickCount = 0;
    Tip_Time->stop();
    floatPanel->hide();
}

void TfrmQueryArea::Image1MouseMove(QObject *, int, int)
{
    resetHover();
}

void TfrmQueryArea::County_MaskMouseEnter(QObject *)
{
    // Already running (straight from one hot spot into another): the count goes on.
    if (!Tip_Time->isActive())
        Tip_Time->start();
}

void TfrmQueryArea::County_MaskMouseMove(QObject *Sender, int X, int Y)
{
    auto *spot = qobject_cast<QWidget *>(Sender);
    if (!spot)
        return;
    m_pointerX = Map_Panel->x() + spot->x() + X;
    m_pointerY = Map_Panel->y() + spot->y() + Y;
    m_pointedProvince = spot->property("tag").toInt();
}

void TfrmQueryArea::destroyUnitButtons()
{
    // Never runs inside a button's own click: ticks are ignored while a unit is open.
    qDeleteAll(m_unitButtons);
    m_unitButtons.clear();
    delete m_scroll;
    m_scroll = nullptr;
    m_unitNames.clear();
    m_unitKeys.clear();
}

QPushButton *TfrmQueryArea::makeUnitButton(int row, int width)
{
    auto *b = new QPushButton(floatPanel);
    b->setFlat(true);
    b->setAutoFillBackground(false);
    b->setFocusPolicy(Qt::NoFocus);
    b->setGeometry(0, RowHeight * row, width, RowHeight);
    QPalette pal = b->palette();
    pal.setColor(QPalette::ButtonText, QColor(0, 0, 255));
    b->setPalette(pal);
    b->installEventFilter(this);
    connect(b, &QPushButton::clicked, this, [this, b]() { UnitButtonClick(b); });
    m_unitButtons.append(b);
    return b;
}

void TfrmQueryArea::showRowsFrom(int first)
{
    for (int i = 0; i < m_unitButtons.size(); ++i) {
        setUnitCaption(m_unitButtons.at(i), m_unitNames.value(first + i));
        m_unitButtons.at(i)->setProperty("unitRow", first + i);
    }
}

void TfrmQueryArea::fillPanel(const QPoint &at)
{
    const int n = int(m_unitNames.size());
    // A panel that would run past the bottom of the window would hide the units below the
    // edge: it takes the kept-inside form too.
    if (n <= MaxUnitButtons && at.y() + RowHeight * n <= m_client->height()) {
        floatPanel->resize(PanelWidth, RowHeight * n);
        for (int i = 0; i < n; ++i) {
            QPushButton *b = makeUnitButton(i, PanelWidth);
            setUnitCaption(b, m_unitNames.at(i));
            b->setProperty("unitRow", i);
            b->show();
        }
        floatPanel->move(at);
    } else {
        // Kept inside the window: a panel no taller than the window shows one page of the
        // units at a time through a fixed set of buttons, and a scroll bar, when they do not
        // all fit, moves the page.
        const int rows = std::clamp(std::min(n, m_client->height() / RowHeight), 1, MaxUnitButtons);
        const int height = RowHeight * rows;
        int barWidth = 0;
        if (n > rows) {
            m_scroll = new QScrollBar(Qt::Vertical, floatPanel);
            m_scroll->setObjectName(QStringLiteral("floatPanelScroll"));
            barWidth = m_scroll->sizeHint().width();
            m_scroll->setGeometry(PanelWidth - barWidth, 0, barWidth, height);
            m_scroll->setRange(0, n - rows);
            m_scroll->setPageStep(rows);
            m_scroll->setSingleStep(1);
            connect(m_scroll, &QScrollBar::valueChanged, this, &TfrmQueryArea::showRowsFrom);
            m_scroll->show();
        }
        floatPanel->resize(PanelWidth, height);
        for (int i = 0; i < rows; ++i)
            makeUnitButton(i, PanelWidth - barWidth)->show();
        showRowsFrom(0);
        const int x = std::max(0, std::min(at.x(), m_client->width() - PanelWidth));
        const int y = std::max(0, std::min(at.y(), m_client->height() - height));
        floatPanel->move(x, y);
    }
    floatPanel->raise();
    floatPanel->show();
}

void TfrmQueryArea::Tip_TimeTimer()
{
    if (m_inDetail)
        return;
    if (++m_tickCount <= 3)
        return;
    m_tickCount = 0;
    Tip_Time->stop();
    destroyUnitButtons();

    Dataset *q = DataMod->tmpQuery;
    q->Close();
    q->SQLClear();
    q->ClearParameters();
    // The name comes from the fixed province table, never from the user: pasted as it is.
    // With its ID, so the button opens this very unit even where two share its name.
    q->SQLAdd(QStringLiteral("select ID, 单位名称 from 单位信息 where 省市='") + provinceName(m_pointedProvince)
              + QStringLiteral("';"));
    q->Open();
    if (q->RecordCount() > 0) {
        m_unitNames.reserve(q->RecordCount());
        m_unitKeys.reserve(q->RecordCount());
        const Field name = q->FieldByName(QStringLiteral("单位名称"));
        const Field id = q->FieldByName(QStringLiteral("ID"));
        for (q->First(); !q->Eof(); q->Next()) {
            m_unitNames.append(name.AsString());
            m_unitKeys.append(id.AsString().toLongLong());
        }
        fillPanel(QPoint(m_pointerX, m_pointerY));
    }
    q->Close();
}

void TfrmQueryArea::UnitButtonClick(QObject *Sender)
{
    auto *b = qobject_cast<QPushButton *>(Sender);
    if (!b)
        return;
    const QString name = b->property("unitName").toString();
    const int row = b->property("unitRow").toInt();
    std::optional<qint64> key;
    if (row >= 0 && row < m_unitKeys.size() && m_unitNames.at(row) == name)
        key = m_unitKeys.at(row);
    // The hover timer stays off while the unit is open: a tick then would rebuild the panel
    // and delete the very button whose click is still being handled.
    m_tickCount = 0;
    Tip_Time->stop();
    m_inDetail = true;
    bool changed = false;
    {
        auto leaveDetail = qScopeGuard([this] {
            m_inDetail = false;
            resetHover();
        });
        changed = openUnitDetail(name, key);
    }
    // The dialog wrote through Tab2: without reading Tab1 again the list would show the old
    // values, and a double-click there would look for a name that is gone.
    if (changed && DataMod->Tab1->Active())
        DataMod->Tab1->Refresh();
}
