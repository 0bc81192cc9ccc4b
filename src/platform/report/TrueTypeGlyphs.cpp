/*
 * Finds tables in a font held in memory and turns a glyph's quadratic contours into a painter
 * path. The constructor sets the glyph count last, after its size checks, so outline() refuses
 * every index of a font that failed them. outline() takes a glyph's byte range from m_loca and
 * walks it in m_glyf with a Reader, whose bad flag stays set once raised and is tested after a run
 * of reads.
 */
#include "platform/report/TrueTypeGlyphs.h"

#include <QList>
#include <QPointF>

namespace {

quint16 u16(const QByteArray &b, qsizetype at)
{
    if (at < 0 || at + 2 > b.size())
        return 0;
    return quint16((uchar(b[at]) << 8) | uchar(b[at + 1]));
}

quint32 u32(const QByteArray &b, qsizetype at)
{
    return (quint32(u16(b, at)) << 16) | u16(b, at + 2);
}

// Reads a glyph's bytes in order; any read past the end marks it bad and gives 0.
struct Reader
{
    const QByteArray &b;
    qsizetype at;
    qsizetype end;
    bool bad = false;

    int byte()
    {
        if (at >= end) {
            bad = true;
            return 0;
        }
        return uchar(b[at++]);
    }
    // Big-endian and signed; callers that need an unsigned value cast it back to quint16.
    int word()
    {
        const int hi = byte();
        return qint16(quint16((hi << 8) | byte()));
    }
};

} // namespace

TrueTypeGlyphs::TrueTypeGlyphs(QByteArray font) : m_font(std::move(font))
{
    const QByteArray head = table("head");
    const QByteArray maxp = table("maxp");
    m_loca = table("loca");
    m_glyf = table("glyf");
    if (head.size() < 54 || maxp.size() < 6 || m_glyf.isEmpty())
        return;
    m_unitsPerEm = u16(head, 18);
    m_longOffsets = u16(head, 50) != 0;
    const int count = u16(maxp, 4);
    // The table holds one offset more than there are glyphs, since a glyph ends where the next
    // begins: 3 glyphs with short offsets need 8 bytes.
    if (m_loca.size() < (count + 1) * (m_longOffsets ? 4 : 2))
        return;
    m_glyphCount = count;
}

QByteArray TrueTypeGlyphs::table(const char tag[4]) const
{
    const int tables = u16(m_font, 4);
    for (int i = 0; i < tables; ++i) {
        const qsizetype rec = 12 + 16 * qsizetype(i);
        if (rec + 16 > m_font.size())
            break;
        if (m_font.mid(rec, 4) != QByteArray(tag, 4))
            continue;
        // Held in 64 bits so that the sum of two large 32-bit values cannot wrap round and pass
        // the bounds test.
        const qint64 offset = u32(m_font, rec + 8);
        const qint64 length = u32(m_font, rec + 12);
        if (offset + length > m_font.size())
            return {};
        return m_font.mid(offset, length);
    }
    return {};
}

QPainterPath TrueTypeGlyphs::outline(int g) const
{
    if (g < 0 || g >= m_glyphCount)
        return {};
    // Short offsets are stored halved, so a stored 50 means byte 100. Two equal offsets mark a
    // blank glyph.
    const qsizetype from = m_longOffsets ? qsizetype(u32(m_loca, 4 * g)) : 2 * qsizetype(u16(m_loca, 2 * g));
    const qsizetype to = m_longOffsets ? qsizetype(u32(m_loca, 4 * g + 4)) : 2 * qsizetype(u16(m_loca, 2 * g + 2));
    if (to <= from || to > m_glyf.size())
        return {};
    Reader r{m_glyf, from, to};
    // A negative count marks a composite glyph, which gives an empty path here.
    const int contours = r.word();
    if (contours <= 0)
        return {};
    r.at += 8; // the bounding box
    QList<int> ends;
    for (int i = 0; i < contours; ++i)
        ends.append(quint16(r.word()));
    const int points = ends.last() + 1;
    r.at += quint16(r.word()); // instructions
    QList<quint8> flags;
    while (flags.size() < points && !r.bad) {
        const quint8 f = quint8(r.byte());
        flags.append(f);
        // Bit 8 says that the next byte counts further points with the same flags: a 3 there makes
        // four points in all. The size test cuts off a run that goes past the last point.
        if (f & 8) {
            for (int n = r.byte(); n > 0 && flags.size() < points; --n)
                flags.append(f);
        }
    }
    QList<QPointF> at(points);
    // Each coordinate is stored as a step from the previous one, so v is a running sum. With
    // shortBit the step is one byte and sameBit gives its sign; without it, sameBit means no
    // change. For x, flags 18 and byte 5 add 5, flags 2 and byte 5 subtract 5, and flags 16 add
    // nothing.
    const auto coordinates = [&](quint8 shortBit, quint8 sameBit, bool y) {
        int v = 0;
        for (int i = 0; i < points && !r.bad; ++i) {
            const quint8 f = flags.value(i);
            if (f & shortBit)
                v += (f & sameBit) ? r.byte() : -r.byte();
            else if (!(f & sameBit))
                v += r.word();
            if (y)
                at[i].setY(-v);
            else
                at[i].setX(v);
        }
    };
    // The x steps of all points come before the y steps, so the order of these two calls matters.
    coordinates(2, 16, false);
    coordinates(4, 32, true);
    if (r.bad || ends.last() < 0)
        return {};

    QPainterPath path;
    const qreal em = m_unitsPerEm;
    int first = 0;
    for (const int last : std::as_const(ends)) {
        if (last < first || last >= points)
            return {};
        // The contour from a point on the curve round to it again; with none on the curve, from
        // the one implied between its last and first points.
        QList<QPointF> q;
        QList<bool> on;
        const int n = last - first + 1;
        int start = 0;
        while (start < n && !(flags.value(first + start) & 1))
            ++start;
        if (start == n) {
            q.append((at[last] + at[first]) / 2 / em);
            on.append(true);
            start = 0;
        }
        for (int k = 0; k < n; ++k) {
            const int i = first + (start + k) % n;
            q.append(at[i] / em);
            on.append((flags.value(i) & 1) != 0);
        }
        q.append(q.first());
        on.append(true);
        path.moveTo(q.first());
        QPointF control;
        bool pending = false;
        // Two off-curve points in a row imply a curve point halfway between them: controls (0,0)
        // and (2,0) end the first curve at (1,0). As q ends with an on-curve point, no control is
        // left pending.
        for (int j = 1; j < q.size(); ++j) {
            if (on[j]) {
                if (pending)
                    path.quadTo(control, q[j]);
                else
                    path.lineTo(q[j]);
                pending = false;
            } else {
                if (pending)
                    path.quadTo(control, (control + q[j]) / 2);
                control = q[j];
                pending = true;
            }
        }
        path.closeSubpath();
        first = last + 1;
    }
    return path;
}
