#pragma once

#include "find/QuickText.h"

#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class Connection;
class Statement;

// A quick find search's slices on the server's index table: the units whose text passes the
// server's part of the words' conditions (every word but pinyin exactly; pinyin by its
// letters), compared here with the words, in key order. Which statement reads a slice is chosen here, not left to the
// server's plan for a statement of unknown words: a range of keys walked in key order, which
// never costs more than its range, or, once the first slices found the words rare, the trigram
// index over the rest at once.
class QuickServerSlices
{
public:
    QuickServerSlices(Connection &cn, const std::vector<QuickText::Word> &words, qint64 first, qint64 last);
    ~QuickServerSlices();

    // Reads the next slice, giving each unit that matches the words, in key order, to
    // `found`; false once every unit was seen. Throws DataError.
    using Found = std::function<void(qint64 key, const QuickText::Match &)>;
    bool next(const Found &found);
    qint64 after() const { return m_after; }

    // Keys in the first slice (small, so that the first results come at once) and in the others.
    static constexpr qint64 firstSliceKeys = 1000;
    static constexpr qint64 sliceKeys = 10000;
    // At most this many units in one slice on the trigram index; when the words are expected
    // to leave no more than half of it, the rest is read there at once.
    static constexpr qint64 indexedSliceUnits = 4000;

private:
    struct Param
    {
        QString text;
        qint64 number = 0;
        bool isText = true;
    };
    struct Shape
    {
        QString conditions;        // on q.文本 and q.拼音
        std::vector<Param> params; // theirs, from ?firstParam on
        int firstParam = 3;
    };
    Shape shape(bool trigrams) const;
    std::unique_ptr<Statement> statement(bool trigrams) const;
    bool slice(Statement &st, qint64 lower, qint64 upperOrLimit, const Shape &s, const Found &found, qint64 *rows);
    // A slice's units are compared on up to this many threads, each given at least so many.
    static constexpr size_t maxThreads = 4;
    static constexpr size_t rowsPerThread = 1000;

    Connection &m_cn;
    std::vector<QuickText::Word> m_words;
    bool m_masks = false;    // a pinyin word: the masks are read and tested
    bool m_narrows = false;  // a word the trigram index can narrow
    bool m_indexTried = false;
    qint64 m_first = 0;
    qint64 m_last = 0;
    qint64 m_after = 0;
    qint64 m_rows = 0;       // units read so far (passed the server's conditions)
    Shape m_walkShape;
    Shape m_indexShape;
    std::unique_ptr<Statement> m_walk;
    std::unique_ptr<Statement> m_index;
};
