#pragma once

#include <QString>
#include <QStringList>

// How quick find decides that one typed word matches one field's value, and where: any part
// of the value, Latin letters without case, full-width and half-width forms alike; a phone
// number's digits also without its dashes and spaces; a name by its pinyin (full syllables,
// initials, or both mixed, by any reading of each character).
namespace QuickMatch {

enum class Field { Text, Phone, Name };

// Where in the value the word matched, in the value's own UTF-16 positions.
struct Span
{
    int start = -1;
    int length = 0;
    bool found() const { return start >= 0; }
};

// The typed text's words: folded, split at any white space (the ideographic space too).
QStringList words(const QString &typed);

// The value folded for comparison (compatibility forms composed, case folded), and for each
// folded unit the position in the value it came from.
struct Folded
{
    QString text;
    QList<int> origin;
};
Folded fold(const QString &value);

// Whether a word is Latin letters alone (what pinyin is typed with).
bool isLatinLetters(const QString &word);
// A word written as a phone number (digits with - ( ) + . /): its digits; else empty.
QString phoneDigits(const QString &word);

// `word` as words() gives it.
Span findText(const QString &value, const QString &word);
Span findDigits(const QString &value, const QString &word); // only when word is a phone number
Span findPinyin(const QString &value, const QString &word); // only when word is Latin letters
Span find(const QString &value, const QString &word, Field field);

// Whether a match begins a word of the value (its start, or after a space or punctuation),
// which ranks it before a match inside a word.
bool startsWord(const QString &value, const Span &span);

} // namespace QuickMatch
