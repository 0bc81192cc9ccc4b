/*
 * Turns the elements of a report band into drawing calls on a page builder. Each element holds its
 * position in millimetres relative to the band, and render() shifts it by the band's origin on the
 * page, so one element can print at many places. Texts end in print() or printUtf8(), shapes in a
 * line or a frame. A database text needs prepare() before render(): it looks up the column and the
 * listeners once, and render() relies on both for each row.
 */
#include "platform/report/ReportElements.h"

#include "platform/db/DataError.h"
#include "platform/db/Dataset.h"
#include "platform/report/ReportBand.h"
#include "platform/report/ReportPageBuilder.h"

#include <QMetaMethod>

ReportElement::ReportElement(ReportBand *band) : QObject(band)
{
    // The band lists its elements in order of construction, which is also their print order: what
    // is created later is drawn over what came before.
    band->addElement(this);
}

ReportBand *ReportElement::band() const
{
    // The cast is unchecked and holds because the constructor takes only a band as parent; an
    // element must not be given a parent of another type.
    return static_cast<ReportBand *>(parent());
}

// ---- texts ----------------------------------------------------------------

ReportText::ReportText(ReportBand *band, const QRectF &boxMm, const ReportFont &font, Qt::Alignment align)
    : ReportElement(band), m_box(boxMm), m_font(font), m_align(align)
{
}

void ReportText::print(ReportPageBuilder &out, const QPointF &originMm, const QString &text) const
{
    out.text(m_box.translated(originMm), text, m_font, m_align);
}

void ReportText::printUtf8(ReportPageBuilder &out, const QPointF &originMm, QByteArrayView utf8) const
{
    out.textUtf8(m_box.translated(originMm), utf8, m_font, m_align);
}

ReportLabel::ReportLabel(ReportBand *band, const QString &caption, const QRectF &boxMm, const ReportFont &font,
                         Qt::Alignment align)
    : ReportText(band, boxMm, font, align), m_caption(caption)
{
}

void ReportLabel::render(ReportPageBuilder &out, const QPointF &originMm)
{
    print(out, originMm, m_caption);
}

ReportDBText::ReportDBText(ReportBand *band, const QString &fieldName, const QRectF &boxMm, const ReportFont &font,
                           Qt::Alignment align)
    : ReportText(band, boxMm, font, align), m_field(fieldName)
{
}

void ReportDBText::prepare()
{
    // Cleared first, so that after an early return render() prints an empty text instead of using
    // a column number from an earlier run.
    m_column = -1;
    Dataset *ds = band()->dataSet();
    if (!ds || !ds->Active())
        return; // the run fails on moving through it
    m_column = ds->FieldIndex(m_field);
    if (m_column < 0)
        throw DataError(QStringLiteral("找不到字段“%1”。").arg(m_field));
    // Asked once per run, not per row: a slot connected after this may go unheard, since render()
    // then prefers the stored bytes.
    m_heard = isSignalConnected(QMetaMethod::fromSignal(&ReportDBText::printing));
}

void ReportDBText::render(ReportPageBuilder &out, const QPointF &originMm)
{
    Dataset *ds = band()->dataSet();
    // Nobody to change the value: its stored bytes go to the page as they are, without a
    // string made for them.
    QByteArrayView stored;
    if (!m_heard && ds && m_column >= 0 && ds->CurrentStoredBytes(m_column, &stored)) {
        printUtf8(out, originMm, stored);
        return;
    }
    QString value = (ds && m_column >= 0) ? Field(ds, m_column).AsString() : QString();
    emit printing(value);
    print(out, originMm, value);
}

void ReportPageNumber::render(ReportPageBuilder &out, const QPointF &originMm)
{
    // The right number, whatever its length: a number wider than the box prints smaller.
    out.wholeText(box().translated(originMm), QString::number(out.pageNumber()), font(), alignment());
}

// ---- shapes ---------------------------------------------------------------

ReportShape::ReportShape(ReportBand *band, Kind kind, const QPointF &fromMm, const QPointF &toMm, qreal penMm)
    : ReportElement(band), m_kind(kind), m_from(fromMm), m_to(toMm), m_pen(penMm)
{
}

void ReportShape::render(ReportPageBuilder &out, const QPointF &originMm)
{
    // With the band at (10, 40), a line from (0, 5) to (190, 5) is drawn from (10, 45) to (200,
    // 45).
    if (m_kind == Kind::Line)
        out.line(m_from + originMm, m_to + originMm, m_pen);
    else
        out.frame(QRectF(m_from + originMm, m_to + originMm), m_pen);
}

ReportShape *ReportShape::hline(ReportBand *band, qreal y, qreal x1, qreal x2, qreal pen)
{
    return new ReportShape(band, Kind::Line, {x1, y}, {x2, y}, pen);
}

ReportShape *ReportShape::vline(ReportBand *band, qreal x, qreal y1, qreal y2, qreal pen)
{
    return new ReportShape(band, Kind::Line, {x, y1}, {x, y2}, pen);
}

ReportShape *ReportShape::frame(ReportBand *band, qreal left, qreal top, qreal right, qreal bottom, qreal pen)
{
    return new ReportShape(band, Kind::Frame, {left, top}, {right, bottom}, pen);
}
