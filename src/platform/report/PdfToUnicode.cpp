#include "platform/report/PdfToUnicode.h"

#include "platform/fs/PosixFile.h"
#include "platform/report/TrueTypeGlyphs.h"

#include <QByteArrayView>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>

#include <cerrno>
#include <fcntl.h>
#include <zlib.h>

#include <QtAlgorithms>
#include <vector>

namespace {

// ---- the faces --------------------------------------------------------------------

// A face's name reduced to its letters and digits, as it is written in a PDF and in the
// face's own name table alike.
QByteArray faceKey(QByteArrayView name)
{
    QByteArray key;
    for (const char c : name) {
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            key += c;
        else if (c >= 'A' && c <= 'Z')
            key += char(c - 'A' + 'a');
    }
    return key;
}

// The face's PostScript name (name 6 of its name table), which the PDF writer names it by;
// its family where the table has none.
QByteArray postScriptKey(const QRawFont &font)
{
    const QByteArray t = font.fontTable("name");
    const auto u16 = [&t](qsizetype at) {
        return at + 2 <= t.size() ? int((uchar(t[at]) << 8) | uchar(t[at + 1])) : -1;
    };
    const int count = u16(2);
    const int strings = u16(4);
    for (int i = 0; i < count; ++i) {
        const qsizetype rec = 6 + 12 * qsizetype(i);
        const int platform = u16(rec);
        const int id = u16(rec + 6);
        const int length = u16(rec + 8);
        const qsizetype at = qsizetype(strings) + u16(rec + 10);
        if (id != 6 || length <= 0 || at + length > t.size())
            continue;
        QByteArray name;
        if (platform == 0 || platform == 3) {
            for (qsizetype k = at + 1; k < at + length; k += 2)
                name += t[k];
        } else {
            name = t.mid(at, length);
        }
        const QByteArray key = faceKey(name);
        if (!key.isEmpty())
            return key;
    }
    return faceKey(font.familyName().toLatin1());
}

// ---- outlines compared --------------------------------------------------------------

// An outline filled on a grid over its own bounds, one bit a cell, and how tall it is. The
// writer may narrow a face's glyphs and widen them again when it draws them (Symbola's by
// 1.15), so the shapes are compared within their bounds and only their heights in ems.
constexpr int kGrid = 64;

struct Filled
{
    std::vector<quint64> bits;
    qreal height = 0;
};

Filled fill(const QPainterPath &outline)
{
    const QRectF r = outline.boundingRect();
    Filled f;
    f.height = r.height();
    f.bits.assign(kGrid * kGrid / 64, 0);
    if (r.width() <= 0 || r.height() <= 0)
        return f;
    QImage img(kGrid, kGrid, QImage::Format_Grayscale8);
    img.fill(0);
    {
        QPainter p(&img);
        p.scale(kGrid / r.width(), kGrid / r.height());
        p.translate(-r.topLeft());
        p.fillPath(outline, Qt::white);
    }
    for (int y = 0; y < kGrid; ++y) {
        const uchar *row = img.constScanLine(y);
        for (int x = 0; x < kGrid; ++x) {
            if (row[x])
                f.bits[size_t(y)] |= quint64(1) << x;
        }
    }
    return f;
}

// How far two filled outlines differ: the cells only one of them covers, over those either
// covers; 1 for outlines of other heights.
double difference(const Filled &a, const Filled &b)
{
    if (qAbs(a.height - b.height) > 0.02 * qMax(a.height, b.height))
        return 1;
    int either = 0, one = 0;
    for (size_t i = 0; i < a.bits.size(); ++i) {
        either += qPopulationCount(a.bits[i] | b.bits[i]);
        one += qPopulationCount(a.bits[i] ^ b.bits[i]);
    }
    return either == 0 ? 1.0 : double(one) / either;
}

// The same glyph, written again by the PDF writer (its curves redrawn as quadratic ones and
// rounded to whole units), differs by a few edge cells; another glyph by far more.
constexpr double kSameGlyph = 0.12;

struct Candidate
{
    quint32 glyph;
    QString text;
    Filled filled;
};

// ---- the file -------------------------------------------------------------------------

class PdfFile
{
public:
    explicit PdfFile(QByteArrayView bytes) : m_b(bytes) {}

    // Reads the cross-reference table the writer puts at the end; false for any other layout.
    bool readXref();
    qint64 xrefAt() const { return m_xrefAt; }
    const QByteArray &trailer() const { return m_trailer; }
    int objectCount() const { return int(m_offsets.size()); }
    // Object `n`'s dictionary (up to its stream or its end, within `limit` bytes), empty when
    // there is no such object.
    QByteArrayView dict(int n, qsizetype limit = 1 << 20) const;
    // Object `n`'s stream, inflated where it is Flate-encoded; null where it cannot be read.
    QByteArray stream(int n) const;

private:
    qsizetype bodyAt(int n) const;

