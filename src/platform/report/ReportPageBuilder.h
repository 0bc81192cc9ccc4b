#pragma once

#include "platform/report/ReportDocument.h"

#include <QFontMetricsF>
#include <QList>
#include <QRawFont>

#include <memory>
#include <vector>

// Puts texts, lines and frames on the page being laid out, measuring texts with the same
// fonts the page is later drawn with. In the background, the measuring and packing is done on
// a worker thread of its own while the caller goes on walking its data: the document then
// holds the pages once finish() returns.
class ReportPageBuilder
{
public:
    explicit ReportPageBuilder(ReportDocument &doc, bool inBackground = false);
    ~ReportPageBuilder();
    ReportPageBuilder(const ReportPageBuilder &) = delete;
    ReportPageBuilder &operator=(const ReportPageBuilder &) = delete;

    void beginPage();
    int pageNumber() const { return m_pageCount; }
    // What is put between these two goes to a block of items that pages share: laid out
    // once, shown on every page that uses it.
    void beginShared();
    int endShared();
    void useShared(int block);

    // A text in its box: only the first line of what the box width wraps it into prints. A
    // control character other than a line break prints as a space, on every device alike.
    // A box without width (or height) takes the width (height) of the text, starting at its left (top).
    void text(const QRectF &boxMm, const QString &text, const ReportFont &font, Qt::Alignment align);
    // The same for a text given in UTF-8 (decoded as QString::fromUtf8 decodes).
    void textUtf8(const QRectF &boxMm, QByteArrayView utf8, const ReportFont &font, Qt::Alignment align);
    // A one-line text that must print whole (a page number): where it is wider than its box,
    // it prints in the largest smaller size, in quarter points, that fits it; else as text().
    void wholeText(const QRectF &boxMm, const QString &text, const ReportFont &font, Qt::Alignment align);
    void line(const QPointF &fromMm, const QPointF &toMm, qreal penMm);
    void frame(const QRectF &rectMm, qreal penMm);
    // Everything asked for is on the pages, the last page closed; throws what the worker met.
    void finish();

    // The part of `text` that fits the first line of a box `widthMm` wide, and its width.
    // Not in the background.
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
        QRawFont own; // the face itself, without the fallbacks for what it lacks
        std::vector<quint8> own16; // per UTF-16 unit: does the face itself have it
        qreal ascentMm = 0;
        qreal descentMm = 0;
        std::vector<qreal> advances; // per UTF-16 unit; negative until measured
        std::vector<quint8> direct; // per UTF-16 unit: may it be in a line found directly
    };
    // One thing asked for, kept until the worker does it.
    struct Step
    {
        enum class Kind : quint8 { BeginPage, BeginShared, EndShared, UseShared, Font, Text, WholeText, Line, Frame };
        explicit Step(Kind k) : kind(k) {}
        Kind kind;
        quint8 font = 0;   // Text: the caller's font number (see fontNumber)
        quint16 align = 0; // Text; Font: bold
        int block = 0;     // UseShared
        qreal pen = 0;     // Line, Frame; Font: points
        QRectF box;        // Text, Frame; Line: from topLeft() to bottomRight()
        qsizetype textAt = 0; // Text; Font: family; in the batch's characters
        qsizetype textSize = 0;
    };
    // Steps and the characters of their texts: copied, so that no string made by the caller
    // is freed by the worker.
    struct Batch
    {
        std::vector<Step> steps;
        std::unique_ptr<char16_t[]> chars; // room for `room`, `used` of them in use
        qsizetype used = 0;
        qsizetype room = 0;
        void clear()
        {
            steps.clear();
            used = 0;
        }
        // Room for `n` more characters, at the returned place.
        char16_t *reserve(qsizetype n);
        QStringView viewOf(const Step &step) const { return QStringView(chars.get() + step.textAt, step.textSize); }
        QString textOf(const Step &step) const { return viewOf(step).toString(); }
    };
    struct Worker;

    int faceIndex(const ReportFont &font);
    static qreal width(Face &face, const QString &text);
    // The width of `text` up to its first line break, whose position goes to `length`;
    // negative when that line holds a control character, which prints as a space.
    static qreal firstLineWidth(Face &face, QStringView text, int *length);
    static int wrapDirectly(Face &face, const QString &line, qreal limit);
    // Whether a line `width` units wide may not fit `limit` as Qt's layout sees it.
    static bool mayWrap(Face &face, QStringView line, qreal width, qreal limit);
    QString firstLineIn(Face &face, const QString &text, qreal widthMm, qreal *lineWidthMm);
    void putText(const QRectF &boxMm, QStringView text, int face, Qt::Alignment align);
    void putWholeText(const QRectF &boxMm, const QString &text, int face, Qt::Alignment align);
    void putLine(const QRectF &fromToMm, qreal penMm); // from topLeft() to bottomRight()
    void putFrame(const QRectF &rectMm, qreal penMm);
    void perform(const Batch &batch, const Step &step);
    // A step for the worker; its text, if any, copied into the batch first.
    void queue(Step step, const QString &text = QString());
    void push(const Step &step);
    void handOver();
    int fontNumber(const ReportFont &font);

    qint64 m_direct = 0;

    ReportDocument &m_doc;
    std::vector<Face> m_faces;
    int m_lastFace = -1;
    int m_pageCount = 0;
    int m_sharedCount = 0;

    // In the background: the caller's fonts by number, and what the worker makes of them.
    std::unique_ptr<Worker> m_worker;
    std::vector<ReportFont> m_fonts;
    int m_lastFont = -1;
    std::vector<int> m_faceOfFont; // the worker's
    Batch m_batch;                 // being filled by the caller
};
