/*
 * Turns the bytes of a text file into text piece by piece, and text back into bytes for export. A
 * decoding call puts the bytes kept from the last piece before the new ones, walks them up to the
 * last whole character, lets Qt convert that stretch and keeps the remainder for the next call.
 * Pieces must therefore come in file order, with last set on the final one, and after a failure a
 * decoder accepts nothing more. Encoding takes the whole text at once; code page 936 is derived
 * from the GB18030 bytes.
 */
#include "files/CsvEncoding.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace CsvEncoding {

namespace {

constexpr char16_t kEuro = 0x20AC;
constexpr unsigned char kEuroByte = 0x80;
const char *const kGb18030 = "GB18030";

bool in(unsigned char b, unsigned char lo, unsigned char hi)
{
    return b >= lo && b <= hi;
}

// The length of the UTF-8 sequence a byte starts; 0 for a byte that starts none.
int utf8Length(unsigned char b)
{
    if (b < 0x80)
        return 1;
    // 0xC0 and 0xC1 could begin nothing but overlong forms, and 0xF5 upwards nothing but code
    // points past U+10FFFF; they end at 0 like the continuation bytes.
    if (in(b, 0xC2, 0xDF))
        return 2;
    if (in(b, 0xE0, 0xEF))
        return 3;
    if (in(b, 0xF0, 0xF4))
        return 4;
    return 0;
}

// The second byte's range excludes overlong forms, surrogates and code points past U+10FFFF.
bool utf8Second(unsigned char lead, unsigned char b)
{
    switch (lead) {
    case 0xE0:
        return in(b, 0xA0, 0xBF);
    case 0xED:
        return in(b, 0x80, 0x9F);
    case 0xF0:
        return in(b, 0x90, 0xBF);
    case 0xF4:
        return in(b, 0x80, 0x8F);
    default:
        return in(b, 0x80, 0xBF);
    }
}

// The GB18030 sequence at `at` by its byte ranges: its length, 0 when the bytes start none,
// -1 when the bytes end before it does.
int gbLength(QByteArrayView d, qsizetype at)
{
    // Callers pass a position inside the data, since the first byte is read without a length
    // check. Each byte is judged before the next is asked for, so -1 means that what is there
    // fits: 81 30 gives -1, 81 20 gives 0, 81 30 81 30 gives 4.
    const auto b = [&](qsizetype i) { return static_cast<unsigned char>(d.at(at + i)); };
    const qsizetype left = d.size() - at;
    if (b(0) < 0x80)
        return 1;
    if (!in(b(0), 0x81, 0xFE))
        return 0;
    if (left < 2)
        return -1;
    if (in(b(1), 0x40, 0x7E) || in(b(1), 0x80, 0xFE))
        return 2;
    if (!in(b(1), 0x30, 0x39))
        return 0;
    if (left < 3)
        return -1;
    if (!in(b(2), 0x81, 0xFE))
        return 0;
    if (left < 4)
        return -1;
    return in(b(3), 0x30, 0x39) ? 4 : 0;
}

bool gbDecode(QByteArrayView bytes, QString *out)
{
    QStringDecoder decoder(kGb18030, QStringConverter::Flag::Stateless);
    // Decoded into a text of its own first, so out gains nothing from a run the codec refuses.
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return false;
    if (out)
        out->append(text);
    return true;
}

// The code page 936 form of a GB18030 text: the euro sign as one byte, and no sequence that
// code page lacks (four-byte ones, and the two-byte codes GB18030 gave characters that GBK
// has only as private-use ones).
bool toCp936(const QByteArray &gb, QByteArray *out)
{
    bool ok = true;
    out->reserve(out->size() + gb.size());
    for (qsizetype i = 0; i < gb.size();) {
        const int n = gbLength(gb, i);
        const auto b0 = static_cast<unsigned char>(gb.at(i));
        if (n == 1) {
            out->append(gb.at(i++));
            continue;
        }
        if (n != 2) {
            ok = false;
            // gbLength() may give 0 or -1; stepping one byte then keeps the loop moving to its
            // end.
            i += n > 0 ? n : 1;
            continue;
        }
        const auto b1 = static_cast<unsigned char>(gb.at(i + 1));
        if (b0 == 0xA2 && b1 == 0xE3) {
            out->append(char(kEuroByte));
        } else if ((b0 == 0xFE && in(b1, 0x50, 0xA0)) || (b0 == 0xA9 && in(b1, 0x89, 0x95)) || (b0 == 0xA8 && b1 == 0xBF)) {
            ok = false;
        } else {
            out->append(gb.sliced(i, 2));
        }
        i += 2;
    }
    return ok;
}

} // namespace

