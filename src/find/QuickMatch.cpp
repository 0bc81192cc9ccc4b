/*
 * Looks for a typed word in a field's value as plain text, as phone digits or as pinyin, and gives
 * the place of the match in the value as it was written. Values are folded first, with the origin
 * of each folded unit kept beside it, and matches are carried back through those origins. The
 * search functions fold the value but not the word, so words must come from words() or be folded
 * the same way.
 */
#include "find/QuickMatch.h"

#include "find/Pinyin.h"

#include <QRegularExpression>

#include <vector>

namespace QuickMatch {

// Only lower case passes, so an unfolded word such as "BJ" is refused and gets no pinyin search.
bool isLatinLetters(const QString &word)
{
    if (word.isEmpty())
        return false;
    for (QChar c : word)
        if (c.unicode() < 'a' || c.unicode() > 'z')
            return false;
    return true;
}

// "(010)-12" gives "01012". Any other character, a space included, gives an empty string, as does
// a word of separators alone; findDigits takes empty as no match.
QString phoneDigits(const QString &word)
{
    QString digits;
    for (QChar c : word) {
        if (c.unicode() >= '0' && c.unicode() <= '9')
            digits += c;
        else if (!QStringLiteral("-()+./").contains(c))
            return QString();
    }
    return digits;
}

namespace {

// Covers whole characters of the value, even when the match takes in only part of what one folded
// to: the ligature "ﬁ" folds to two units that both point to position 0, so finding just "f" gives
// start 0, length 1. The last character gets one more unit if it is a surrogate pair.
Span spanOf(const Folded &f, int start, int length, const QString &value)
{
    if (length <= 0)
        return {};
    const int from = f.origin.at(start);
    const int lastUnit = f.origin.at(start + length - 1);
    int to = lastUnit + 1;
    if (to < value.size() && value.at(lastUnit).isHighSurrogate())
        ++to;
    return {from, to - from};
}

// One position of the value for the pinyin walk.
struct Letter
{
    enum Kind { Han, Latin, Gap, Stop } kind = Stop;
    PinyinTable::Readings readings;
    char latin = 0;
    int start = 0; // UTF-16 position and length in the value
    int length = 1;
};

// Turns the value into positions the walk can step over one by one, each a whole character with
// its place in the value.
std::vector<Letter> lettersOf(const QString &value)
{
    const PinyinTable &table = PinyinTable::instance();
    std::vector<Letter> out;
    const Folded f = fold(value);
    for (int i = 0; i < f.text.size(); ++i) {
        Letter l;
        l.start = f.origin.at(i);
        char32_t c = f.text.at(i).unicode();
        if (f.text.at(i).isHighSurrogate() && i + 1 < f.text.size() && f.text.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(f.text.at(i), f.text.at(i + 1));
            ++i;
        }
        // Reaches to the origin of the next folded unit. That is zero when the next unit comes
        // from the same character, hence the minimum of 1.
        l.length = (i + 1 < f.text.size() ? f.origin.at(i + 1) : int(value.size())) - l.start;
        if (l.length <= 0)
            l.length = 1;
        if (c >= 'a' && c <= 'z') {
            l.kind = Letter::Latin;
            l.latin = char(c);
        } else if ((l.readings = table.readings(c)).count > 0) {
            l.kind = Letter::Han;
        } else if (QChar::isSpace(c) || QChar::isPunct(c) || QChar::isSymbol(c)) {
            l.kind = Letter::Gap;
        } else {
            l.kind = Letter::Stop; // a digit, or a character without a reading
        }
        // Several folded units of one character (a ligature, a composed form): one position.
        if (!out.empty() && out.back().start == l.start)
            continue;
        out.push_back(l);
    }
    return out;
}

// A reading's letter matches the typed one; ü (v) also as u.
bool same(char reading, QChar typed)
{
    return typed.unicode() == uchar(reading) || (reading == 'v' && typed.unicode() == 'u');
}

// Tries the ways a word can be spread over the letters. The table has a cell for each letter and
// word position: -2 not tried yet, -1 no match, otherwise the end. Without it the branches of each
// syllable would be walked again and again. Letters and word are held by reference and must
// outlive the walk.
class PinyinWalk
{
public:
    PinyinWalk(const std::vector<Letter> &letters, const QString &word)
        : m_letters(letters), m_word(word), m_memo((letters.size() + 1) * size_t(word.size() + 1), -2)
    {
    }

