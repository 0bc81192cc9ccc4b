#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// The encodings CSV files come in, read piece by piece, and written as the program each
// export type is named for reads it.
namespace CsvEncoding {

enum class Encoding {
    Utf8Bom,
    Utf8,
    Utf16LE,
    Utf16BE,
    Gb18030, // read: GB18030 with 0x80 also the euro sign (code page 936); written strictly
    Cp936,   // written only: GBK as Excel on a Chinese Windows reads it, 0x80 the euro sign
};

// Decodes a file piece by piece; a character cut between two pieces is kept for the next.
class Decoder
{
public:
    explicit Decoder(Encoding e);

    // Appends the text of `bytes` to `out` (nullptr: only checks them); `last` at the end of
    // the file. False at the first byte that does not fit; badOffset() then says where it is,
    // counted from the first byte this decoder was given.
    bool decode(QByteArrayView bytes, bool last, QString *out);
    qint64 badOffset() const { return m_bad; }

private:
    bool decodeUtf8(QByteArrayView bytes, bool last, QString *out);
    bool decodeUtf16(QByteArrayView bytes, bool last, QString *out);
    bool decodeGb18030(QByteArrayView bytes, bool last, QString *out);
    bool fail(qint64 at);

    Encoding m_encoding;
    QByteArray m_carry; // the start of a character the next piece ends
    qint64 m_offset = 0; // of m_carry's first byte
    qint64 m_bad = -1;
};

// The bytes of `text` in an export encoding (UTF-8 without its BOM). False when a character
// of it has no form there; the bytes are then incomplete and must not be written.
bool encode(QStringView text, Encoding e, QByteArray *out);

} // namespace CsvEncoding
