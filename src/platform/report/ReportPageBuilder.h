#pragma once

#include "platform/report/ReportDocument.h"

#include <QFontMetricsF>
#include <QList>

#include <memory>
#include <vector>

// Puts texts, lines and frames on the page being laid out, measuring texts with the same
// fonts the page is later drawn with.
class ReportPageBuilder
{
public:
    explicit ReportPageBuilder(ReportDocument &doc);
    ~ReportPageBuilder();

    void beginPage();
    int pageNumber() const { return m_doc.pageCount(); }
    // What is put between these two goes to a block of items that pages share: laid out
    // once, shown on every page that uses it.
    void beginShared() { m_doc.pages.beginShared(); }
    int endShared() { return m_doc.pages.endShared(); }
    void useShared(int block) { m_doc.pages.useShared(block); }

    // A text in its box: only the first line of what the box width wraps it into prints.
    // A box without width (or height) takes the width (height) of the text, starting at its left (top).
    void text(const QRectF &boxMm, const QString &text, const ReportFont &font, Qt::Alignment align);
    void line(const QPointF &fromMm, const QPointF &toMm, qreal penMm);
    void frame(const QRectF &rectMm, qreal penMm);

    // The part of `text` that fits the first line of a box `widthMm` wide, and its width.
    QString firstLine(const QString &text, const ReportFont &font, qreal widthMm, qreal *lineWidthMm = nullptr);
    // How many wrapped first lines were found from the measured characters alone, without
    // laying the text out.
    qint64 linesFoundDirectly() const { return m_direct; }

private:
    struct Face
    {
        ReportFont wanted;
        QFont font;
        std::unique_ptr<QFontMetricsF> metrics;
        qreal ascentMm = 0;
        qreal descentMm = 0;
        std::vector<qreal> advances; // per UTF-16 unit; negative until measured
        std::vector<quint8> direct; // per UTF-16 unit: may it be in a line found directly
    };
    int faceIndex(const ReportFont &font);
    static qreal width(Face &face, const QString &text);
    // The width of `text` up to its first line break, whose position goes to `length`.
    static qreal firstLineWidth(Face &face, const QString &text, int *length);
    static int wrapDirectly(Face &face, const QString &line, qreal limit);
    QString firstLineIn(Face &face, const QString &text, qreal widthMm, qreal *lineWidthMm);

    qint64 m_direct = 0;

    ReportDocument &m_doc;
    std::vector<Face> m_faces;
    int m_lastFace = -1;
};
