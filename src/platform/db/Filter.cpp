/*
 * Turns filter text into a list of terms, or wraps a ready set of keys. Filter::parse() drives a
 * small Lexer from left to right: column name, operator, quoted literal, then `or` or the end.
 * Columns are resolved to indexes during parsing, so an unknown name fails there and not when rows
 * are tested. Every syntax error leaves through Lexer::fail().
 */
#include "platform/db/Filter.h"

#include "platform/db/DataError.h"

namespace {

class Lexer
{
public:
    explicit Lexer(const QString &text) : m_text(text) {}

    void skipSpace()
    {
        while (m_pos < m_text.size() && m_text.at(m_pos).isSpace())
            ++m_pos;
    }
    bool atEnd()
    {
        skipSpace();
        return m_pos >= m_text.size();
    }
    // Stops at a space, `=`, a quote or a parenthesis without consuming it, so `name='x'` needs no
    // spaces. The result is empty when such a character comes first, which callers have to check.
    QString word()
    {
        skipSpace();
        const int start = m_pos;
        while (m_pos < m_text.size()) {
            const QChar c = m_text.at(m_pos);
            if (c.isSpace() || c == QLatin1Char('=') || c == QLatin1Char('\'')
                || c == QLatin1Char('(') || c == QLatin1Char(')'))
                break;
            ++m_pos;
        }
        return m_text.mid(start, m_pos - start);
    }
    bool take(QChar c)
    {
        skipSpace();
        if (m_pos < m_text.size() && m_text.at(m_pos) == c) {
            ++m_pos;
            return true;
        }
        return false;
    }
    // A quoted literal, with '' standing for one quote.
    QString literal()
    {
        if (!take(QLatin1Char('\'')))
            fail(QStringLiteral("此处应为用单引号括起的值"));
        QString out;
        while (true) {
            if (m_pos >= m_text.size())
                fail(QStringLiteral("值缺少结束的单引号"));
            const QChar c = m_text.at(m_pos++);
            if (c == QLatin1Char('\'')) {
                // A quote followed by another is text and both are consumed; a lone one ends the
                // literal. `'it''s'` gives it's, and `''` gives an empty value.
                if (m_pos < m_text.size() && m_text.at(m_pos) == QLatin1Char('\'')) {
                    out += c;
                    ++m_pos;
                    continue;
                }
                return out;
            }
            out += c;
        }
    }
    [[noreturn]] void fail(const QString &why) const
    {
        // m_pos counts from 0, the message from 1.
        throw DataError(QStringLiteral("筛选条件“%1”有误（第 %2 个字符）：%3。")
                            .arg(m_text, QString::number(m_pos + 1), why));
    }

private:
    // A reference, not a copy: the text must outlive the lexer.
    const QString &m_text;
    int m_pos = 0;
};

} // namespace

// Leaves the terms empty, so accepts() is false for every row of such a filter; callers must look
// at keys() first.
Filter Filter::ofKeys(std::shared_ptr<const std::vector<qint64>> keys)
{
    Filter f;
    f.m_keys = std::move(keys);
    return f;
}

Filter Filter::parse(const QString &text, const QStringList &columns)
{
    Filter f;
    Lexer lx(text);
    if (lx.atEnd())
        lx.fail(QStringLiteral("筛选条件为空"));
    while (true) {
        QString name = lx.word();
        // Brackets are optional and don't protect spaces, since word() has already stopped at the
        // first one.
        if (name.startsWith(QLatin1Char('[')) && name.endsWith(QLatin1Char(']')))
            name = name.mid(1, name.size() - 2);
        if (name.isEmpty())
            lx.fail(QStringLiteral("此处应为字段名"));
        Term t;
        // The first column whose name matches without regard to case wins.
        for (int i = 0; i < columns.size(); ++i) {
            if (columns.at(i).compare(name, Qt::CaseInsensitive) == 0) {
                t.column = i;
                break;
            }
        }
        if (t.column < 0)
            lx.fail(QStringLiteral("没有名为“%1”的字段").arg(name));
        if (lx.take(QLatin1Char('='))) {
            t.like = false;
        } else {
            const QString op = lx.word();
            if (op.compare(QLatin1String("like"), Qt::CaseInsensitive) != 0)
                lx.fail(QStringLiteral("此处应为 like 或 ="));
            t.like = true;
        }
        t.literal = lx.literal().toUtf8();
        f.m_terms.push_back(t);
        if (lx.atEnd())
            break;
        const QString joiner = lx.word();
        if (joiner.compare(QLatin1String("or"), Qt::CaseInsensitive) != 0)
            lx.fail(QStringLiteral("条件之间只能用 or 连接"));
    }
    return f;
}

// The inverse of Lexer::literal(): what this writes, parse() reads back unchanged.
QString Filter::quote(const QString &value)
{
    QString q = value;
    q.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + q + QLatin1Char('\'');
}
