#include "platform/report/ReportPageBuilder.h"

#include "platform/db/DataError.h"

#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>

namespace {
constexpr qreal kUnitsPerMm = kReportUnitsPerMm;

// A value's first line ends at its first line break.
bool isLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    return u == u'\n' || u == u'\r' || u == QChar::LineSeparator || u == QChar::ParagraphSeparator;
}

// Any other control character (a tab, an escape pasted in with a name) prints as a space:
// the screen and a PDF would each draw it their own way, a tab as a gap out to a tab stop.
bool isControl(QChar c)
{
    return c.category() == QChar::Other_Control && !isLineBreak(c);
}

QString withSpaces(QStringView text)
{
    QString out = text.toString();
    for (QChar &c : out) {
        if (isControl(c))
            c = QLatin1Char(' ');
    }
    return out;
}

int lineEnd(QStringView text, int from)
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

char16_t *ReportPageBuilder::Batch::reserve(qsizetype n)
{
    if (used + n > room) {
        const qsizetype grown = std::max(used + n, 2 * room + 4096);
        auto more = std::make_unique<char16_t[]>(size_t(grown));
        if (used > 0)
            std::memcpy(more.get(), chars.get(), size_t(used) * sizeof(char16_t));
        chars = std::move(more);
        room = grown;
    }
    return chars.get() + used;
}

namespace {

// Valid UTF-8 without a byte order mark or noncharacters, decoded to `out` (room for one
// unit a byte); the number of units, or -1 for any other bytes.
qsizetype decodePlainUtf8(QByteArrayView in, char16_t *out)
{
    const auto *p = reinterpret_cast<const uchar *>(in.data());
    const uchar *end = p + in.size();
    char16_t *o = out;
    if (in.size() >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF)
        return -1;
    const auto follows = [](uchar b) { return (b & 0xC0) == 0x80; };
    const auto nonCharacter = [](char32_t u) { return (u >= 0xFDD0 && u <= 0xFDEF) || (u & 0xFFFE) == 0xFFFE; };
    while (p < end) {
        const uchar c = *p;
        if (c < 0x80) {
            *o++ = c;
            ++p;
        } else if (c < 0xC2) {
            return -1; // a continuation byte, or a two-byte form of ASCII
        } else if (c < 0xE0) {
            if (end - p < 2 || !follows(p[1]))
                return -1;
            *o++ = char16_t((c & 0x1F) << 6 | (p[1] & 0x3F));
            p += 2;
        } else if (c < 0xF0) {
            if (end - p < 3 || !follows(p[1]) || !follows(p[2]))
                return -1;
            const char32_t u = char32_t(c & 0x0F) << 12 | char32_t(p[1] & 0x3F) << 6 | (p[2] & 0x3F);
            if (u < 0x800 || (u >= 0xD800 && u <= 0xDFFF) || nonCharacter(u))
                return -1;
            *o++ = char16_t(u);
            p += 3;
        } else if (c < 0xF5) {
            if (end - p < 4 || !follows(p[1]) || !follows(p[2]) || !follows(p[3]))
                return -1;
            const char32_t u = char32_t(c & 0x07) << 18 | char32_t(p[1] & 0x3F) << 12 | char32_t(p[2] & 0x3F) << 6
                | (p[3] & 0x3F);
            if (u < 0x10000 || u > 0x10FFFF || nonCharacter(u))
                return -1;
            *o++ = QChar::highSurrogate(u);
            *o++ = QChar::lowSurrogate(u);
            p += 4;
        } else {
            return -1;
        }
    }
    return o - out;
}

} // namespace

// The worker's side: steps handed over in batches, done in order on a thread of its own.
struct ReportPageBuilder::Worker
{
    std::unique_ptr<QThread> thread;
    std::mutex mutex;
    std::condition_variable changed;
    Batch handed;             // waiting for the worker
    bool waiting = false;     // `handed` holds steps
    bool busy = false;        // the worker is doing steps
    bool stop = false;
    std::exception_ptr error; // what the worker met; it does nothing more then
};

namespace {
// Steps handed to the worker at a time: few enough wake-ups, little held.
constexpr size_t kStepsPerBatch = 2048;
} // namespace

