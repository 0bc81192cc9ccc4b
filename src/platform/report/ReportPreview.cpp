#include "platform/report/ReportPreview.h"

#include "platform/shell/Shell.h"

#include <QDir>
#include <QPainter>
#include <QScrollBar>
#include <QStandardPaths>
#include <QStyle>

#include <cmath>

class ReportPreview::PageView : public QWidget
{
public:
    explicit PageView(ReportPreview *owner) : QWidget(owner), m_owner(owner) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), palette().dark());
        const auto doc = m_owner->document();
        if (!doc)
            return;
        const qreal k = m_owner->pixelsPerMm();
        const QRectF paper(kPadding, kPadding, doc->paperMm.width() * k, doc->paperMm.height() * k);
        p.fillRect(paper, Qt::white);
        p.setPen(Qt::black);
        p.drawRect(paper.adjusted(-0.5, -0.5, 0.5, 0.5));
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.translate(paper.topLeft());
        doc->paintPage(m_owner->pageNumber() - 1, p, k);
    }

private:
    ReportPreview *m_owner;
};

ReportPreview::ReportPreview(QWidget *parent) : QScrollArea(parent), m_view(new PageView(this))
{
    setWidget(m_view);
    setWidgetResizable(false);
    setAlignment(Qt::AlignCenter);
    setBackgroundRole(QPalette::Dark);
    // The page follows the scroll bars while they are dragged.
    horizontalScrollBar()->setTracking(true);
    verticalScrollBar()->setTracking(true);
    relayout();
}

ReportPreview::~ReportPreview() = default;

void ReportPreview::setDocument(const QSharedPointer<const ReportDocument> &doc)
{
    m_doc = doc;
    m_page = 1;
    if (doc) {
        m_printer.setPageSize(QPageSize(QPageSize::A4));
        m_printer.setPageOrientation(doc->orientation);
        m_printer.setFullPage(true);
        m_printer.setCopyCount(1);
        m_printer.setCollateCopies(true);
        m_printer.setPrintRange(QPrinter::AllPages);
        m_printer.setFromTo(0, 0);
        m_printer.setDuplex(QPrinter::DuplexNone);
        m_printer.setPaperSource(QPrinter::Auto);
        m_printer.setDocName(doc->title);
        // A file chosen for the last report's pages is not where this report goes: it
        // would be overwritten without a word. The printer's own default applies again.
        if (!m_printer.outputFileName().isEmpty())
            m_printer.setOutputFileName(QString());
    }
    relayout();
}

void ReportPreview::setPageNumber(int page)
{
    if (!m_doc)
        return;
    const int p = qBound(1, page, qMax(1, pageCount()));
    if (p == m_page)
        return;
    m_page = p;
    m_view->update();
}

qreal ReportPreview::pixelsPerMm() const
{
    return m_zoom / 100.0 * logicalDpiX() / 25.4;
}

void ReportPreview::setZoom(qreal percent)
{
    if (!m_doc || percent <= 0)
        return;
    m_zoom = percent;
    relayout();
}

void ReportPreview::zoomToWidth()
{
    if (!m_doc)
        return;
    // Measured against the whole area, as if no scroll bar were shown, so that a second
    // press finds the same zoom.
    const QSize area = maximumViewportSize();
    const qreal dpmm = logicalDpiX() / 25.4;
    qreal width = area.width() - 2 * kPadding;
    qreal k = width / m_doc->paperMm.width();
    if (m_doc->paperMm.height() * k + 2 * kPadding > area.height()) {
        width -= style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, verticalScrollBar());
        k = width / m_doc->paperMm.width();
    }
    setZoom(k / dpmm * 100);
}

void ReportPreview::zoomToFit()
{
    if (!m_doc)
        return;
    const QSize area = maximumViewportSize();
    const qreal dpmm = logicalDpiX() / 25.4;
    const qreal k = qMin((area.width() - 2 * kPadding) / m_doc->paperMm.width(),
                         (area.height() - 2 * kPadding) / m_doc->paperMm.height());
    setZoom(k / dpmm * 100);
}

void ReportPreview::relayout()
{
    QSizeF paper = m_doc ? m_doc->paperMm : QSizeF(0, 0);
    const qreal k = pixelsPerMm();
    m_view->resize(int(std::ceil(paper.width() * k)) + 2 * kPadding, int(std::ceil(paper.height() * k)) + 2 * kPadding);
    m_view->update();
}

bool ReportPreview::printerSetup()
{
    if (!m_doc)
        return false;
    return Shell::instance().runPrinterDialog(this, m_printer);
}

bool ReportPreview::print()
{
    if (!m_doc)
        return false;
    if (m_printer.outputFormat() == QPrinter::PdfFormat && m_printer.outputFileName().isEmpty()) {
        // No printer on this machine: the pages go to a PDF file in the documents folder.
        const QString dir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        // A fresh account may have no documents folder yet.
        QDir().mkpath(dir);
        const QString name = m_doc->title.isEmpty() ? QStringLiteral("report") : m_doc->title;
        m_printer.setOutputFileName(QDir(dir).filePath(name + QStringLiteral(".pdf")));
    }
    int from = 1;
    int to = pageCount();
    if (m_printer.printRange() == QPrinter::PageRange && m_printer.fromPage() > 0) {
        from = m_printer.fromPage();
        to = qMin(to, m_printer.toPage() > 0 ? m_printer.toPage() : to);
    }
    return printReportPages(*m_doc, m_printer, from, to);
}
