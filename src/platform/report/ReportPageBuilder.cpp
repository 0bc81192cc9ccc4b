#include "platform/report/ReportPageBuilder.h"

#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace {
constexpr qreal kUnitsPerMm = kReportUnitsPerMm;

// A value's first line ends at its first line break.
bool isLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    return u == u'\n' || u == u'\r' || u == QChar::LineSeparator || u == QChar::ParagraphSeparator;
}

int lineEnd(const QString &text, int from)
{
    for (int i = from; i < text.size(); ++i) {
        if (isLineBreak(text.at(i)))
            return i;
    }
    return int(text.size());
}

// Characters that shape one by one, as wide as their own advance: Chinese, Latin, digits
// and punctuation. Any other text is measured whole.
bool plain(QChar c)
{
    if (c.isSurrogate() || c.isMark() || c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
        return false;
    const QChar::Script s = c.script();
    return s == QChar::Script_Common || s == QChar::Script_Han || s == QChar::Script_Latin;
}
// Chinese prose: ideographs and full-width punctuation. Whether a line may break between two
// of them depends on those two alone, so the first line of a long text is the first line of
// its beginning, as long as that beginning is wider than the line.
bool isProse(char16_t c)
{
    return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3000 && c <= 0x303F) || (c >= 0xFF01 && c <= 0xFF5E);
}

// Qt's text layout keeps widths in 1/64 of a unit, cut towards zero.
qint64 toFixed(qreal v)
{
    return qint64(v * 64);
}

// Whether a character may be in a line found without Qt's layout (see wrapDirectly).
constexpr quint8 kUnknown = 0, kAlone = 1, kNotAlone = 2;

// Characters either side of the edge of a line that the line-break rules are read over.
constexpr int kBreakContext = 8;

} // namespace

ReportPageBuilder::ReportPageBuilder(ReportDocument &doc) : m_doc(doc) {}

ReportPageBuilder::~ReportPageBuilder()
{
    m_doc.pages.closePage();
}

void ReportPageBuilder::beginPage()
{
    m_doc.pages.beginPage();
}

int ReportPageBuilder::faceIndex(const ReportFont &font)
{
    if (m_lastFace >= 0 && m_faces[size_t(m_lastFace)].wanted == font)
        return m_lastFace;
    for (size_t i = 0; i < m_faces.size(); ++i) {
        if (m_faces[i].wanted == font)
            return m_lastFace = int(i);
    }
    Face f;
    f.wanted = font;
    f.font = font.toQFont();
    f.metrics = std::make_unique<QFontMetricsF>(f.font);
    f.advances.assign(0x10000, -1);
    f.direct.assign(0x10000, kUnknown);
    f.ascentMm = f.metrics->ascent() / kUnitsPerMm;
    f.descentMm = f.metrics->descent() / kUnitsPerMm;
    m_faces.push_back(std::move(f));
    m_doc.fonts.append(font);
    return m_lastFace = int(m_faces.size()) - 1;
}

qreal ReportPageBuilder::firstLineWidth(Face &face, const QString &text, int *length)
{
    qreal w = 0;
    const int n = int(text.size());
    for (int i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (isLineBreak(c)) {
            *length = i;
            return w;
        }
        qreal &a = face.advances[c.unicode()];
        if (a < 0) {
            if (!plain(c)) {
                *length = lineEnd(text, i);
                return face.metrics->horizontalAdvance(text.left(*length));
            }
            a = face.metrics->horizontalAdvance(c);
        }
        w += a;
    }
    *length = n;
    return w;
}

qreal ReportPageBuilder::width(Face &face, const QString &text)
{
    qreal w = 0;
    for (QChar c : text) {
        qreal &a = face.advances[c.unicode()];
        if (a < 0) {
            if (!plain(c))
                return face.metrics->horizontalAdvance(text);
            a = face.metrics->horizontalAdvance(c);
        }
        w += a;
    }
    return w;
}

// The length of the first line that Qt's layout (wrapping at word boundaries, else anywhere)
// gives `line` in `limit` units, found from the measured advances the way that layout finds
// it. Words go in while they fit and the first goes in whatever its width, so the line ends
// at the last break opportunity (Qt's own line-break rules) within the characters that fit;
// a first word wider than the line is laid out again breaking between any two characters.
// -1 where the layout could decide otherwise: a character that does not shape on its own, a
// blank, a width not in whole 1/64 units, or a character whose ink passes its advance
// anywhere in the line (the layout then counts the ink of a glyph it picks by position,
// which can be another character's across script runs).
int ReportPageBuilder::wrapDirectly(Face &face, const QString &line, qreal limit)
{
    const qint64 edge = toFixed(limit);
    const int n = int(line.size());
    qint64 sum = 0;
    int fit = -1; // characters that fit
    for (int i = 0; i < n; ++i) {
        const QChar c = line.at(i);
        const qreal a = face.advances[c.unicode()];
        if (a < 0)
            return -1;
        quint8 &alone = face.direct[c.unicode()];
        if (alone == kUnknown) {
            const qreal fixed = a * 64;
            const bool ok = !c.isSpace() && plain(c) && fixed == std::floor(fixed)
                && face.metrics->rightBearing(c) >= 0;
            alone = ok ? kAlone : kNotAlone;
        }
        if (alone != kAlone)
            return -1;
        sum += qint64(a * 64);
        if (sum > edge && fit < 0)
            fit = i;
    }
    if (fit < 0)
        return -1; // fits after all: the caller measured otherwise

    // Between two ideographs a line may always break, and nothing before them bears on what
    // follows: at the edge that is the break; else the rules are read from such a pair before
    // the edge to a few characters past it.
    const auto ideograph = [&line](int at) { return line.at(at).unicode() >= 0x4E00 && line.at(at).unicode() <= 0x9FFF; };
    if (fit > 0 && ideograph(fit - 1) && ideograph(fit))
        return fit;
    const int context = std::min(n, fit + 1 + kBreakContext);
    int from = std::max(0, fit - kBreakContext);
    while (from > 0 && !(ideograph(from - 1) && ideograph(from)))
        --from;
    unsigned char attributes[256];
    const int span = context - from;
    const bool fitsBuffer = span + 1 <= int(sizeof attributes);
    QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, line.constData() + from, span,
                               fitsBuffer ? attributes : nullptr, fitsBuffer ? qsizetype(sizeof attributes) : 0);
    int end = from > 0 ? from : -1;
    for (qsizetype b = breaks.toNextBoundary(); b > 0 && from + b <= fit; b = breaks.toNextBoundary())
        end = from + int(b);
    return end > 0 ? end : std::max(1, fit);
}