ReportPageBuilder::ReportPageBuilder(ReportDocument &doc, bool inBackground)
    : m_doc(doc), m_pageCount(doc.pageCount())
{
    if (!inBackground)
        return;
    m_worker = std::make_unique<Worker>();
    m_batch.steps.reserve(kStepsPerBatch);
    Worker *w = m_worker.get();
    m_worker->thread.reset(QThread::create([this, w] {
        Batch batch;
        std::unique_lock lock(w->mutex);
        while (true) {
            w->changed.wait(lock, [w] { return w->waiting || w->stop; });
            if (!w->waiting)
                return;
            std::swap(batch, w->handed); // the batch done goes back, for its room
            w->waiting = false;
            w->busy = true;
            w->changed.notify_all();
            const bool failed = bool(w->error); // written by this thread alone
            lock.unlock();
            std::exception_ptr error;
            try {
                if (!failed) {
                    for (const Step &step : batch.steps)
                        perform(batch, step);
                }
            } catch (...) {
                error = std::current_exception();
            }
            lock.lock();
            if (error)
                w->error = error;
            w->busy = false;
            w->changed.notify_all();
        }
    }));
    m_worker->thread->start();
}

ReportPageBuilder::~ReportPageBuilder()
{
    if (m_worker) {
        {
            std::lock_guard lock(m_worker->mutex);
            m_worker->stop = true;
            m_worker->handed.clear(); // a run given up: what was not done stays undone
            m_worker->waiting = false;
        }
        m_worker->changed.notify_all();
        m_worker->thread->wait();
        m_worker.reset();
    }
    try {
        m_doc.pages.closePage();
    } catch (...) {
        // a run that fails already tells why
    }
}

void ReportPageBuilder::queue(Step step, const QString &text)
{
    if (!text.isEmpty()) {
        std::memcpy(m_batch.reserve(text.size()), text.constData(), size_t(text.size()) * sizeof(char16_t));
        step.textAt = m_batch.used;
        step.textSize = text.size();
        m_batch.used += text.size();
    }
    push(step);
}

void ReportPageBuilder::push(const Step &step)
{
    m_batch.steps.push_back(step);
    if (m_batch.steps.size() >= kStepsPerBatch)
        handOver();
}

void ReportPageBuilder::handOver()
{
    if (m_batch.steps.empty())
        return;
    Worker &w = *m_worker;
    std::unique_lock lock(w.mutex);
    w.changed.wait(lock, [&w] { return !w.waiting; });
    if (w.error)
        std::rethrow_exception(w.error);
    std::swap(w.handed, m_batch); // m_batch: a batch the worker has done, or none
    w.waiting = true;
    lock.unlock();
    w.changed.notify_all();
    m_batch.clear();
    if (m_batch.steps.capacity() < kStepsPerBatch)
        m_batch.steps.reserve(kStepsPerBatch);
}

void ReportPageBuilder::finish()
{
    if (m_worker) {
        handOver();
        Worker &w = *m_worker;
        std::unique_lock lock(w.mutex);
        w.changed.wait(lock, [&w] { return !w.waiting && !w.busy; });
        if (w.error)
            std::rethrow_exception(w.error);
    }
    m_doc.pages.closePage();
    m_doc.pages.finish();
}

void ReportPageBuilder::perform(const Batch &batch, const Step &step)
{
    switch (step.kind) {
    case Step::Kind::BeginPage:
        m_doc.pages.beginPage();
        break;
    case Step::Kind::BeginShared:
        m_doc.pages.beginShared();
        break;
    case Step::Kind::EndShared:
        m_doc.pages.endShared();
        break;
    case Step::Kind::UseShared:
        m_doc.pages.useShared(step.block);
        break;
    case Step::Kind::Font:
        m_faceOfFont.push_back(faceIndex(ReportFont{batch.textOf(step), step.pen, step.align != 0}));
        break;
    case Step::Kind::Text:
        putText(step.box, batch.viewOf(step), m_faceOfFont[step.font], Qt::Alignment(step.align));
        break;
    case Step::Kind::WholeText:
        putWholeText(step.box, batch.textOf(step), m_faceOfFont[step.font], Qt::Alignment(step.align));
        break;
    case Step::Kind::Line:
        putLine(step.box, step.pen);
        break;
    case Step::Kind::Frame:
        putFrame(step.box, step.pen);
        break;
    }
}

