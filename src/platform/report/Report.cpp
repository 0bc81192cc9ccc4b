/*
 * Lays a report out into a ReportDocument by walking the master dataset and, for each of its rows,
 * the sub-detail datasets. Report::run checks the master, readies the bands, narrows the columns
 * to be read and hands over to Layout, which stacks bands downwards and breaks pages. Two guards
 * put the master's row, its notifications and its columns back however the run ends. The new
 * document replaces the old one only after a complete run.
 */
#include "platform/report/Report.h"

#include "platform/db/DataError.h"
#include "platform/db/DataSource.h"
#include "platform/db/Dataset.h"
#include "platform/report/ReportElements.h"
#include "platform/report/ReportPageBuilder.h"
#include "platform/shell/Fonts.h"

#include <QScopeGuard>

namespace {

// Tolerance in millimetres, so that rounding in the summed band heights does not push a band that
// exactly fits onto the next page.
constexpr qreal kEpsilon = 1e-6;

// One pass over the datasets, band by band.
class Layout
{
public:
    // Measuring and packing go on beside the walk, on the page builder's own thread.
    Layout(const Report &r, ReportDocument &doc) : m_r(r), m_out(doc, true)
    {
        const QSizeF paper = r.paperSize();
        // Bands may reach down to here: on paper 297 high with a bottom margin of 10 and a footer
        // of 15, that is 272.
        m_footerTop = paper.height() - r.margins().bottom() - r.pageFooter()->height();
    }

    // The furniture, page header and footer stand at the same place on every page: what
    // of them prints the same everywhere is laid out once and shared.
    void startPage()
    {
        m_out.beginPage();
        m_bandsOnPage = 0;
        const QPointF header(m_r.margins().left(), m_r.margins().top());
        const QPointF footer(m_r.margins().left(), m_footerTop);
        // Still -1 on the first page only; later pages reuse the stored part and lay out just what
        // varies.
        if (m_shared < 0) {
            m_out.beginShared();
            m_r.furniture()->renderPart(m_out, QPointF(0, 0), true);
            m_r.pageHeader()->renderPart(m_out, header, true);
            m_r.pageFooter()->renderPart(m_out, footer, true);
            m_shared = m_out.endShared();
        }
        m_out.useShared(m_shared);
        m_r.furniture()->renderPart(m_out, QPointF(0, 0), false);
        m_r.pageHeader()->renderPart(m_out, header, false);
        m_y = header.y() + m_r.pageHeader()->height();
    }

    void finishPage() { m_r.pageFooter()->renderPart(m_out, QPointF(m_r.margins().left(), m_footerTop), false); }

    void place(const ReportBand &band)
    {
        const bool overflows = m_y + band.height() > m_footerTop + kEpsilon;
        // The first band on a page is placed whatever its height. Otherwise a band taller than the
        // page would never find room, and a forced break on the very first band would leave an
        // empty page in front.
        if (m_bandsOnPage > 0 && (band.forceNewPage() || overflows)) {
            finishPage();
            startPage();
        }
        band.render(m_out, QPointF(m_r.margins().left(), m_y));
        m_y += band.height();
        ++m_bandsOnPage;
    }

    bool run(const Report::Progress &progress)
    {
        Dataset *master = m_r.dataSet();
        const int total = progress ? master->RecordCount() : 0;
        int rows = 0;
        // Started before the walk, so a master without rows still gives one page with header and
        // footer.
        startPage();
        for (master->First(); !master->Eof(); master->Next()) {
            place(*m_r.detail());
            for (ReportBand *sub : m_r.subDetails()) {
                Dataset *ds = sub->dataSet();
                if (!ds)
                    continue;
                // Rewound for each master row; a detail that follows the master already holds the
                // rows belonging to the current one.
                for (ds->First(); !ds->Eof(); ds->Next())
                    place(*sub);
            }
            // Counted before the call, so the callback sees 1 up to total. Returning false
            // abandons the layout with its last page unfinished.
            if (progress && !progress(++rows, total, m_out.pageNumber()))
                return false;
        }
        // place() closes a page only when it opens another, so the last one is closed here.
        finishPage();
        m_out.finish();
        return true;
    }

private:
    const Report &m_r;
    ReportPageBuilder m_out;
    qreal m_footerTop = 0;
    qreal m_y = 0;
    int m_bandsOnPage = 0;
    int m_shared = -1;
};

// While the run walks the master, bound controls hear nothing, unless a detail dataset
// must follow it (detail datasets follow their master through those notifications).
// Afterwards the master is back on the row it was on.
class MasterGuard
{
public:
    MasterGuard(Dataset *master, bool quiet) : m_ds(master), m_row(master->RecNo()), m_quiet(quiet)
    {
        if (m_quiet)
            m_ds->DisableControls();
    }
    ~MasterGuard()
    {
        // An exception leaving a destructor would end the program, so a failed move is dropped.
        // The move comes before EnableControls, while a quiet master's controls are still off.
        try {
            if (m_ds->Active() && m_row >= 0)
                m_ds->MoveTo(m_row);
        } catch (const DataError &) {
        }
        if (m_quiet)
            m_ds->EnableControls();
    }

private:
    Dataset *m_ds;
    int m_row;
    bool m_quiet;
};

void prepareBand(ReportBand *b)
{
    for (ReportElement *e : b->elements())
        e->prepare();
}

} // namespace

