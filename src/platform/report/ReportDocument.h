#pragma once

#include <QList>
#include <QPageLayout>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <functional>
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

// The laid-out pages of one run of a report: what the preview shows and the printer prints.
// Nothing in here reads a dataset.
class ReportDocument
{
public:
    QString title;
    QPageLayout::Orientation orientation = QPageLayout::Portrait;
    QSizeF paperMm{210, 297};
    QList<ReportFont> fonts;
    std::vector<ReportPage> pages;

    int pageCount() const { return int(pages.size()); }
    // Draws page `index` (0-based) with its paper corner at the painter's origin.
    void paintPage(int index, QPainter &p, qreal pixelsPerMm) const;
};

// Paints pages onto any paged device (a printer, a PDF writer), 1:1 from the paper's corner.
// False when painting could not begin. On a printer that cannot make copies itself, its
// copies, collation and page order are followed.
bool printReportPages(const ReportDocument &doc, QPagedPaintDevice &device, int fromPage, int toPage);
// The same for pages (1-based) in the order given; `printed` hears after each page.
bool printReportPages(const ReportDocument &doc, QPagedPaintDevice &device, const QList<int> &pages,
                      const std::function<void(int printed)> &printed = {});

// The pages (1-based) in the order they go to `printer`: its page ranges within the document
// (every page when it has none), last page first if asked, and, where the printer cannot make
// copies itself, each copy of the whole (collated) or each page repeated (not collated).
QList<int> printSequence(const QPrinter &printer, int pageCount);