// The caller's number for a font; a font not seen before is told to the worker first.
int ReportPageBuilder::fontNumber(const ReportFont &font)
{
    if (m_lastFont >= 0) {
        // Mostly the very font of the text before: the same family string, the same size.
        const ReportFont &last = m_fonts[size_t(m_lastFont)];
        if (last.family.constData() == font.family.constData() && last.family.size() == font.family.size()
            && last.points == font.points && last.bold == font.bold)
            return m_lastFont;
        if (last == font)
            return m_lastFont;
    }
    for (size_t i = 0; i < m_fonts.size(); ++i) {
        if (m_fonts[i] == font)
            return m_lastFont = int(i);
    }
    if (m_fonts.size() > 255)
        throw DataError(QStringLiteral("报表用到的字体超过 256 种，无法排版。"));
    m_fonts.push_back(font);
    Step step(Step::Kind::Font);
    step.pen = font.points;
    step.align = font.bold ? 1 : 0;
    queue(step, font.family);
    return m_lastFont = int(m_fonts.size()) - 1;
}

void ReportPageBuilder::beginPage()
{
    ++m_pageCount;
    if (m_worker)
        queue(Step(Step::Kind::BeginPage));
    else
        m_doc.pages.beginPage();
}

void ReportPageBuilder::beginShared()
{
    if (m_worker)
        queue(Step(Step::Kind::BeginShared));
    else
        m_doc.pages.beginShared();
}

int ReportPageBuilder::endShared()
{
    const int block = m_sharedCount++; // the pages number their shared blocks in the same order
    if (!m_worker)
        return m_doc.pages.endShared();
    queue(Step(Step::Kind::EndShared));
    return block;
}

void ReportPageBuilder::useShared(int block)
{
    if (!m_worker) {
        m_doc.pages.useShared(block);
        return;
    }
    Step step(Step::Kind::UseShared);
    step.block = block;
    queue(step);
}

void ReportPageBuilder::text(const QRectF &boxMm, const QString &value, const ReportFont &font, Qt::Alignment align)
{
    if (value.isEmpty())
        return;
    if (!m_worker) {
        putText(boxMm, value, faceIndex(font), align);
        return;
    }
    Step step(Step::Kind::Text);
    step.font = quint8(fontNumber(font));
    step.align = quint16(align);
    step.box = boxMm;
    queue(step, value);
}

void ReportPageBuilder::wholeText(const QRectF &boxMm, const QString &value, const ReportFont &font,
                                  Qt::Alignment align)
{
    if (value.isEmpty())
        return;
    if (!m_worker) {
        putWholeText(boxMm, value, faceIndex(font), align);
        return;
    }
    Step step(Step::Kind::WholeText);
    step.font = quint8(fontNumber(font));
    step.align = quint16(align);
    step.box = boxMm;
    queue(step, value);
}

void ReportPageBuilder::textUtf8(const QRectF &boxMm, QByteArrayView utf8, const ReportFont &font, Qt::Alignment align)
{
    if (utf8.isEmpty())
        return;
    if (!m_worker) {
        text(boxMm, QString::fromUtf8(utf8), font, align);
        return;
    }
    Step step(Step::Kind::Text);
    step.font = quint8(fontNumber(font));
    step.align = quint16(align);
    step.box = boxMm;
    // Decoded straight into the batch (a character per byte at most); anything but plain
    // valid UTF-8 goes the way of any other string, decoded as fromUtf8 decodes it.
    const qsizetype n = decodePlainUtf8(utf8, m_batch.reserve(utf8.size()));
    if (n < 0) {
        queue(step, QString::fromUtf8(utf8));
        return;
    }
    step.textAt = m_batch.used;
    step.textSize = n;
    m_batch.used += n;
    push(step);
}

void ReportPageBuilder::line(const QPointF &fromMm, const QPointF &toMm, qreal penMm)
{
    if (!m_worker) {
        putLine(QRectF(fromMm, toMm), penMm);
        return;
    }
    Step step(Step::Kind::Line);
    step.pen = penMm;
    step.box = QRectF(fromMm, toMm);
    queue(step);
}

void ReportPageBuilder::frame(const QRectF &rectMm, qreal penMm)
{
    if (!m_worker) {
        putFrame(rectMm, penMm);
        return;
    }
    Step step(Step::Kind::Frame);
    step.pen = penMm;
    step.box = rectMm;
    queue(step);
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
    f.own = QRawFont::fromFont(f.font);
    f.own16.assign(0x10000, kUnknown);
    f.advances.assign(0x10000, -1);
    f.direct.assign(0x10000, kUnknown);
    f.ascentMm = f.metrics->ascent() / kUnitsPerMm;
    f.descentMm = f.metrics->descent() / kUnitsPerMm;
    m_faces.push_back(std::move(f));
    m_doc.fonts.append(font);
    return m_lastFace = int(m_faces.size()) - 1;
}