QString ReportPageBuilder::firstLine(const QString &text, const ReportFont &font, qreal widthMm, qreal *lineWidthMm)
{
    return firstLineIn(m_faces[size_t(faceIndex(font))], text, widthMm, lineWidthMm);
}

QString ReportPageBuilder::firstLineIn(Face &face, const QString &text, qreal widthMm, qreal *lineWidthMm)
{
    int length = 0;
    qreal w = firstLineWidth(face, text, &length);
    QString line = length == text.size() ? text : text.left(length);
    const qreal limit = widthMm * kUnitsPerMm;
    if (widthMm > 0 && w > limit) {
        const int direct = wrapDirectly(face, line, limit);
        if (direct >= 0) {
            ++m_direct;
            line.truncate(direct);
            while (!line.isEmpty() && line.back().isSpace())
                line.chop(1);
            if (lineWidthMm)
                *lineWidthMm = width(face, line) / kUnitsPerMm;
            return line;
        }
        // Long prose: only as much of it as can matter is laid out (shaping costs by length).
        int end = 0;
        qreal upTo = 0;
        bool prose = true;
        for (; prose && end < line.size() && upTo <= limit; ++end) {
            const qreal a = face.advances[line.at(end).unicode()];
            prose = isProse(line.at(end).unicode()) && a >= 0; // measured by width() above
            upTo += a;
        }
        const int keep = end + 4;
        if (prose && keep < line.size()
            && std::all_of(line.cbegin() + end, line.cbegin() + keep, [](QChar c) { return isProse(c.unicode()); }))
            line.truncate(keep);
        QTextLayout layout(line, face.font);
        QTextOption opt;
        opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(opt);
        layout.beginLayout();
        QTextLine first = layout.createLine();
        first.setLineWidth(limit);
        layout.endLayout();
        line = line.mid(first.textStart(), first.textLength());
        while (!line.isEmpty() && line.back().isSpace())
            line.chop(1);
        w = width(face, line);
    }
    if (lineWidthMm)
        *lineWidthMm = w / kUnitsPerMm;
    return line;
}

void ReportPageBuilder::text(const QRectF &boxMm, const QString &value, const ReportFont &font, Qt::Alignment align)
{
    if (value.isEmpty())
        return;
    const int fi = faceIndex(font);
    qreal w = 0;
    const QString shown = firstLineIn(m_faces[size_t(fi)], value, boxMm.width(), &w);
    if (shown.isEmpty())
        return;
    const qreal ascent = m_faces[size_t(fi)].ascentMm;
    const qreal descent = m_faces[size_t(fi)].descentMm;

    QRectF box = boxMm;
    if (box.width() <= 0)
        box.setWidth(w);
    if (box.height() <= 0)
        box.setHeight(ascent + descent);

    qreal x = box.left();
    if (align & Qt::AlignHCenter)
        x += (box.width() - w) / 2;
    else if (align & Qt::AlignRight)
        x = box.right() - w;
    qreal y = box.top() + ascent;
    if (align & Qt::AlignVCenter)
        y = box.top() + (box.height() - ascent - descent) / 2 + ascent;
    else if (align & Qt::AlignBottom)
        y = box.bottom() - descent;

    ReportItem it;
    it.kind = ReportItem::Kind::Text;
    it.font = quint8(fi);
    it.align = quint16(align);
    it.box = box;
    it.origin = QPointF(x, y);
    it.text = shown;
    m_doc.pages.add(std::move(it));
}

void ReportPageBuilder::line(const QPointF &fromMm, const QPointF &toMm, qreal penMm)
{
    ReportItem it;
    it.kind = ReportItem::Kind::Line;
    it.pen = float(penMm);
    it.box = QRectF(fromMm, toMm);
    m_doc.pages.add(std::move(it));
}

void ReportPageBuilder::frame(const QRectF &rectMm, qreal penMm)
{
    ReportItem it;
    it.kind = ReportItem::Kind::Frame;
    it.pen = float(penMm);
    it.box = rectMm;
    m_doc.pages.add(std::move(it));
}
