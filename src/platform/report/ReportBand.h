#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

#include "platform/db/DataSource.h" // Dataset.h needs it complete
#include "platform/db/Dataset.h"
class ReportElement;
class ReportPageBuilder;

// A horizontal strip of a report, printed whole: its elements are placed relative to the
// band's top-left corner and printed in the order they were added.
class ReportBand : public QObject
{
    Q_OBJECT
public:
    enum class Type { PageHeader, Detail, SubDetail, PageFooter, Furniture };

    ReportBand(Type type, QObject *parent);

    Type type() const { return m_type; }
    qreal height() const { return m_height; } // mm
    void setHeight(qreal mm) { m_height = mm; }
    // The band begins on a fresh page unless it would be the first band of the page.
    bool forceNewPage() const { return m_forceNewPage; }
    void setForceNewPage(bool on) { m_forceNewPage = on; }
    // The rows a sub-detail band prints once each (for a detail band: the report's dataset).
    Dataset *dataSet() const { return m_dataSet; }
    void setDataSet(Dataset *ds) { m_dataSet = ds; }

    void addElement(ReportElement *e) { m_elements.append(e); }
    const QList<ReportElement *> &elements() const { return m_elements; }

    void render(ReportPageBuilder &out, const QPointF &originMm) const;
    // The elements that print the same on every page (samePerPage), or the others.
    void renderPart(ReportPageBuilder &out, const QPointF &originMm, bool samePerPage) const;

private:
    Type m_type;
    qreal m_height = 0;
    bool m_forceNewPage = false;
    QPointer<Dataset> m_dataSet;
    QList<ReportElement *> m_elements;
};
