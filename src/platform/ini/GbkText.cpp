#include "platform/ini/GbkText.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>

namespace GbkText {

namespace {

const char *const kCodec = "GB18030";
constexpr char16_t kEuro = 0x20AC;
constexpr char16_t kEscapeBase = 0xDC00; // + the byte, for bytes 0x80 to 0xFF
constexpr unsigned char kEuroByte = 0x80;

bool inRange(unsigned char b, unsigned char lo, unsigned char hi)
{
    return b >= lo && b <= hi;
}

// The length of the GB18030 sequence that starts at `at`, judged by its byte ranges alone;
// 0 when no sequence starts there.
qsizetype sequenceLength(QByteArrayView bytes, qsizetype at)
{
    const auto b = [&](qsizetype i) { return static_cast<unsigned char>(bytes.at(at + i)); };
    const qsizetype left = bytes.size() - at;
    if (!inRange(b(0), 0x81, 0xFE) || left < 2)
        return 0;
    if (inRange(b(1), 0x40, 0x7E) || inRange(b(1), 0x80, 0xFE))
        return 2;
    if (left >= 4 && inRange(b(1), 0x30, 0x39) && inRange(b(2), 0x81, 0xFE) && inRange(b(3), 0x30, 0x39))
        return 4;
    return 0;
}

// One character from a whole sequence, when it writes back as the same bytes (A2 E3, which
// GB18030 reads as the euro sign, does not: the euro sign is written as 0x80).
bool decodeOne(QByteArrayView sequence, QString &out)
{
    QStringDecoder decoder(kCodec);
    const QString ch = decoder.decode(sequence);
    if (decoder.hasError() || ch.isEmpty() || encode(ch) != sequence)
        return false;
    out += ch;
    return true;
}

void escape(QByteArrayView bytes, QString &out)
{
    for (const char c : bytes)
        out += QChar(char16_t(kEscapeBase + static_cast<unsigned char>(c)));
}

bool isEscape(QStringView text, qsizetype i)
{
    const char16_t c = text.at(i).unicode();
    // A low surrogate after a high one is half of a real character, not a stand-in.
    return c >= kEscapeBase + 0x80 && c <= kEscapeBase + 0xFF && (i == 0 || !text.at(i - 1).isHighSurrogate());
}

bool plain(QByteArrayView bytes)
{
    for (const char c : bytes) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    return true;
}

} // namespace

QString decode(QByteArrayView bytes)
{
    if (plain(bytes))
        return QString::fromLatin1(bytes);
    {
        // Most text is well-formed: take it whole when it reads and writes back unchanged.
        QStringDecoder decoder(kCodec);
        const QString whole = decoder.decode(bytes);
        if (!decoder.hasError() && encode(whole) == bytes)
            return whole;
    }
    QString out;
    out.reserve(bytes.size());
    qsizetype at = 0;
    while (at < bytes.size()) {
        const auto b = static_cast<unsigned char>(bytes.at(at));
        if (b < 0x80) {
            out += QLatin1Char(char(b));
            ++at;
            continue;
        }
        if (b == kEuroByte) {
            out += QChar(kEuro);
            ++at;
            continue;
        }
        // A sequence that reads as no character of its own is kept whole, else the lone byte.
        const qsizetype n = std::max<qsizetype>(sequenceLength(bytes, at), 1);
        if (n == 1 || !decodeOne(bytes.sliced(at, n), out))
            escape(bytes.sliced(at, n), out);
        at += n;
    }
    return out;
}

QByteArray encode(const QString &text)
{
    QByteArray out;
    out.reserve(text.size() * 2);
    QStringEncoder encoder(kCodec);
    qsizetype runStart = 0;
    const auto flush = [&](qsizetype end) {
        if (end > runStart)
            out += QByteArray(encoder.encode(QStringView(text).sliced(runStart, end - runStart)));
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        const bool escaped = isEscape(text, i);
        if (c != kEuro && !escaped)
            continue;
        flush(i);
        out += escaped ? char(c - kEscapeBase) : char(kEuroByte);
        runStart = i + 1;
    }
    flush(text.size());
    return out;
}

} // namespace GbkText
