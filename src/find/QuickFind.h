#pragma once

#include "find/QuickMatch.h"

#include <QString>
#include <QStringList>

#include <vector>

class Connection;

// The rows quick find searches: the unit's key and the fields it matches in, read once in one
// pass and kept while the quick find window is open. Read again when this program has written
// since (the connection's write count), and on a team's server also on a search that follows
// a pause, as colleagues write meanwhile.
class QuickFindRows
{
public:
    // The fields searched, in the order of the columns read after ID; 省市 is read for showing.
    enum Column {
        Name, Contact, Contact1, Contact2, Address, Mobile, Mobile1, Mobile2, Phone, Fax,
        Account, TaxNumber, Province, ColumnCount
    };
    static const QStringList &columnNames();
    static QuickMatch::Field matchKind(int column);
    static constexpr int searchedColumns = Province;

    struct Row
    {
        qint64 key = 0;
        QString values[ColumnCount];
        // Each searched value folded for comparison: the value itself (shared) where folding
        // leaves it as it is, as it mostly does.
        QString folded[searchedColumns];
        // Of the names (单位名称 and the contacts): the letters their readings begin with, and
        // all letters of their readings, as bits; Latin letters count in both.
        quint32 initials[4] = {};
        quint32 letters[4] = {};
    };

    // One unit that matched every word: the field and place of its best match.
    struct Hit
    {
        int row = -1;
        int column = -1;
        QuickMatch::Span span;
        int rank = 0; // lower first: a name before other fields, a word's start before inside
    };

    // Reads the rows when there are none yet or they may be stale. False when the user
    // cancelled a long read (there are no rows then). Throws DataError.
    bool ensureCurrent(Connection &cn);
    // Forgets the rows: the next ensureCurrent reads them again.
    void clear();

    // The units that match all the words, best first. An empty list of words matches nothing.
    // A search that only lengthens the words of the one before (typing on) looks only at the
    // units the one before found: whatever matches a word also matches its beginning.
    // With `ordered` at 0 or more only that many come first in order (the ones a window
    // lists); the rest follow in no particular order, which spares sorting a million hits.
    std::vector<Hit> search(const QStringList &words, int ordered = -1);

    const Row &row(int index) const { return m_rows[size_t(index)]; }
    int rowCount() const { return int(m_rows.size()); }
    // How many times the rows were read: the tests see a read again.
    int reads() const { return m_reads; }

    // How long a team's server rows may be used for a search that follows another.
    static constexpr qint64 serverPauseMs = 2000;

private:
    bool read(Connection &cn);
    // The best match of the row if it matches every word (row -1 if not); `total` sums each
    // word's best rank.
    struct Word;
    Hit matchRow(int index, const std::vector<Word> &words, int *total) const;
    // Whether every unit that matches `words` also matches `before`.
    static bool narrows(const QStringList &before, const QStringList &words);

    std::vector<Row> m_rows;
    const Connection *m_cn = nullptr;
    quint64 m_writeCount = 0;
    qint64 m_lastUse = 0;
    bool m_loaded = false;
    int m_reads = 0;
    // The last search, for the next one to narrow: its words and the rows it found, in order.
    QStringList m_lastWords;
    std::vector<int> m_lastRows;
    int m_lastRead = -1;
};
