/*
 * Reads delimited text of unknown encoding and separator one record at a time, and builds records
 * for writing. Opening settles the encoding, from a byte order mark or else by trying decoders on
 * the whole file, then fills the buffer and guesses the separator from it; it must succeed before
 * records can be read. From then on a parser takes records from the buffered text and asks for a
 * refill when one is cut off by its end. The first error text stops the reading. The writing
 * functions are independent of the reader and put an apostrophe before formula starts ahead of
 * quoting.
 */
#include "files/CsvFormat.h"

#include <QBuffer>
#include <QIODevice>

namespace {

using CsvFormat::Encoding;

constexpr qint64 kPiece = 1 << 20; // bytes read at a time

bool startsWith(const QByteArray &bytes, const char *prefix, int n)
{
    return bytes.size() >= n && memcmp(bytes.constData(), prefix, size_t(n)) == 0;
}

// The separator the first record uses most, outside quotes: comma, semicolon or tab.
QChar detectSeparator(QStringView text)
{
    int comma = 0, semicolon = 0, tab = 0;
    bool quoted = false;
    // A doubled quote flips the flag twice and changes nothing, and line breaks inside quotes do
    // not end the record.
    for (const QChar c : text) {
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
    // Comma wins its ties, and semicolon wins one with tab: a;b;c,d gives a semicolon, a;b,c a
    // comma, and a single column falls to the comma too.
    if (semicolon > comma && semicolon >= tab)
        return QLatin1Char(';');
    if (tab > comma && tab > semicolon)
        return QLatin1Char('\t');
    return QLatin1Char(',');
}

// The characters a spreadsheet starts a formula with (OWASP's list for CSV).
bool startsFormula(QStringView text)
{
    if (text.isEmpty())
        return false;
    switch (text.front().unicode()) {
    case '=':
    case '+':
    case '-':
    case '@':
    case '\t':
    case '\r':
        return true;
    default:
        return false;
    }
}

// ' as often as it comes, then a formula's first character.
bool quotesBeforeFormula(QStringView text)
{
    qsizetype i = 0;
    while (i < text.size() && text.at(i) == QLatin1Char('\''))
        ++i;
    return startsFormula(text.sliced(i));
}

QString tooLong(int line)
{
    return QStringLiteral("第 %1 行有一个超过 %2 个字符的字段，文件可能已损坏。").arg(line).arg(CsvFormat::maxFieldChars);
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
        return QStringLiteral("GB18030（GBK）");
    case Encoding::Cp936:
        return QStringLiteral("GBK（Excel 中文版）");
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

QString neutralised(const QString &field)
{
    // A field that already reads '=1 gets another apostrophe and becomes ''=1, so that restored()
    // can take exactly one off again. 'abc is left alone. Negative numbers are affected too: -5
    // becomes '-5.
    return quotesBeforeFormula(field) ? QLatin1Char('\'') + field : field;
}

QString restored(const QString &field)
{
    // Tests what follows the first apostrophe, so one is taken off exactly where neutralised() put
    // one: '=1 gives =1, 'abc stays.
    if (field.startsWith(QLatin1Char('\'')) && quotesBeforeFormula(QStringView(field).sliced(1)))
        return field.mid(1);
    return field;
}

QString quoted(const QString &field, QChar separator)
{
    // Done before quoting, so the apostrophe lands inside the quotes: with a comma as separator,
    // =a,b becomes "'=a,b".
    const QString out = neutralised(field);
    const bool needs = out.contains(separator) || out.contains(QLatin1Char('"')) || out.contains(QLatin1Char('\n'))
        || out.contains(QLatin1Char('\r'));
    if (!needs)
        return out;
    QString q = out;
    q.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

QString record(const QStringList &fields, QChar separator)
{
    QString out;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i > 0)
            out += separator;
        out += quoted(fields.at(i), separator);
    }
    // A record of one empty field is just the line break, which Reader::next() skips as blank.
    out += QStringLiteral("\r\n");
    return out;
}

QByteArray byteOrderMark(Encoding e)
{
    return e == Encoding::Utf8Bom ? QByteArray("\xEF\xBB\xBF", 3) : QByteArray();
}

Reader::Reader(QIODevice &in) : m_in(in) {}

bool Reader::refuse(const QString &text)
{
    m_error = text;
    return false;
}

int Reader::lineAt(qint64 offset)
{
    // UTF-16 has the line feed as a zero byte beside 0x0A, at an even offset from the BOM.
    const bool utf16 = m_encoding == Encoding::Utf16LE || m_encoding == Encoding::Utf16BE;
    const int lowByte = m_encoding == Encoding::Utf16BE ? 1 : 0;
    int line = 1;
    m_in.seek(m_start);
    qint64 at = 0;
    while (at < offset) {
        const QByteArray piece = m_in.read(qMin(kPiece, offset - at));
        if (piece.isEmpty())
            break;
        for (qsizetype i = 0; i < piece.size(); ++i) {
            if (piece.at(i) == '\n' && (!utf16 || (at + i) % 2 == lowByte))
                ++line;
        }
        at += piece.size();
    }
    return line;
}

QString Reader::badBytes(qint64 offset, const QString &encodingText)
{
    // offset counts from m_start and from 0, the message from the file's beginning and from 1:
    // behind a 3-byte mark, offset 0 is byte 4.
    return QStringLiteral("第 %1 行（从文件开头数第 %2 个字节）有不合 %3 编码的字节。")
        .arg(lineAt(offset))
        .arg(m_start + offset + 1)
        .arg(encodingText);
}

qint64 Reader::firstBadByte(Encoding e)
{
    CsvEncoding::Decoder check(e);
    m_in.seek(m_start);
    for (;;) {
        const QByteArray piece = m_in.read(4 * kPiece);
        // atEnd() catches a file whose size is an exact multiple of the piece; the last flag makes
        // a character cut off by the file's end count as bad.
        const bool last = piece.size() < 4 * kPiece || m_in.atEnd();
        if (!check.decode(piece, last, nullptr))
            return check.badOffset();
        if (last)
            return -1;
    }
}

bool Reader::open()
{
    m_in.seek(0);
    const QByteArray head = m_in.peek(4);
    bool known = true;
    if (startsWith(head, "\xEF\xBB\xBF", 3)) {
        m_encoding = Encoding::Utf8Bom;
        m_start = 3;
    } else if (startsWith(head, "\xFF\xFE", 2) || startsWith(head, "\xFE\xFF", 2)) {
        m_encoding = head.at(0) == '\xFF' ? Encoding::Utf16LE : Encoding::Utf16BE;
        m_start = 2;
    } else {
        known = false;
    }
    if (!known) {
        // Text in UTF-8 or GBK never holds a zero byte; a file that does is no text file.
        m_in.seek(0);
        // Has to come before the decoding tests, because a zero byte is valid UTF-8 and would pass
        // them.
        while (!m_in.atEnd()) {
            if (m_in.read(4 * kPiece).contains('\0'))
                return refuse(QStringLiteral("这不是文本文件（其中有二进制数据）。"));
        }
        // UTF-8 is tried first because it is the stricter test: E4 B8 AD E6 96 87, two characters
        // in UTF-8, also fits GB18030's byte ranges as three pairs. Plain ASCII passes as UTF-8.
        const qint64 utf8Bad = firstBadByte(Encoding::Utf8);
        if (utf8Bad < 0) {
            m_encoding = Encoding::Utf8;
        } else {
            const qint64 gbBad = firstBadByte(Encoding::Gb18030);
            if (gbBad >= 0) {
                // Where the damage is, as far as either reading came.
                const bool utf8Further = utf8Bad >= gbBad;
                // Set before badBytes(), whose line count depends on m_encoding. The larger offset
                // wins, and a tie goes to UTF-8.
                m_encoding = utf8Further ? Encoding::Utf8 : Encoding::Gb18030;
                return refuse(QStringLiteral("文件中有无法识别的字节：既不是 UTF-8 编码，也不是 GB18030（GBK）编码。按 %1 读，")
                                  .arg(utf8Further ? QStringLiteral("UTF-8") : QStringLiteral("GB18030"))
                              + badBytes(utf8Further ? utf8Bad : gbBad,
                                         utf8Further ? QStringLiteral("UTF-8") : QStringLiteral("GB18030")));
            }
            m_encoding = Encoding::Gb18030;
        }
    }
    m_decoder.emplace(m_encoding);
    m_in.seek(m_start);
    m_buf.clear();
    m_pos = 0;
    m_line = 1;
    m_atEnd = false;
    m_error.clear();
    if (!fill())
        return false;
    m_separator = detectSeparator(m_buf);
    return true;
}

bool Reader::fill()
{
    // Drops finished records but keeps the start of an unfinished one, which parse() reads again
    // from its beginning.
    m_buf.remove(0, m_pos);
    m_pos = 0;
    const QByteArray piece = m_in.read(kPiece);
    m_atEnd = piece.size() < kPiece || m_in.atEnd();
    const qsizetype before = m_buf.size();
    if (!m_decoder->decode(piece, m_atEnd, &m_buf)) {
        const QString name = m_encoding == Encoding::Utf8Bom ? QStringLiteral("UTF-8")
                                                             : encodingName(m_encoding);
        const qint64 bad = m_decoder->badOffset();
        return refuse(QStringLiteral("文件开头标明是 %1 编码，但").arg(name) + badBytes(bad, name));
    }
    // For UTF-16, zero bytes are normal, so the check is made on decoded characters, and on the
    // new ones alone.
    if (QStringView(m_buf).sliced(before).contains(QChar(0)))
        return refuse(QStringLiteral("这不是文本文件（其中有二进制数据）。"));
    return true;
}

Reader::Step Reader::parse(Row *row)
{
    // Works on local copies of position and line and stores them when a record is complete.
    // Returning More thus leaves the reader at the record's start, and the next call, after
    // fill(), rebuilds the row from there.
    const QChar quote = QLatin1Char('"');
    const QChar sep = m_separator;
    const qsizetype n = m_buf.size();
    qsizetype i = m_pos;
    int line = m_line;
    row->line = line;
    row->fields.clear();
    for (;;) {
        QString field;
        qsizetype chars = 0;
        if (i < n && m_buf.at(i) == quote) {
            const int fieldLine = line;
            ++i;
            for (;;) {
                if (i >= n) {
                    if (!m_atEnd)
                        return Step::More;
                    refuse(QStringLiteral("第 %1 行开始的引号直到文件末尾都没有结束。").arg(fieldLine));
                    return Step::Failed;
                }
                const QChar c = m_buf.at(i);
                if (c == quote) {
                    if (i + 1 >= n && !m_atEnd)
                        return Step::More; // a doubled quote or the closing one
                    if (i + 1 < n && m_buf.at(i + 1) == quote) {
                        field += quote;
                        ++chars;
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
                // Counts a surrogate pair once, by its high half. The limit also stops a stray
                // opening quote from swallowing a large file.
                if (!c.isLowSurrogate() && ++chars > maxFieldChars) {
                    refuse(tooLong(fieldLine));
                    return Step::Failed;
                }
            }
        }
        // Unquoted text, or what follows a closing quote up to the separator.
        const qsizetype start = i;
        while (i < n) {
            const QChar c = m_buf.at(i);
            if (c == sep || c == QLatin1Char('\n') || c == QLatin1Char('\r'))
                break;
            ++i;
            if (!c.isLowSurrogate() && ++chars > maxFieldChars) {
                refuse(tooLong(line));
                return Step::Failed;
            }
        }
        if (i >= n && !m_atEnd)
            return Step::More;
        field += QStringView(m_buf).sliced(start, i - start);
        row->fields.append(field);
        if (i >= n)
            break;
        // A separator is always followed by another field: "a," at the end of the file gives two,
        // the second empty.
        if (m_buf.at(i) == sep) {
            ++i;
            continue;
        }
        // CRLF, LF or a lone CR ends the record.
        if (m_buf.at(i) == QLatin1Char('\r')) {
            // Whether a line feed follows is not known yet; taken as a lone CR, a split CRLF would
            // leave its LF to count as another line.
            if (i + 1 >= n && !m_atEnd)
                return Step::More;
            if (i + 1 < n && m_buf.at(i + 1) == QLatin1Char('\n'))
                ++i;
        }
        ++i;
        ++line;
        break;
    }
    m_pos = i;
    m_line = line;
    return Step::Record;
}

bool Reader::next(Row *row)
{
    // False means either the end or a failure; error() tells them apart. Before open() there is no
    // decoder and the loop does not run.
    while (m_error.isEmpty() && m_decoder) {
        if (m_pos >= m_buf.size() && m_atEnd)
            return false;
        const Step s = parse(row);
        if (s == Step::Failed)
            return false;
        if (s == Step::More) {
            if (!fill())
                return false;
            continue;
        }
        // A line holding just "" counts as blank too, since parse() gives the same single empty
        // field.
        const bool blank = row->fields.size() == 1 && row->fields.first().isEmpty();
        if (!blank)
            return true;
    }
    return false;
}

Table read(const QByteArray &bytes)
{
    Table t;
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    Reader reader(buffer);
    if (!reader.open()) {
        t.error = reader.error();
        return t;
    }
    t.encoding = reader.encoding();
    t.separator = reader.separator();
    Row row;
    while (reader.next(&row))
        t.rows.append(row);
    t.error = reader.error();
    // All or nothing: rows read before the error are not handed out.
    if (!t.error.isEmpty())
        t.rows.clear();
    return t;
}

} // namespace CsvFormat
