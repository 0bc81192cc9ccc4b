#pragma once

#include "platform/report/ReportDocument.h"

#include <QObject>
#include <QRectF>

class ReportBand;
class ReportPageBuilder;

// Something printed in a band. Boxes are in mm from the band's top-left corner.
class ReportElement : public QObject
{
    Q_OBJECT
public:
    // The element belongs to the band and prints with it.
    explicit ReportElement(ReportBand *band);

    ReportBand *band() const;
    // Once at the start of a run, with the datasets open.
    virtual void prepare() {}
    virtual void render(ReportPageBuilder &out, const QPointF &originMm) = 0;
    // Whether it prints the same wherever it prints (labels and shapes; a label's caption is
    // not changed while a run lays out pages): on the bands at fixed places it is then laid
    // out once per run and shared by every page.
    virtual bool samePerPage() const { return false; }
};

// Text in a box: fixed (a label), the current value of a field (a data field), or the
// page number. Never grows: only the first line that the box wraps it into prints.
class ReportText : public ReportElement
{
    Q_OBJECT
public:
    ReportText(ReportBand *band, const QRectF &boxMm, const ReportFont &font, Qt::Alignment align);

    QRectF box() const { return m_box; }
    ReportFont font() const { return m_font; }
    Qt::Alignment alignment() const { return m_align; }

protected:
    void print(ReportPageBuilder &out, const QPointF &originMm, const QString &text) const;
    void printUtf8(ReportPageBuilder &out, const QPointF &originMm, QByteArrayView utf8) const;

private:
    QRectF m_box;
    ReportFont m_font;
    Qt::Alignment m_align;
};

class ReportLabel : public ReportText
{
    Q_OBJECT
public:
    // A box without width or height takes the text's, from its left and top.
    ReportLabel(ReportBand *band, const QString &caption, const QRectF &boxMm, const ReportFont &font,
                Qt::Alignment align = Qt::AlignLeft | Qt::AlignTop);

    QString Caption() const { return m_caption; }
    void SetCaption(const QString &caption) { m_caption = caption; }

    void render(ReportPageBuilder &out, const QPointF &originMm) override;
    bool samePerPage() const override { return true; }

private:
    QString m_caption;
};

// Prints a column of the band's dataset, current row.
class ReportDBText : public ReportText
{
    Q_OBJECT
public:
    ReportDBText(ReportBand *band, const QString &fieldName, const QRectF &boxMm, const ReportFont &font,
                 Qt::Alignment align = Qt::AlignCenter);

    QString fieldName() const { return m_field; }
    void prepare() override;
    void render(ReportPageBuilder &out, const QPointF &originMm) override;

signals:
    // Raised before the value prints; a handler may change what prints (connect directly).
    void printing(QString &value);

private:
    QString m_field;
    int m_column = -1;
    bool m_heard = false; // a handler listens to printing: the value goes through it
};

// The page's number: one too wide for its box prints in a smaller size, never cut short.
class ReportPageNumber : public ReportText
{
    Q_OBJECT
public:
    using ReportText::ReportText;
    void render(ReportPageBuilder &out, const QPointF &originMm) override;
};

// A thin or heavy line (from one point to another) or rectangle frame.
class ReportShape : public ReportElement
{
    Q_OBJECT
public:
    enum class Kind { Line, Frame };

    ReportShape(ReportBand *band, Kind kind, const QPointF &fromMm, const QPointF &toMm, qreal penMm);

    void render(ReportPageBuilder &out, const QPointF &originMm) override;
    bool samePerPage() const override { return true; }

    Kind kind() const { return m_kind; }
    QPointF from() const { return m_from; }
    QPointF to() const { return m_to; }
    qreal pen() const { return m_pen; }

    static ReportShape *hline(ReportBand *band, qreal y, qreal x1, qreal x2, qreal pen = ReportPen::thin);
    static ReportShape *vline(ReportBand *band, qreal x, qreal y1, qreal y2, qreal pen = ReportPen::thin);
    // A frame whose four lines stand at the given positions.
    static ReportShape *frame(ReportBand *band, qreal left, qreal top, qreal right, qreal bottom,
                              qreal pen = ReportPen::heavy);

private:
    Kind m_kind;
    QPointF m_from;
    QPointF m_to;
    qreal m_pen;
};