qreal ReportPageBuilder::firstLineWidth(Face &face, QStringView text, int *length)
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
                const QStringView rest = text.mid(i, *length - i);
                if (std::any_of(rest.begin(), rest.end(), isControl))
                    return -1;
                return face.metrics->horizontalAdvance(text.left(*length).toString());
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
// blank, a width not in whole 1/64 units, a character the face lacks, or one whose ink passes its advance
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
            // A character from a fallback face is left to the layout, which reads its ink there.
            const bool ok = !c.isSpace() && plain(c) && fixed == std::floor(fixed) && face.own.supportsCharacter(c)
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

bool ReportPageBuilder::mayWrap(Face &face, QStringView line, qreal width, qreal limit)
{
    if (width > limit)
        return true;
    // A glyph of a fallback face may have ink past its advance, which the layout counts at
    // the end of a line: near the edge such a line is laid out.
    if (width <= limit - face.font.pixelSize())
        return false;
    for (const QChar c : line) {
        quint8 &has = face.own16[c.unicode()];
        if (has == kUnknown)
            has = !c.isSurrogate() && face.own.supportsCharacter(c) ? kAlone : kNotAlone;
        if (has != kAlone)
            return true;
    }
    return false;
}

QString ReportPageBuilder::firstLine(const QString &text, const ReportFont &font, qreal widthMm, qreal *lineWidthMm)
{
    return firstLineIn(m_faces[size_t(faceIndex(font))], withSpaces(text), widthMm, lineWidthMm);
}

QString ReportPageBuilder::firstLineIn(Face &face, const QString &text, qreal widthMm, qreal *lineWidthMm)
{
    int length = 0;
    qreal w = firstLineWidth(face, text, &length);
    QString line = length == text.size() ? text : text.left(length);
    const qreal limit = widthMm * kUnitsPerMm;
    if (widthMm > 0 && mayWrap(face, line, w, limit)) {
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

void ReportPageBuilder::putText(const QRectF &boxMm, QStringView value, int fi, Qt::Alignment align)
{
    // Mostly the value's first line fits its box: it prints as it stands, without a string
    // made for it; else the line is wrapped as firstLine() wraps it.
    Face &face = m_faces[size_t(fi)];
    int length = 0;
    qreal w = firstLineWidth(face, value, &length);
    QString spaced;
    if (w < 0) {
        spaced = withSpaces(value);
        value = spaced;
        w = firstLineWidth(face, value, &length);
    }
    QStringView shown = value.left(length);
    QString wrapped;
    if (boxMm.width() > 0 && mayWrap(face, shown, w, boxMm.width() * kUnitsPerMm)) {
        wrapped = firstLineIn(face, value.toString(), boxMm.width(), &w);
        shown = wrapped;
    } else {
        w /= kUnitsPerMm;
    }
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

    m_doc.pages.addText(quint8(fi), quint16(align), box, QPointF(x, y), shown);
}

void ReportPageBuilder::putWholeText(const QRectF &boxMm, const QString &value, int fi, Qt::Alignment align)
{
    const qreal limit = boxMm.width() * kUnitsPerMm;
    Face &face = m_faces[size_t(fi)];
    const QString line = withSpaces(value.left(lineEnd(value, 0)));
    qreal w = width(face, line);
    if (boxMm.width() <= 0 || w <= limit) {
        putText(boxMm, value, fi, align);
        return;
    }
    // Widths go nearly in proportion to the size: start just above that and step down.
    const ReportFont wanted = face.wanted;
    constexpr qreal step = 0.25, smallest = 1;
    qreal points = std::floor(wanted.points * limit / w / step) * step + step;
    int smaller = fi;
    do {
        points -= step;
        smaller = faceIndex(ReportFont{wanted.family, points, wanted.bold});
        w = width(m_faces[size_t(smaller)], line);
    } while (w > limit && points > smallest);
    putText(boxMm, line, smaller, align);
}

void ReportPageBuilder::putLine(const QRectF &fromToMm, qreal penMm)
{
    ReportItem it;
    it.kind = ReportItem::Kind::Line;
    it.pen = float(penMm);
    it.box = fromToMm;
    m_doc.pages.add(std::move(it));
}

void ReportPageBuilder::putFrame(const QRectF &rectMm, qreal penMm)
{
    ReportItem it;
    it.kind = ReportItem::Kind::Frame;
    it.pen = float(penMm);
    it.box = rectMm;
    m_doc.pages.add(std::move(it));
}
