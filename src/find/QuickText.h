#pragma once

#include "find/QuickMatch.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

// A unit as quick find compares it: each searched field folded once, and for the names
// (单位名称 and the three contacts) the letters their readings begin with and all letters of
// their readings, as bits. Made from the unit's values, or read back from the side index,
// which keeps the same thing as one text (the key) and a blob (the masks).
namespace QuickText {

// The fields searched, in the order the columns are read after ID; 省市 is read for showing.
enum Column {
    Name, Contact, Contact1, Contact2, Address, Mobile, Mobile1, Mobile2, Phone, Fax,
    Account, TaxNumber, Province, ColumnCount
};
constexpr int searchedColumns = Province;
constexpr int nameColumns = 4;
const QStringList &columnNames();
QuickMatch::Field matchKind(int column);

struct Unit
{
    QString folded[searchedColumns];
    quint32 initials[nameColumns] = {};
    quint32 letters[nameColumns] = {};
};

// QuickMatch::fold's text alone, without the positions.
QString fold(const QString &value);
// From the searched values (searchedColumns of them, in Column order).
void prepare(const QString *values, Unit &out, bool masks = true);

// The side index's form: the folded fields joined by U+001F, then U+001E and the digits of
// each phone field whose digits differ from its folded text (so that the index finds a number
// typed without its separators); and the masks.
QByteArray key(const Unit &u);
QByteArray masks(const Unit &u);
// Back from the key and masks; false when they are not of this form (a damaged index).
bool fromKey(QStringView key, QByteArrayView masks, Unit &out);

// The side file's form: a column per field for the index's trigrams, so that none spans two
// fields. The names, 地址 and 税务登记号 folded; each phone field by its digits alone, its text
// (kept whole in one unindexed column) indexed only where it holds more than digits and
// separators; then the masks, unindexed.
enum SideColumn {
    SideName, SideContact, SideContact1, SideContact2, SideAddress, SideTaxNumber,
    SideDigits, // the six phone fields' digits, one column each
    SideOddPhones = SideDigits + 6, SidePhones, SideMasks, SideColumnCount
};
QString sideColumnList(); // the columns' names in order: n0, n1, …
void sideValues(const Unit &u, QByteArray *out); // SideColumnCount values
bool fromSide(const QString *texts /* SidePhones + 1 texts */, QByteArrayView masks, Unit &out);

struct Word
{
    QString text;
    QString digits; // as a phone number, if it is one
    bool latin = false;
    quint32 first = 0;
    quint32 letters = 0;
};
std::vector<Word> prepareWords(const QStringList &words);

// How a unit matched all the words: the field and word of its best match, its rank (lower
// first: a name before other fields, a word's start before inside) and the sum of each word's
// best rank. column is -1 when some word matched nothing.
struct Match
{
    int column = -1;
    int word = -1;
    int rank = 0;
    int total = 0;
};
Match match(const Unit &u, const std::vector<Word> &words);

// The index's full-text query that every unit matching `words` also matches (the trigrams of
// each word long enough to have some), or an empty text when no word narrows the search.
QString indexQuery(const std::vector<Word> &words);

} // namespace QuickText
