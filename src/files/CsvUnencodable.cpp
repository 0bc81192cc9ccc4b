/*
 * Gathers what an encoding could not hold and words the message about it. note() tries the cells
 * of a record character by character and keeps a count of the failing cells, some of their names
 * and some of the characters. text() builds the message from these alone, so it makes sense once
 * none() is false.
 */
#include "files/CsvUnencodable.h"

#include "files/CsvFormat.h"

namespace {

constexpr int kNamedCells = 10;
constexpr int kNamedCharacters = 10;

// The characters of `text` (whole, surrogate pairs together) that `e` has no form for.
QStringList unencodableCharacters(const QString &text, CsvEncoding::Encoding e)
{
    QStringList out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const qsizetype len = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QString ch = text.mid(i, len);
        QByteArray ignored;
        // Each character is encoded by itself and the bytes are dropped; just the success matters.
        if (!CsvEncoding::encode(ch, e, &ignored))
            out.append(ch);
        i += len - 1;
    }
    return out;
}

} // namespace

void Unencodable::note(const QStringList &values)
{
    for (int c = 0; c < values.size(); ++c) {
        const QStringList lost = unencodableCharacters(values.at(c), m_encoding);
        if (lost.isEmpty())
            continue;
        ++m_cells;
        if (m_named.size() < kNamedCells)
            m_named << QStringLiteral("单位“%1”的“%2”").arg(values.value(0).left(40), m_header.value(c));
        for (const QString &ch : lost) {
            // size() counts UTF-16 units, so there is room for 20 one-unit characters or 10
            // surrogate pairs.
            if (!m_characters.contains(ch) && m_characters.size() < kNamedCharacters * 2)
                m_characters += ch;
        }
    }
}

QString Unencodable::text() const
{
    QString where = m_named.join(QStringLiteral("、"));
    if (m_cells > m_named.size())
        where += QStringLiteral("等");
    QString codes;
    for (qsizetype i = 0; i < m_characters.size(); ++i) {
        // A surrogate pair gives one code, so its second unit is skipped below. Short codes are
        // padded to four digits, as in U+00E9.
        const char32_t u = m_characters.at(i).isHighSurrogate() && i + 1 < m_characters.size()
            ? QChar::surrogateToUcs4(m_characters.at(i), m_characters.at(i + 1))
            : m_characters.at(i).unicode();
        if (u > 0xFFFF)
            ++i;
        codes += (codes.isEmpty() ? QString() : QStringLiteral(" ")) + QStringLiteral("U+%1").arg(uint(u), 4, 16, QLatin1Char('0')).toUpper();
    }
    return QStringLiteral("有 %1 个单元格含有 %2 编码无法表示的字符（%3：%4），文件没有写出。\n"
                          "请改选文件类型“CSV UTF-8”或“CSV GB18030”，它们能表示每一个字符。")
        .arg(m_cells)
        .arg(CsvFormat::encodingName(m_encoding), where, codes);
}
