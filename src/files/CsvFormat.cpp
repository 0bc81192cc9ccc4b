/*
 * Turns delimited text of unknown encoding into rows, and rows back into text and bytes. read runs
 * a chain in which each step needs the one before: decode settles the encoding, detectSeparator
 * looks at the first record, split cuts the text into fields. The first step to fail sets the
 * error, and the table then has no rows. For writing, record quotes and joins the fields, encode
 * makes the bytes, and byteOrderMark supplies the mark that encode leaves out.
 */
#include "files/CsvFormat.h"

#include "platform/ini/GbkText.h"

#include <QStringDecoder>

namespace {

using CsvFormat::Encoding;

bool startsWith(const QByteArray &bytes, const char *prefix, int n)
{
    return bytes.size() >= n && memcmp(bytes.constData(), prefix, size_t(n)) == 0;
}

// GBK as Windows writes it (code page 936, 0x80 the euro sign), widened to GB18030. The codec
// carries bytes it cannot read as stand-ins; a file with any of them is not GBK.
bool decodeGbk(const QByteArray &bytes, QString *text)
{
    *text = GbkText::decode(bytes);
    // A surrogate pair is a character beyond the BMP; a lone half is a stand-in.
    for (qsizetype i = 0; i < text->size(); ++i) {
        const QChar c = text->at(i);
        if (c.isHighSurrogate() && i + 1 < text->size() && text->at(i + 1).isLowSurrogate()) {
            // Moves to the low half; the loop's own increment then passes it, so the pair is not
            // taken for two lone halves.
            ++i;
            continue;
        }
        if (c.isSurrogate())
            return false;
    }
    return true;
}

// Decodes the whole file; false with `error` set when no encoding tried fits.
bool decode(const QByteArray &bytes, Encoding *encoding, QString *text, QString *error)
{
    auto run = [&](QStringConverter::Encoding e, qsizetype skip) {
        // Stateless makes a character cut off at the end of the bytes an error; otherwise the
        // decoder would hold it back for a further call.
        QStringDecoder dec(e, QStringConverter::Flag::Stateless);
        *text = dec.decode(QByteArrayView(bytes).sliced(skip));
        return !dec.hasError();
    };
    if (startsWith(bytes, "\xEF\xBB\xBF", 3)) {
        *encoding = Encoding::Utf8Bom;
        // The mark is binding: bytes that do not fit it are an error, and no other encoding is
        // tried.
        if (!run(QStringConverter::Utf8, 3)) {
            *error = QStringLiteral("文件开头标明是 UTF-8 编码，但其中有不合 UTF-8 的字节。");
            return false;
        }
        return true;
    }
    if (startsWith(bytes, "\xFF\xFE", 2) || startsWith(bytes, "\xFE\xFF", 2)) {
        const bool le = bytes.at(0) == '\xFF';
        *encoding = le ? Encoding::Utf16LE : Encoding::Utf16BE;
        if (!run(le ? QStringConverter::Utf16LE : QStringConverter::Utf16BE, 2)) {
            *error = QStringLiteral("文件开头标明是 UTF-16 编码，但其中有不合 UTF-16 的字节。");
            return false;
        }
        return true;
    }
    // Text in UTF-8 or GBK never holds a zero byte; a file that does is no text file.
    if (bytes.contains('\0')) {
        *error = QStringLiteral("这不是文本文件（其中有二进制数据）。");
        return false;
    }
    // UTF-8 is tried before GBK because its byte patterns are stricter: Chinese text in GBK seldom
    // passes as UTF-8, while UTF-8 bytes often pass as GBK. Plain ASCII fits both and is reported
    // as UTF-8. Text left by a failed attempt is overwritten by the next.
    if (run(QStringConverter::Utf8, 0)) {
        *encoding = Encoding::Utf8;
        return true;
    }
    if (decodeGbk(bytes, text)) {
        *encoding = Encoding::Gb18030;
        return true;
    }
    *error = QStringLiteral("文件中有无法识别的字节：既不是 UTF-8 编码，也不是 GBK（GB18030）编码。");
    return false;
}

// The separator the first record uses most, outside quotes: comma, semicolon or tab.
QChar detectSeparator(const QString &text)
{
    int comma = 0, semicolon = 0, tab = 0;
    bool quoted = false;
    for (const QChar c : text) {
        // A doubled quote inside a quoted field flips the state twice and so leaves it unchanged.
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        else if (quoted)
            continue;
        else if (c == QLatin1Char('\n') || c == QLatin1Char('\r'))
            break;
        else if (c == QLatin1Char(','))
            ++comma;
        else if (c == QLatin1Char(';'))
            ++semicolon;
        else if (c == QLatin1Char('\t'))
            ++tab;
    }
    // On a tie the comma wins, then the semicolon: two commas and two semicolons give a comma, one
    // semicolon and one tab a semicolon. A first record with no separator at all counts as
    // comma-separated.
    if (semicolon > comma && semicolon >= tab)
        return QLatin1Char(';');
    if (tab > comma && tab > semicolon)
        return QLatin1Char('\t');
    return QLatin1Char(',');
}

bool split(const QString &text, QChar sep, QList<CsvFormat::Row> *rows, QString *error)
{
    const QChar quote = QLatin1Char('"');
    const qsizetype n = text.size();
    qsizetype i = 0;
    int line = 1;
    while (i < n) {
        CsvFormat::Row row;
        row.line = line;
        bool endOfRecord = false;
        while (!endOfRecord) {
            QString field;
            // A quote has a meaning only as the first character of a field: ab"c" keeps its
            // quotes, while "ab"cd becomes abcd.
            if (i < n && text.at(i) == quote) {
                const int fieldLine = line;
                ++i;
                for (;;) {
                    if (i >= n) {
                        *error = QStringLiteral("第 %1 行开始的引号直到文件末尾都没有结束。").arg(fieldLine);
                        return false;
                    }
                    const QChar c = text.at(i);
                    if (c == quote) {
                        // Two quotes in a row stand for one in the field, so "a""b" yields a"b; a
                        // single one closes it.
                        if (i + 1 < n && text.at(i + 1) == quote) {
                            field += quote;
                            i += 2;
                            continue;
                        }
                        ++i;
                        break;
                    }
                    if (c == QLatin1Char('\n'))
                        ++line;
                    field += c;
                    ++i;
                    // Tested at each character, so that a stray opening quote stops at the limit
                    // instead of gathering the rest of a large file.
                    if (field.size() > CsvFormat::maxFieldLength) {
                        *error = QStringLiteral("第 %1 行有一个超过 1 MB 的字段，文件可能已损坏。").arg(fieldLine);
                        return false;
                    }
                }
            }
            // Unquoted text, or what follows a closing quote up to the separator.
            const qsizetype start = i;
            while (i < n && text.at(i) != sep && text.at(i) != QLatin1Char('\n') && text.at(i) != QLatin1Char('\r'))
                ++i;
            field += QStringView(text).mid(start, i - start);
            if (field.size() > CsvFormat::maxFieldLength) {
                *error = QStringLiteral("第 %1 行有一个超过 1 MB 的字段，文件可能已损坏。").arg(line);
                return false;
            }
            row.fields.append(field);
            if (i >= n) {
                endOfRecord = true;
            } else if (text.at(i) == sep) {
                // Leaves the record open, even at the end of the text: a, without a line break
                // goes round once more and yields a second, empty field. A final line break, by
                // contrast, ends the record and adds no row.
                ++i;
            } else {
                // CRLF, LF or a lone CR ends the record.
                if (text.at(i) == QLatin1Char('\r') && i + 1 < n && text.at(i + 1) == QLatin1Char('\n'))
                    ++i;
                ++i;
                ++line;
                endOfRecord = true;
            }
        }
        // An empty line arrives as one empty field and is dropped, though it has been counted in
        // line. A line holding just a separator has two fields and is kept.
        const bool blank = row.fields.size() == 1 && row.fields.first().isEmpty();
        if (!blank)
            rows->append(row);
    }
    return true;
}

} // namespace