    QByteArrayView m_b;
    std::vector<qint64> m_offsets; // by object number; -1 for free
    qint64 m_xrefAt = -1;
    QByteArray m_trailer;
};

QByteArray bytesOf(QByteArrayView v)
{
    return QByteArray::fromRawData(v.data(), v.size());
}

// The value after `key` in dictionary `d`: a number ("/Length 12") or the object it refers to
// ("/ToUnicode 18 0 R", "/DescendantFonts [17 0 R]"); -1 where absent or of the other kind.
qint64 valueOf(QByteArrayView d, const char *key, bool reference)
{
    const QRegularExpression value(QRegularExpression::escape(QLatin1String(key))
                                   + QStringLiteral(R"((?![A-Za-z0-9])\s*\[?\s*(\d+)(\s+\d+\s+R)?)"));
    const QRegularExpressionMatch m = value.match(QString::fromLatin1(bytesOf(d)));
    if (!m.hasMatch() || m.captured(2).isEmpty() == reference)
        return -1;
    return m.captured(1).toLongLong();
}

int reference(QByteArrayView d, const char *key)
{
    return int(valueOf(d, key, true));
}

bool PdfFile::readXref()
{
    const QByteArrayView tail = m_b.last(qMin<qsizetype>(m_b.size(), 1024));
    const qsizetype sx = QByteArray(tail.data(), tail.size()).lastIndexOf("startxref");
    if (sx < 0)
        return false;
    bool ok = false;
    m_xrefAt = QByteArray(tail.data() + sx + 9, tail.size() - sx - 9).trimmed().split('\n').value(0).trimmed().toLongLong(&ok);
    if (!ok || m_xrefAt < 0 || m_xrefAt >= m_b.size() || !m_b.sliced(m_xrefAt).startsWith("xref"))
        return false;
    qsizetype at = m_xrefAt + 4;
    const auto skipSpace = [&] {
        while (at < m_b.size() && (m_b[at] == '\n' || m_b[at] == '\r' || m_b[at] == ' '))
            ++at;
    };
    const auto readInt = [&](qint64 *v) {
        skipSpace();
        const qsizetype from = at;
        while (at < m_b.size() && m_b[at] >= '0' && m_b[at] <= '9')
            ++at;
        if (at == from)
            return false;
        *v = QByteArray(m_b.data() + from, at - from).toLongLong();
        return true;
    };
    for (;;) {
        skipSpace();
        if (m_b.sliced(at).startsWith("trailer"))
            break;
        qint64 first = 0, count = 0;
        if (!readInt(&first) || !readInt(&count) || first < 0 || count < 0 || first + count > 10'000'000)
            return false;
        skipSpace();
        if (at + 20 * count > m_b.size())
            return false;
        if (qsizetype(m_offsets.size()) < first + count)
            m_offsets.resize(size_t(first + count), -1);
        for (qint64 i = 0; i < count; ++i, at += 20) {
            const QByteArrayView e = m_b.sliced(at, 20);
            if (e[17] == 'n')
                m_offsets[size_t(first + i)] = QByteArray(e.data(), 10).toLongLong();
        }
    }
    const qsizetype end = QByteArray(m_b.data() + at, m_b.size() - at).indexOf("startxref");
    m_trailer = QByteArray(m_b.data() + at + 7, end < 0 ? 0 : end - 7);
    // Only a single table: an update on top of another is not the writer's.
    return !m_trailer.contains("/Prev") && m_trailer.contains("/Root");
}

qsizetype PdfFile::bodyAt(int n) const
{
    if (n < 0 || n >= objectCount() || m_offsets[size_t(n)] < 0 || m_offsets[size_t(n)] >= m_b.size())
        return -1;
    const qsizetype at = qsizetype(m_offsets[size_t(n)]);
    const QByteArray head = QByteArray::number(n) + " 0 obj";
    if (!m_b.sliced(at).startsWith(head))
        return -1;
    return at + head.size();
}

QByteArrayView PdfFile::dict(int n, qsizetype limit) const
{
    const qsizetype at = bodyAt(n);
    if (at < 0)
        return {};
    const QByteArrayView v = m_b.sliced(at, qMin(limit, m_b.size() - at));
    qsizetype end = v.size();
    for (const char *stop : {"stream", "endobj"}) {
        const qsizetype s = bytesOf(v).indexOf(stop);
        if (s >= 0 && s < end)
            end = s;
    }
    return v.first(end);
}

QByteArray PdfFile::stream(int n) const
{
    const QByteArrayView d = dict(n);
    const qsizetype at = bodyAt(n);
    if (d.isEmpty() || at + d.size() + 6 > m_b.size() || !m_b.sliced(at + d.size()).startsWith("stream"))
        return {};
    qsizetype data = at + d.size() + 6;
    if (data < m_b.size() && m_b[data] == '\r')
        ++data;
    if (data < m_b.size() && m_b[data] == '\n')
        ++data;
    qint64 length = valueOf(d, "/Length", false);
    if (length < 0) {
        bool ok = false;
        length = bytesOf(dict(reference(d, "/Length"), 64)).trimmed().toLongLong(&ok);
        if (!ok)
            return {};
    }
    if (length < 0 || data + length > m_b.size())
        return {};
    const QByteArrayView raw = m_b.sliced(data, length);
    if (!bytesOf(d).contains("/Filter"))
        return raw.toByteArray();
    if (!bytesOf(d).contains("/FlateDecode"))
        return {};
    QByteArray out;
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return {};
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(raw.data()));
    z.avail_in = uInt(raw.size());
    char buf[65536];
    int rc = Z_OK;
    while (rc == Z_OK) {
        z.next_out = reinterpret_cast<Bytef *>(buf);
        z.avail_out = sizeof buf;
        rc = inflate(&z, Z_NO_FLUSH);
        out.append(buf, qsizetype(sizeof buf - z.avail_out));
    }
    inflateEnd(&z);
    return rc == Z_STREAM_END ? out : QByteArray();
}