Decoder::Decoder(Encoding e) : m_encoding(e) {}

bool Decoder::fail(qint64 at)
{
    m_bad = at;
    return false;
}

bool Decoder::decode(QByteArrayView bytes, bool last, QString *out)
{
    // After a failure the carry and offset are no longer in step with the input, so every further
    // piece is refused and badOffset() keeps the first place.
    if (m_bad >= 0)
        return false;
    if (m_encoding == Encoding::Utf16LE || m_encoding == Encoding::Utf16BE)
        return decodeUtf16(bytes, last, out);
    if (m_encoding == Encoding::Gb18030 || m_encoding == Encoding::Cp936)
        return decodeGb18030(bytes, last, out);
    return decodeUtf8(bytes, last, out);
}

bool Decoder::decodeUtf8(QByteArrayView bytes, bool last, QString *out)
{
    // data begins at m_offset in the input, so m_offset + i is the absolute place of a byte,
    // whichever piece brought it.
    const QByteArray data = m_carry + bytes.toByteArray();
    const qsizetype n = data.size();
    qsizetype i = 0;
    qsizetype end = n; // of the whole characters
    while (i < n) {
        const auto b = static_cast<unsigned char>(data.at(i));
        if (b < 0x80) {
            ++i;
            continue;
        }
        const int len = utf8Length(b);
        if (len == 0)
            return fail(m_offset + i);
        // A sequence cut by the end of the piece. With E4 B8 at the end, the whole characters stop
        // before E4 and both bytes wait for the AD that completes U+4E2D; with E4 41 it fails at
        // E4 at once, without waiting.
        if (i + len > n) {
            // Every byte there is fits so far: the rest comes with the next piece.
            for (qsizetype k = i + 1; k < n; ++k) {
                const auto c = static_cast<unsigned char>(data.at(k));
                if (k == i + 1 ? !utf8Second(b, c) : !in(c, 0x80, 0xBF))
                    return fail(m_offset + i);
            }
            if (last)
                return fail(m_offset + i);
            end = i;
            break;
        }
        if (!utf8Second(b, static_cast<unsigned char>(data.at(i + 1))))
            return fail(m_offset + i);
        for (int k = 2; k < len; ++k) {
            if (!in(static_cast<unsigned char>(data.at(i + k)), 0x80, 0xBF))
                return fail(m_offset + i);
        }
        i += len;
    }
    // Reached once the entire piece has passed, so a bad byte leaves out untouched.
    if (out) {
        // Decoded as it stands: a U+FEFF that begins the text is the text's own.
        QStringDecoder dec(QStringConverter::Utf8, QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
        out->append(dec.decode(QByteArrayView(data).first(end)));
    }
    m_carry = data.sliced(end);
    m_offset += end;
    return true;
}

bool Decoder::decodeUtf16(QByteArrayView bytes, bool last, QString *out)
{
    const QByteArray data = m_carry + bytes.toByteArray();
    const bool le = m_encoding == Encoding::Utf16LE;
    const auto unit = [&](qsizetype at) {
        const auto a = static_cast<unsigned char>(data.at(at)), b = static_cast<unsigned char>(data.at(at + 1));
        return char16_t(le ? a | b << 8 : a << 8 | b);
    };
    const qsizetype n = data.size();
    qsizetype i = 0;
    while (i + 1 < n) {
        const char16_t u = unit(i);
        if (QChar::isLowSurrogate(u))
            return fail(m_offset + i);
        if (!QChar::isHighSurrogate(u)) {
            i += 2;
            continue;
        }
        // The high surrogate's partner is not all here yet: the 2 or 3 bytes left are carried
        // over.
        if (i + 3 >= n)
            break;
        if (!QChar::isLowSurrogate(unit(i + 2)))
            return fail(m_offset + i);
        i += 4;
    }
    if (last && i < n)
        return fail(m_offset + i); // a cut-off last character
    if (out) {
        QStringDecoder dec(le ? QStringConverter::Utf16LE : QStringConverter::Utf16BE,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
        out->append(dec.decode(QByteArrayView(data).first(i)));
    }
    m_carry = data.sliced(i);
    m_offset += i;
    return true;
}

bool Decoder::decodeGb18030(QByteArrayView bytes, bool last, QString *out)
{
    const QByteArray data = m_carry + bytes.toByteArray();
    const qsizetype n = data.size();
    qsizetype i = 0;
    qsizetype runStart = 0; // of the bytes the codec reads: all but the one-byte euro signs
    // A run the codec refuses (a sequence of the right shape that stands for no character):
    // sequence by sequence, to find the one.
    const auto flush = [&](qsizetype runEnd) {
        if (runEnd <= runStart || gbDecode(QByteArrayView(data).sliced(runStart, runEnd - runStart), out))
            return true;
        for (qsizetype k = runStart; k < runEnd;) {
            // The run holds sequences the main loop has already stepped over, so len is at least
            // 1.
            const int len = gbLength(data, k);
            if (!gbDecode(QByteArrayView(data).sliced(k, len), nullptr))
                return fail(m_offset + k);
            k += len;
        }
        return fail(m_offset + runStart);
    };
    while (i < n) {
        const auto b = static_cast<unsigned char>(data.at(i));
        if (b < 0x80) {
            ++i;
            continue;
        }
        // Must come before gbLength(), which gives 0 for 0x80. An 80 that is the second byte of a
        // pair, as in 81 80, never gets here because i steps over whole sequences.
        if (b == kEuroByte) {
            // What stands before the sign is written first, to keep the order: 41 80 42 gives A,
            // the euro sign, then B with runStart at 2. Text written this way stays in out even if
            // a later byte fails.
            if (!flush(i))
                return false;
            if (out)
                out->append(QChar(kEuro));
            runStart = ++i;
            continue;
        }
        const int len = gbLength(data, i);
        if (len == 0 || (len < 0 && last))
            return fail(m_offset + i);
        if (len < 0)
            break;
        i += len;
    }
    // i stands at the start of a cut sequence or at the end of the data, so a partial sequence
    // never reaches the codec.
    if (!flush(i))
        return false;
    m_carry = data.sliced(i);
    m_offset += i;
    return true;
}

bool encode(QStringView text, Encoding e, QByteArray *out)
{
    switch (e) {
    case Encoding::Utf8Bom:
    case Encoding::Utf8: {
        // Both UTF-8 forms give the same bytes; writing the mark is left to the caller.
        QStringEncoder enc(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
        out->append(QByteArray(enc.encode(text)));
        return !enc.hasError();
    }
    case Encoding::Utf16LE:
    case Encoding::Utf16BE: {
        QStringEncoder enc(e == Encoding::Utf16LE ? QStringConverter::Utf16LE : QStringConverter::Utf16BE,
                           QStringConverter::Flag::Stateless);
        out->append(QByteArray(enc.encode(text)));
        return !enc.hasError();
    }
    case Encoding::Gb18030:
    case Encoding::Cp936: {
        QStringEncoder enc(kGb18030, QStringConverter::Flag::Stateless);
        const QByteArray gb = enc.encode(text);
        if (enc.hasError())
            return false;
        if (e == Encoding::Gb18030) {
            out->append(gb);
            return true;
        }
        return toCp936(gb, out);
    }
    }
    return false;
}

} // namespace CsvEncoding
