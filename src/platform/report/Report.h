#pragma once

#include "platform/report/ReportBand.h"
#include "platform/report/ReportDocument.h"

#include <QList>
#include <QMarginsF>
#include <QObject>
#include <QPageLayout>
#include <QPointer>
#include <QSharedPointer>

#include <functional>

#include "platform/db/DataSource.h" // Dataset.h needs it complete
#include "platform/db/Dataset.h"

// A banded report on A4 paper, in millimetres. A run lays out every page from the
// datasets as they stand:
//  * page furniture at fixed paper positions and the page header on every page;
//  * one detail band per row of the report's dataset, after each its sub-detail bands,
//    one per row of their own datasets (detail datasets follow the master as it moves);
//  * a band that does not fit above the page footer begins a new page;
//  * the page footer at the foot of every page.
// The pages are kept until the next run; there is always at least one.
class Report : public QObject
{
    Q_OBJECT
public:
    explicit Report(QObject *parent = nullptr);
    ~Report() override;

    void setOrientation(QPageLayout::Orientation o) { m_orientation = o; }
    QPageLayout::Orientation orientation() const { return m_orientation; }
    QSizeF paperSize() const; // mm, A4 in the orientation
    void setMargins(const QMarginsF &mm) { m_margins = mm; }
    QMarginsF margins() const { return m_margins; }
    // What a printed document is called (the printer's job name, a PDF's title).
    void setTitle(const QString &title) { m_title = title; }
    QString title() const { return m_title; }

    void setDataSet(Dataset *ds);
    Dataset *dataSet() const { return m_dataSet; }

    ReportBand *furniture() const { return m_furniture; } // drawn from the paper's corner
    ReportBand *pageHeader() const { return m_header; }
    ReportBand *detail() const { return m_detail; }
    ReportBand *pageFooter() const { return m_footer; }
    ReportBand *addSubDetail(Dataset *ds);
    const QList<ReportBand *> &subDetails() const { return m_subDetails; }

    // Hears after each row of the report's dataset: rows done, rows in all, pages so far.
    // Returning false stops the run.
    using Progress = std::function<bool(int rows, int total, int pages)>;
    void setProgress(Progress progress) { m_progress = std::move(progress); }

    // Lays out the pages; false when the progress stopped it. Errors of the datasets
    // propagate. Either way short of the end, the previous pages stay.
    bool run();
    // Runs, then raises preview() for whoever shows the pages; false when stopped.
    bool Preview();

    QSharedPointer<const ReportDocument> document() const { return m_document; }
    int pageCount() const { return m_document ? m_document->pageCount() : 0; }

signals:
    void beforePrint();
    void preview();

protected:
    // First thing of a run: a report that reads shared datasets finds them here.
    virtual void bindDataSets() {}

private:
    QPageLayout::Orientation m_orientation = QPageLayout::Portrait;
    QMarginsF m_margins{10, 10, 10, 10};
    QString m_title;
    QPointer<Dataset> m_dataSet;
    ReportBand *m_furniture;
    ReportBand *m_header;
    ReportBand *m_detail;
    ReportBand *m_footer;
    QList<ReportBand *> m_subDetails;
    QSharedPointer<const ReportDocument> m_document;
    Progress m_progress;
};