Report::Report(QObject *parent)
    : QObject(parent),
      m_furniture(new ReportBand(ReportBand::Type::Furniture, this)),
      m_header(new ReportBand(ReportBand::Type::PageHeader, this)),
      m_detail(new ReportBand(ReportBand::Type::Detail, this)),
      m_footer(new ReportBand(ReportBand::Type::PageFooter, this))
{
}

Report::~Report() = default;

QSizeF Report::paperSize() const
{
    // A4 in millimetres.
    return m_orientation == QPageLayout::Landscape ? QSizeF(297, 210) : QSizeF(210, 297);
}

void Report::setDataSet(Dataset *ds)
{
    m_dataSet = ds;
    m_detail->setDataSet(ds);
}

ReportBand *Report::addSubDetail(Dataset *ds)
{
    auto *b = new ReportBand(ReportBand::Type::SubDetail, this);
    b->setDataSet(ds);
    m_subDetails.append(b);
    return b;
}

// False means only that the progress callback stopped the run; m_document then keeps its earlier
// value. A missing or closed master throws DataError instead.
bool Report::run()
{
    Fonts::installSubstitutions();
    bindDataSets();
    Dataset *master = m_dataSet;
    if (!master)
        throw DataError(QStringLiteral("报表“%1”没有数据集。").arg(objectName()));
    if (!master->Active())
        throw DataError(QStringLiteral("数据集“%1”未打开，无法打印。").arg(master->TableName()));

    // Emitted before the details, elements and columns are looked at, so changes a handler makes
    // to them still count. The master itself is already chosen.
    emit beforePrint();

    // A single detail that follows the master is enough to keep its notifications on for the whole
    // run.
    bool followed = false;
    for (ReportBand *sub : std::as_const(m_subDetails)) {
        Dataset *ds = sub->dataSet();
        if (ds && ds->MasterSource() && ds->MasterSource()->DataSet() == master)
            followed = true;
    }
    MasterGuard guard(master, !followed);

    for (ReportBand *b : {m_furniture, m_header, m_detail, m_footer})
        prepareBand(b);
    for (ReportBand *b : std::as_const(m_subDetails))
        prepareBand(b);

    // The run reads the master's printed fields and the links its details follow, nothing else.
    QList<int> read;
    // An element that reads master fields by other means than ReportDBText needs its column added
    // to this list.
    for (ReportElement *e : m_detail->elements()) {
        if (auto *t = qobject_cast<ReportDBText *>(e))
            read.append(master->FieldIndex(t->fieldName()));
    }
    for (ReportBand *sub : std::as_const(m_subDetails)) {
        Dataset *ds = sub->dataSet();
        if (ds && ds->MasterSource() && ds->MasterSource()->DataSet() == master)
            read.append(master->FieldIndex(ds->MasterFields()));
    }
    master->SetReadColumns(read);
    const QPointer<Dataset> readBy(master);
    // Declared after the MasterGuard and so run before it: the columns are restored first, and the
    // move back to the old row happens without the restriction. The QPointer covers a master
    // deleted during the run.
    const auto allColumns = qScopeGuard([readBy]() {
        if (readBy)
            readBy->SetReadColumns({});
    });

    auto doc = QSharedPointer<ReportDocument>::create();
    doc->title = m_title;
    doc->orientation = m_orientation;
    doc->paperMm = paperSize();
    // The Layout is a temporary, so it and its page builder are gone before the document is
    // published.
    if (!Layout(*this, *doc).run(m_progress))
        return false;
    m_document = doc;
    return true;
}

bool Report::Preview()
{
    if (!run())
        return false;
    // Sent after m_document is set, so a receiver finds the new document.
    emit preview();
    return true;
}