// The codes a ToUnicode map gives text to (its bfchar and bfrange entries), marked in `mapped`.
void markMapped(const QByteArray &cmap, std::vector<bool> &mapped)
{
    const auto mark = [&mapped](qint64 from, qint64 to) {
        for (qint64 c = qMax<qint64>(from, 0); c <= to && c < qint64(mapped.size()); ++c)
            mapped[size_t(c)] = true;
    };
    static const QRegularExpression section(QStringLiteral(R"(begin(bfchar|bfrange)(.*?)end\1)"),
                                            QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression token(QStringLiteral(R"(<([0-9A-Fa-f]*)>|\[[^\]]*\])"));
    const QString text = QString::fromLatin1(cmap);
    for (auto s = section.globalMatch(text); s.hasNext();) {
        const QRegularExpressionMatch m = s.next();
        const bool range = m.captured(1) == QStringLiteral("bfrange");
        QList<qint64> codes; // the source codes, each entry's destination left out
        int inEntry = 0;
        for (auto t = token.globalMatch(m.captured(2)); t.hasNext();) {
            const QRegularExpressionMatch tm = t.next();
            ++inEntry;
            if (inEntry <= (range ? 2 : 1))
                codes.append(tm.captured(1).toLongLong(nullptr, 16));
            if (inEntry == (range ? 3 : 2)) {
                mark(codes.value(0), range ? codes.value(1) : codes.value(0));
                codes.clear();
                inEntry = 0;
            }
        }
    }
}

QByteArray utf16Hex(const QString &text)
{
    QByteArray hex;
    for (const QChar c : text)
        hex += QByteArray::number(c.unicode(), 16).rightJustified(4, '0').toUpper();
    return hex;
}

// ---- the fonts of the file, completed ----------------------------------------------------

struct Replacement
{
    int object;
    QByteArray cmap;
};

// The entries the map of the Type0 font `font` lacks, matched among `candidates`; empty
// where nothing is added.
QByteArray missingEntries(const PdfFile &pdf, int font, std::vector<Candidate> &candidates, int *cmapObject,
                          QByteArray *cmap)
{
    const QByteArrayView d = pdf.dict(font, 4096);
    const int descendant = reference(d, "/DescendantFonts");
    *cmapObject = reference(d, "/ToUnicode");
    const int descriptor = reference(pdf.dict(descendant), "/FontDescriptor");
    const int program = reference(pdf.dict(descriptor, 4096), "/FontFile2");
    if (*cmapObject < 0 || program < 0)
        return {};
    *cmap = pdf.stream(*cmapObject);
    if (cmap->isEmpty() || !cmap->contains("endcmap"))
        return {};
    const TrueTypeGlyphs glyphs(pdf.stream(program));
    if (!glyphs.isValid())
        return {};
    std::vector<bool> mapped(size_t(glyphs.glyphCount()), false);
    mapped[0] = true;
    markMapped(*cmap, mapped);

    QList<QByteArray> entries;
    for (int cid = 1; cid < glyphs.glyphCount(); ++cid) {
        if (mapped[size_t(cid)])
            continue;
        const QPainterPath outline = glyphs.outline(cid);
        if (outline.isEmpty())
            continue;
        const Filled filled = fill(outline);
        const Candidate *best = nullptr;
        double bestDiff = kSameGlyph;
        for (Candidate &c : candidates) {
            const double diff = difference(filled, c.filled);
            if (diff < bestDiff) {
                bestDiff = diff;
                best = &c;
            }
        }
        if (best) {
            entries.append('<' + QByteArray::number(cid, 16).rightJustified(4, '0').toUpper() + "> <"
                           + utf16Hex(best->text) + '>');
        }
    }
    QByteArray added;
    // At most a hundred entries a section.
    for (qsizetype i = 0; i < entries.size(); i += 100) {
        const QList<QByteArray> part = entries.mid(i, 100);
        added += QByteArray::number(part.size()) + " beginbfchar\n" + part.join('\n') + "\nendbfchar\n";
    }
    return added;
}

} // namespace

