#pragma once

#include "platform/db/MatchRule.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

// The dataset filter language: terms `column like 'pattern'` and `column = 'value'`,
// joined by `or`; single quotes inside a literal are doubled. It is evaluated by us and
// never reaches SQL.
//
// Matching is MatchRule's: '%' the only wildcard, Latin letters A-Z without regard to case,
// everything else exactly; '=' compares the same way without wildcards.
class Filter
{
public:
    struct Term
    {
        int column = -1;     // 0-based column of the dataset
        bool like = false;   // like pattern, or plain equality
        QByteArray literal;  // UTF-8
    };

    // Parses `text` against the dataset's column names; throws DataError on a syntax error or
    // an unknown column.
    static Filter parse(const QString &text, const QStringList &columns);

    // Whether one row passes: `cell(column)` returns the column's UTF-8 text.
    template<typename CellFn>
    bool accepts(CellFn cell) const
    {
        for (const Term &t : m_terms) {
            const QByteArray value = cell(t.column);
            if (t.like ? likeMatch(t.literal, value) : equalFold(t.literal, value))
                return true;
        }
        return false;
    }

    const std::vector<Term> &terms() const { return m_terms; }

    // A filter that passes the rows with these keys (sorted, each once) rather than by their
    // values: a set a statement chose once, which a text cannot spell.
    static Filter ofKeys(std::shared_ptr<const std::vector<qint64>> keys);
    // The keys of such a filter; null for one of terms.
    const std::vector<qint64> *keys() const { return m_keys.get(); }

    static bool likeMatch(const QByteArray &pattern, const QByteArray &value) { return MatchRule::like(pattern, value); }
    static bool equalFold(const QByteArray &a, const QByteArray &b) { return MatchRule::equal(a, b); }
    // Quotes a value as a filter literal: 'it''s'.
    static QString quote(const QString &value);

private:
    std::vector<Term> m_terms;
    std::shared_ptr<const std::vector<qint64>> m_keys;
};
