/*
 * Draws a band by handing the page builder and origin to its elements in turn.
 */
#include "platform/report/ReportBand.h"

#include "platform/report/ReportElements.h"

ReportBand::ReportBand(Type type, QObject *parent) : QObject(parent), m_type(type) {}

void ReportBand::render(ReportPageBuilder &out, const QPointF &originMm) const
{
    for (ReportElement *e : m_elements)
        e->render(out, originMm);
}

// One call with true and one with false together cover what render() draws, but grouped, so
// overlapping elements may stack differently.
void ReportBand::renderPart(ReportPageBuilder &out, const QPointF &originMm, bool samePerPage) const
{
    for (ReportElement *e : m_elements) {
        if (e->samePerPage() == samePerPage)
            e->render(out, originMm);
    }
}