bool PdfToUnicode::complete(const QString &path, const QList<DrawnGlyph> &drawn, QString *error)
{
    // The candidates of each face, filled once.
    QHash<QByteArray, std::vector<Candidate>> byFace;
    QHash<QByteArray, QList<quint32>> seen;
    for (const DrawnGlyph &g : drawn) {
        const QByteArray key = postScriptKey(g.font);
        if (seen[key].contains(g.glyph))
            continue;
        seen[key].append(g.glyph);
        QRawFont f = g.font;
        f.setPixelSize(64);
        const QPainterPath outline = f.pathForGlyph(g.glyph) * QTransform::fromScale(1 / 64.0, 1 / 64.0);
        if (!outline.isEmpty())
            byFace[key].push_back({g.glyph, g.text, fill(outline)});
    }
    if (byFace.isEmpty())
        return true;

    QList<Replacement> replacements;
    qint64 xrefAt = -1;
    QByteArray trailer;
    qint64 size = 0;
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            *error = PosixFile::reason(errno);
            return false;
        }
        size = file.size();
        const uchar *bytes = file.map(0, size);
        if (!bytes) {
            *error = PosixFile::reason(errno);
            return false;
        }
        PdfFile pdf(QByteArrayView(reinterpret_cast<const char *>(bytes), size));
        if (!pdf.readXref())
            return true;
        static const QRegularExpression baseFont(QStringLiteral(R"(/BaseFont\s*/([^\s/<>\[\]()]+))"));
        for (int n = 1; n < pdf.objectCount(); ++n) {
            const QByteArrayView d = pdf.dict(n, 512);
            if (!bytesOf(d).contains("/Subtype /Type0"))
                continue;
            const QRegularExpressionMatch m = baseFont.match(QString::fromLatin1(bytesOf(d)));
            QByteArray name = m.captured(1).toLatin1();
            // A subset's name carries a tag of six capitals and a plus sign.
            if (name.size() > 7 && name[6] == '+')
                name = name.mid(7);
            auto candidates = byFace.find(faceKey(name));
            if (!m.hasMatch() || candidates == byFace.end())
                continue;
            int cmapObject = -1;
            QByteArray cmap;
            const QByteArray added = missingEntries(pdf, n, *candidates, &cmapObject, &cmap);
            if (added.isEmpty())
                continue;
            const qsizetype end = cmap.lastIndexOf("endcmap");
            replacements.append({cmapObject, cmap.left(end) + added + cmap.mid(end)});
        }
        xrefAt = pdf.xrefAt();
        trailer = pdf.trailer();
    }
    if (replacements.isEmpty())
        return true;

    // An incremental update: the new maps under their old numbers, a table of where they
    // stand, and a trailer leading back to the first table.
    std::sort(replacements.begin(), replacements.end(),
              [](const Replacement &a, const Replacement &b) { return a.object < b.object; });
    QByteArray update("\n");
    QByteArray xref("xref\n0 1\n0000000000 65535 f \n");
    for (const Replacement &r : std::as_const(replacements)) {
        xref += QByteArray::number(r.object) + " 1\n"
                + QByteArray::number(size + update.size()).rightJustified(10, '0') + " 00000 n \n";
        update += QByteArray::number(r.object) + " 0 obj\n<< /Length " + QByteArray::number(r.cmap.size())
                  + " >>\nstream\n" + r.cmap + "\nendstream\nendobj\n";
    }
    static const QRegularExpression entry(QStringLiteral(R"(/(Size|Root|Info)\s+(\d+(\s+\d+\s+R)?))"));
    QByteArray kept;
    for (auto it = entry.globalMatch(QString::fromLatin1(trailer)); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        kept += '/' + m.captured(1).toLatin1() + ' ' + m.captured(2).toLatin1() + '\n';
    }
    const qint64 newXref = size + update.size();
    update += xref + "trailer\n<<\n" + kept + "/Prev " + QByteArray::number(xrefAt) + "\n>>\nstartxref\n"
              + QByteArray::number(newXref) + "\n%%EOF\n";

    PosixFile::Fd fd(PosixFile::openRetrying(PosixFile::native(path), O_WRONLY | O_APPEND));
    if (fd.fd < 0 || !PosixFile::writeAll(fd.fd, update.constData(), size_t(update.size()))) {
        *error = PosixFile::reason(errno);
        return false;
    }
    return true;
}
