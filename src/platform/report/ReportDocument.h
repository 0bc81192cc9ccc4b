#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QPageLayout>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <functional>
#include <future>
#include <memory>
#include <vector>

class QFont;
class QPagedPaintDevice;
class QPrinter;
class QPainter;

// Pages are drawn in units of 1/1200 inch, a PDF's own resolution. Fonts are made with a
// pixel size in those units, so that their metrics do not depend on the device.
constexpr qreal kReportUnitsPerMm = 1200 / 25.4;

// A font as a report asks for it.
struct ReportFont
{
    QString family;
    qreal points = 9;
    bool bold = false;

    bool operator==(const ReportFont &o) const
    {
        return family == o.family && qFuzzyCompare(points, o.points) && bold == o.bold;
    }
    QFont toQFont() const;
};

// Line widths: a heavy line is twice a thin one.
namespace ReportPen {
constexpr qreal thin = 25.4 / 96; // one pixel of a 96 dpi screen
constexpr qreal heavy = 2 * thin;
} // namespace ReportPen

// One thing drawn on a page. All positions in millimetres from the paper's top-left corner.
struct ReportItem
{
    enum class Kind : quint8 { Text, Line, Frame };

    Kind kind = Kind::Text;
    quint8 font = 0;      // Text: index into the document's fonts
    quint16 align = 0;    // Text: the Qt::Alignment of its box
    float pen = 0;        // Line, Frame: width in mm
    QRectF box;           // Text: its box; Line: from topLeft() to bottomRight(); Frame: the rectangle
    QPointF origin;       // Text: start of the baseline of what prints
    QString text;         // Text: what prints, the first line of the value only
};

struct ReportPage
{
    std::vector<ReportItem> items;
};

// The pages of one run, kept compact: texts, lines and frames that stand on every page
// (furniture, captions, ruling) are kept once and shared; each page's own items are packed
// (a place on the page is stored once and named by its number; a text adds only where its
// baseline starts and its characters) and, past 32 MiB, moved to a temporary file, written on
// a worker while the run goes on. Reading a page gives it back whole, shared items first.
class ReportPages
{
public:
    ReportPages();
    ~ReportPages();
    ReportPages(const ReportPages &) = delete;
    ReportPages &operator=(const ReportPages &) = delete;

    size_t size() const { return m_index.size() + (m_open ? 1 : 0); }
    bool empty() const { return size() == 0; }
    // Page `i` (0-based), decoded.
    ReportPage operator[](size_t i) const;
    ReportPage back() const { return (*this)[size() - 1]; }

    class const_iterator
    {
    public:
        const_iterator(const ReportPages *pages, size_t i) : m_pages(pages), m_i(i) {}
        ReportPage operator*() const { return (*m_pages)[m_i]; }
        const_iterator &operator++()
        {
            ++m_i;
            return *this;
        }
        bool operator!=(const const_iterator &o) const { return m_i != o.m_i; }

    private:
        const ReportPages *m_pages;
        size_t m_i;
    };
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

    // Building, for ReportPageBuilder. Items go to the open page, or between beginShared and
    // endShared to a block that any page may then show (useShared, one block a page).
    void beginPage();
    void add(ReportItem &&item);
    // A text, without a string of its own.
    void addText(quint8 font, quint16 align, const QRectF &box, const QPointF &origin, QStringView text);
    void beginShared();
    int endShared();
    void useShared(int block);
    // Packs the open page; reading works before and after.
    void closePage();
    // Waits for the temporary file to hold what was sent to it; throws if it could not.
    void finish();
    // Bytes of packed pages held in memory, and in the temporary file.
    qint64 bytesInMemory() const { return qint64(m_tail.size()); }
    qint64 bytesInFile() const { return m_fileBytes; }
    // Bytes of packed pages a document keeps in memory before it uses a file (32 MiB).
    static void setBytesInMemory(int bytes);

private:
    struct Place;
    struct PlaceIndex;
    int placeOf(const Place &p);
    void pack(ReportItem::Kind kind, quint8 font, quint16 align, float pen, const QRectF &box, const QPointF &origin,
              QStringView text);
    QByteArray packedPage(size_t i) const;
    ReportPage unpack(const QByteArray &bytes, int shared) const;

    struct Packed
    {
        qint64 offset;
        quint32 size;
        int shared; // block shown under the page's own items, -1 for none
    };

    std::vector<Place> m_places;
    std::vector<int> m_pagePlaces; // by position on the page: the place the item there had last
    std::vector<int> m_nextPlace;  // by place: the place of the item that followed it last
    int m_lastPlace = -1;          // the place of the open page's last item
    std::unique_ptr<PlaceIndex> m_placeIndex; // while building
    std::vector<std::vector<ReportItem>> m_shared;
    std::vector<Packed> m_index;
    void waitForWrite() const;

    QByteArray m_tail;                               // packed bytes not (yet) in the file
    QByteArray m_writing;                            // packed bytes being written to the file
    mutable std::future<void> m_written;             // that write
    qint64 m_fileBytes = 0;                          // sent to the file
    std::unique_ptr<QFile> m_file;
    bool m_open = false;
    bool m_inShared = false;
    qsizetype m_openStart = 0; // where the open page begins in m_tail
    int m_openShared = -1;
    size_t m_openCount = 0;
};

// The laid-out pages of one run of a report: what the preview shows and the printer prints.
// Nothing in here reads a dataset.
class ReportDocument
{
public:
    QString title;
    QPageLayout::Orientation orientation = QPageLayout::Portrait;
    QSizeF paperMm{210, 297};
    QList<ReportFont> fonts;
    ReportPages pages;

    int pageCount() const { return int(pages.size()); }
    // Draws page `index` (0-based) with its paper corner at the painter's origin.
    void paintPage(int index, QPainter &p, qreal pixelsPerMm) const;
};

// Paints pages onto any paged device (a printer, a PDF writer), 1:1 from the paper's corner.
// False when painting could not begin. On a printer that cannot make copies itself, its
// copies, collation and page order are followed.
bool printReportPages(const ReportDocument &doc, QPagedPaintDevice &device, int fromPage, int toPage);
// The same for pages (1-based) in the order given; `printed` hears after each page, and
// returning false stops there: a printer's job is then aborted, and the result is false.
bool printReportPages(const ReportDocument &doc, QPagedPaintDevice &device, const QList<int> &pages,
                      const std::function<bool(int printed)> &printed = {});

// The pages (1-based) in the order they go to `printer`: its page ranges within the document
// (every page when it has none), last page first if asked, and, where the printer cannot make
// copies itself, each copy of the whole (collated) or each page repeated (not collated).
QList<int> printSequence(const QPrinter &printer, int pageCount);