namespace CsvFormat {

QString encodingName(Encoding e)
{
    switch (e) {
    case Encoding::Utf8Bom:
        return QStringLiteral("UTF-8（带 BOM）");
    case Encoding::Utf8:
        return QStringLiteral("UTF-8");
    case Encoding::Utf16LE:
        return QStringLiteral("UTF-16 LE");
    case Encoding::Utf16BE:
        return QStringLiteral("UTF-16 BE");
    case Encoding::Gb18030:
        return QStringLiteral("GBK（GB18030）");
    }
    return QString();
}

QString separatorName(QChar separator)
{
    if (separator == QLatin1Char(';'))
        return QStringLiteral("分号");
    if (separator == QLatin1Char('\t'))
        return QStringLiteral("制表符");
    return QStringLiteral("逗号");
}

QString quoted(const QString &field, QChar separator)
{
    // Depends on the separator in use: a;b stays bare between commas but is quoted between
    // semicolons. Line breaks need quotes because split would end the record there. Spaces do not,
    // since split keeps them.
    const bool needs = field.contains(separator) || field.contains(QLatin1Char('"'))
        || field.contains(QLatin1Char('\n')) || field.contains(QLatin1Char('\r'));
    if (!needs)
        return field;
    QString out = field;
    // Doubling comes before the outer quotes are added, or those would be doubled too: a"b becomes
    // "a""b".
    out.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + out + QLatin1Char('"');
}

QString record(const QStringList &fields, QChar separator)
{
    QString out;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i > 0)
            out += separator;
        out += quoted(fields.at(i), separator);
    }
    // Ends the last record as well. An empty list or one empty field gives a bare line break,
    // which split takes for a blank line.
    out += QStringLiteral("\r\n");
    return out;
}

QByteArray byteOrderMark(Encoding e)
{
    // Kept apart from encode so that text encoded in several pieces can get the mark once, in
    // front.
    return e == Encoding::Utf8Bom ? QByteArray("\xEF\xBB\xBF", 3) : QByteArray();
}

QByteArray encode(const QString &text, Encoding e)
{
    if (e == Encoding::Gb18030)
        return GbkText::encode(text);
    return text.toUtf8();
}

Table read(const QByteArray &bytes)
{
    Table t;
    QString text;
    if (!decode(bytes, &t.encoding, &text, &t.error))
        return t;
    // UTF-16 returns from decode before the search for zero bytes, since its ASCII characters
    // contain them. Zero characters are therefore looked for here, in the decoded text.
    if (text.contains(QChar(0))) {
        t.error = QStringLiteral("这不是文本文件（其中有二进制数据）。");
        return t;
    }
    t.separator = detectSeparator(text);
    // split appends rows as it goes, so those read before the error are removed: a damaged file
    // gives no partial table.
    if (!split(text, t.separator, &t.rows, &t.error))
        t.rows.clear();
    return t;
}

} // namespace CsvFormat