    // The position after the last letter of a match that begins at `at` with word[pos...];
    // -1 when there is none.
    int from(int at, int pos)
    {
        // Tested before the end of the letters, so that a match finishing on the value's last
        // character counts.
        if (pos == m_word.size())
            return at;
        if (at >= int(m_letters.size()))
            return -1;
        int &memo = m_memo[size_t(at) * size_t(m_word.size() + 1) + size_t(pos)];
        if (memo != -2)
            return memo;
        memo = -1;
        const Letter &l = m_letters[size_t(at)];
        // Gaps are stepped over inside a match but cannot begin one. A Stop has no branch here, so
        // it keeps the -1 and ends the attempt.
        if (l.kind == Letter::Gap && pos > 0) {
            memo = from(at + 1, pos);
        } else if (l.kind == Letter::Latin) {
            if (m_word.at(pos).unicode() == uchar(l.latin))
                memo = from(at + 1, pos + 1);
        } else if (l.kind == Letter::Han) {
            const PinyinTable &table = PinyinTable::instance();
            for (int r = 0; r < l.readings.count && memo < 0; ++r)
                memo = bySyllable(table.syllable(l.readings.first[r]), at, pos);
        }
        return memo;
    }

private:
    // The reading whole, its first letter, its initial zh, ch or sh, or, at the end of the
    // word, any beginning of it.
    int bySyllable(QByteArrayView syllable, int at, int pos)
    {
        const int left = int(m_word.size()) - pos;
        int common = 0;
        while (common < syllable.size() && common < left && same(syllable[common], m_word.at(pos + common)))
            ++common;
        if (common == 0)
            return -1;
        if (common == syllable.size()) {
            const int end = from(at + 1, pos + common);
            if (end >= 0)
                return end;
        }
        if (common == left)
            return at + 1; // the word ends inside this syllable
        // For a syllable of one letter this would repeat the whole-syllable attempt above.
        if (syllable.size() > 1) {
            const int end = from(at + 1, pos + 1);
            if (end >= 0)
                return end;
        }
        const bool twoLetterInitial = syllable.size() > 2 && syllable[1] == 'h'
            && QByteArrayView("zcs").contains(syllable[0]);
        if (twoLetterInitial && common >= 2)
            return from(at + 1, pos + 2);
        return -1;
    }

    const std::vector<Letter> &m_letters;
    const QString &m_word;
    std::vector<int> m_memo;
};

} // namespace

// Folding comes first because it also turns the ideographic space into a plain one, which the
// expression splits at.
QStringList words(const QString &typed)
{
    return fold(typed).text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
}

// Text and origin grow together, one entry for each folded unit, so an index into one is valid in
// the other. A full-width "Ａ" becomes "a"; a character that folds to several units repeats its
// start for each.
Folded fold(const QString &value)
{
    Folded f;
    f.text.reserve(value.size());
    f.origin.reserve(value.size());
    for (int i = 0; i < value.size(); ++i) {
        const int start = i;
        const char16_t u16 = value.at(i).unicode();
        // Most of a Chinese text: unified ideographs (and their extension A) fold to
        // themselves, so they skip the costly per-character normalisation.
        if ((u16 >= 0x4E00 && u16 <= 0x9FFF) || (u16 >= 0x3400 && u16 <= 0x4DBF)) {
            f.text += value.at(i);
            f.origin += start;
            continue;
        }
        int units = 1;
        if (value.at(i).isHighSurrogate() && i + 1 < value.size() && value.at(i + 1).isLowSurrogate())
            units = 2;
        const QString piece = value.mid(i, units);
        i += units - 1;
        const QChar c = piece.at(0);
        QString folded;
        if (units == 1 && c.unicode() < 0x80)
            folded = QString(c.toLower());
        else
            folded = piece.normalized(QString::NormalizationForm_KC).toCaseFolded();
        for (QChar u : folded) {
            f.text += u;
            f.origin += start;
        }
    }
    return f;
}

Span findText(const QString &value, const QString &word)
{
    if (word.isEmpty())
        return {};
    const Folded f = fold(value);
    const int at = int(f.text.indexOf(word));
    return at < 0 ? Span{} : spanOf(f, at, int(word.size()), value);
}

Span findDigits(const QString &value, const QString &word)
{
    const QString digits = phoneDigits(word);
    if (digits.isEmpty())
        return {};
    const Folded f = fold(value);
    // Dropping the separators from the value too lets "13800" match "138-0013". The kept origins
    // are 0, 1, 2, 4, 5 and so on, so the span is start 0, length 6, dash included.
    Folded onlyDigits;
    for (int i = 0; i < f.text.size(); ++i) {
        const QChar c = f.text.at(i);
        if (c.unicode() >= '0' && c.unicode() <= '9') {
            onlyDigits.text += c;
            onlyDigits.origin += f.origin.at(i);
        }
    }
    const int at = int(onlyDigits.text.indexOf(digits));
    return at < 0 ? Span{} : spanOf(onlyDigits, at, int(digits.size()), value);
}

Span findPinyin(const QString &value, const QString &word)
{
    if (!isLatinLetters(word))
        return {};
    const std::vector<Letter> letters = lettersOf(value);
    PinyinWalk walk(letters, word);
    // The leftmost start wins. The end is one past the last letter used, hence end - 1 for the
    // span.
    for (int at = 0; at < int(letters.size()); ++at) {
        if (letters[size_t(at)].kind == Letter::Gap)
            continue;
        const int end = walk.from(at, 0);
        if (end > at) {
            const Letter &last = letters[size_t(end - 1)];
            const int start = letters[size_t(at)].start;
            return {start, last.start + last.length - start};
        }
    }
    return {};
}

// A literal match comes first; digits are tried only for phones and pinyin only for names, each
// when the text was not found.
Span find(const QString &value, const QString &word, Field field)
{
    Span s = findText(value, word);
    if (!s.found() && field == Field::Phone)
        s = findDigits(value, word);
    if (!s.found() && field == Field::Name)
        s = findPinyin(value, word);
    return s;
}

// In "ab-cd" a match at 3 starts a word, since a dash stands before it; one at 1 does not. Letters
// and digits before the match are no boundary.
bool startsWord(const QString &value, const Span &span)
{
    if (!span.found())
        return false;
    if (span.start == 0)
        return true;
    const QChar before = value.at(span.start - 1);
    return before.isSpace() || before.isPunct() || before.isSymbol();
}

} // namespace QuickMatch
