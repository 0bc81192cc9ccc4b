/*
 * Turns a unit's values into a form that can be compared, stores that form for the index and reads
 * it back, and matches typed words against it. prepare folds the fields and makes the names'
 * letter masks; key and masks, or sideValues, write them out, and fromKey or fromSide restore the
 * same Unit. prepareWords readies the typed words once, and match then ranks a Unit against them.
 * indexQuery makes from the same words a query that may let through too much but must not lose a
 * unit that match would accept. The two have to change together.
 */
#include "find/QuickText.h"

#include "find/Pinyin.h"

#include <QSet>
#include <QVarLengthArray>

namespace QuickText {

using QuickMatch::Field;
using QuickMatch::Span;

const QStringList &columnNames()
{
    // In the order of Column, 省市 included, so that a Column value indexes this list.
    static const QStringList names = {
        QStringLiteral("单位名称"), QStringLiteral("联系人"), QStringLiteral("联系人1"), QStringLiteral("联系人2"),
        QStringLiteral("地址"),     QStringLiteral("手机"),   QStringLiteral("手机1"),   QStringLiteral("手机2"),
        QStringLiteral("电话"),     QStringLiteral("传真"),   QStringLiteral("账号"),    QStringLiteral("税务登记号"),
        QStringLiteral("省市"),
    };
    return names;
}

// The kind decides which ways of matching are tried besides the plain text: digits with separators
// skipped for Phone, readings for Name. Name may only be given to the first nameColumns columns,
// since match indexes the masks by column.
Field matchKind(int column)
{
    switch (column) {
    case Name:
    case Contact:
    case Contact1:
    case Contact2:
        return Field::Name;
    case Mobile:
    case Mobile1:
    case Mobile2:
    case Phone:
    case Fax:
    case Account:
        return Field::Phone;
    default:
        return Field::Text;
    }
}

namespace {

// These two separate the stored fields. A field's own text has them replaced by spaces where they
// would be mistaken for separators.
constexpr QChar fieldEnd = QChar(0x1f);
constexpr QChar digitsStart = QChar(0x1e);

quint32 bit(char32_t letter)
{
    // Bit 0 is a and bit 25 is z; anything else gives no bit.
    return letter >= 'a' && letter <= 'z' ? 1u << (letter - 'a') : 0;
}

char32_t codePointAt(const QString &s, int i, int *units)
{
    *units = 1;
    // A lone surrogate is returned as it is, as one unit, so the loops over a text still move on.
    if (s.at(i).isHighSurrogate() && i + 1 < s.size() && s.at(i + 1).isLowSurrogate()) {
        *units = 2;
        return QChar::surrogateToUcs4(s.at(i), s.at(i + 1));
    }
    return s.at(i).unicode();
}

// Only adds bits, so the masks must be zero beforehand, as they are in a new Unit. All readings of
// a character count, since the one meant is not known.
void nameMasks(const QString &folded, quint32 *initials, quint32 *letters)
{
    const PinyinTable &table = PinyinTable::instance();
    for (int i = 0; i < folded.size();) {
        int units = 1;
        const char32_t c = codePointAt(folded, i, &units);
        i += units;
        if (c >= 'a' && c <= 'z') {
            *initials |= bit(c);
            *letters |= bit(c);
            continue;
        }
        const PinyinTable::Readings r = table.readings(c);
        for (int k = 0; k < r.count; ++k) {
            const QByteArrayView syllable = table.syllable(r.first[k]);
            if (syllable.isEmpty())
                continue;
            // ü is written v and may be typed u.
            *initials |= bit(uchar(syllable[0])) | (syllable[0] == 'v' ? bit('u') : 0);
            for (char l : syllable)
                *letters |= bit(uchar(l)) | (l == 'v' ? bit('u') : 0);
        }
    }
}

QString digitsOf(const QString &folded)
{
    QString out;
    for (QChar c : folded)
        if (c.unicode() >= '0' && c.unicode() <= '9')
            out += c;
    return out;
}

// Where the digits of `digits` follow each other in `folded` with anything but digits between
// them skipped, as the digits of a phone number are found.
Span digitsIn(const QString &folded, const QString &digits)
{
    // The digits alone, and beside them where each stood. Searching 0625 in 010-6255 finds it at
    // digit 2; the digits there stand at 2 to 6 in the text, so the span is start 2, length 5.
    // `digits` must not be empty, or the end would be looked up at found - 1.
    QVarLengthArray<int, 64> at;
    QVarLengthArray<QChar, 64> only;
    for (int i = 0; i < folded.size(); ++i) {
        const QChar c = folded.at(i);
        if (c.unicode() >= '0' && c.unicode() <= '9') {
            at.append(i);
            only.append(c);
        }
    }
    const qsizetype found = QStringView(only.constData(), only.size()).indexOf(digits);
    if (found < 0)
        return {};
    const int start = at[found];
    return {start, at[found + digits.size() - 1] + 1 - start};
}

// One letter typed as pinyin: the first character with a reading that begins with it.
Span initialIn(const QString &value, QChar typed)
{
    const PinyinTable &table = PinyinTable::instance();
    for (int i = 0; i < value.size();) {
        int units = 1;
        const char32_t c = codePointAt(value, i, &units);
        const PinyinTable::Readings r = table.readings(c);
        for (int k = 0; k < r.count; ++k) {
            const QByteArrayView syllable = table.syllable(r.first[k]);
            if (!syllable.isEmpty()
                && (typed.unicode() == uchar(syllable[0]) || (syllable[0] == 'v' && typed.unicode() == 'u')))
                return {i, units};
        }
        i += units;
    }
    return {};
}

// The word's trigrams as the index's query: each one quoted, all of them required.
QString trigrams(const QString &text)
{
    // Counted in code points, so that a surrogate pair is one character of a trigram and is not
    // split. Fewer than three give no query.
    const QList<uint> points = text.toUcs4();
    if (points.size() < 3)
        return QString();
    QSet<QString> seen;
    QStringList terms;
    for (qsizetype i = 0; i + 3 <= points.size(); ++i) {
        QString t = QString::fromUcs4(reinterpret_cast<const char32_t *>(points.constData() + i), 3);
        // A repeated trigram adds nothing: aaaa gives one term, abcd gives two, abc and bcd.
        if (seen.contains(t))
            continue;
        seen.insert(t);
        // Quotes inside a term are doubled, or they would end it early and the rest would be read
        // as query syntax.
        terms << QLatin1Char('"') + t.replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
    }
    return terms.join(QStringLiteral(" AND "));
}

} // namespace

QString fold(const QString &value)
{
    bool plain = true;
    for (QChar c : value) {
        const char16_t u = c.unicode();
        // Ideographs of the two ranges and ASCII without capitals. One other character sends the
        // whole value through QuickMatch::fold.
        if (!((u >= 0x4E00 && u <= 0x9FFF) || (u >= 0x3400 && u <= 0x4DBF) || (u < 0x80 && !(u >= 'A' && u <= 'Z')))) {
            plain = false;
            break;
        }
    }
    // Most values: ideographs, digits and lower-case letters fold to themselves.
    return plain ? value : QuickMatch::fold(value).text;
}

void prepare(const QString *values, Unit &out, bool masks)
{
    for (int c = 0; c < searchedColumns; ++c)
        out.folded[c] = fold(values[c]);
    // Without masks the two arrays are left as they were; in a new Unit they are zero, and no name
    // then matches by its readings.
    if (masks)
        for (int n = 0; n < nameColumns; ++n)
            nameMasks(out.folded[n], &out.initials[n], &out.letters[n]);
}

QByteArray key(const Unit &u)
{
    QString k;
    for (int c = 0; c < searchedColumns; ++c) {
        QString f = u.folded[c];
        // One character for one, so the field keeps its length, and fromKey finds as many field
        // ends as there are fields.
        f.replace(fieldEnd, QLatin1Char(' ')).replace(digitsStart, QLatin1Char(' '));
        k += f;
        k += fieldEnd;
    }
    k += digitsStart;
    for (int c = Mobile; c <= Account; ++c) {
        const QString d = digitsOf(u.folded[c]);
        // 010-6255 adds 0106255, while a field of digits alone adds nothing, as its text already
        // holds them. The end mark is written either way.
        if (d != u.folded[c])
            k += d;
        k += fieldEnd;
    }
    return k.toUtf8();
}

QByteArray masks(const Unit &u)
{
    QByteArray out(int(sizeof(quint32)) * 2 * nameColumns, Qt::Uninitialized);
    // The numbers' bytes as they lie in memory, initials first: 16 and 16 bytes, which fill the
    // array. fromKey, fromSide and QuickSideWords read the same layout.
    memcpy(out.data(), u.initials, sizeof u.initials);
    memcpy(out.data() + sizeof u.initials, u.letters, sizeof u.letters);
    return out;
}

bool fromKey(QStringView key, QByteArrayView m, Unit &out)
{
    // Checked before the copies, which read this many bytes. After a later failure `out` is partly
    // filled and must not be used.
    if (m.size() != qsizetype(sizeof out.initials + sizeof out.letters))
        return false;
    memcpy(out.initials, m.data(), sizeof out.initials);
    memcpy(out.letters, m.data() + sizeof out.initials, sizeof out.letters);
    qsizetype from = 0;
    for (int c = 0; c < searchedColumns; ++c) {
        const qsizetype end = key.indexOf(fieldEnd, from);
        if (end < 0)
            return false;
        out.folded[c] = key.mid(from, end - from).toString();
        from = end + 1;
    }
    // The digits that follow are for the index alone and are not read back.
    return from < key.size() && key.at(from) == digitsStart;
}

QString sideColumnList()
{
    QStringList names;
    // c0 to c14; the number is the SideColumn value.
    for (int c = 0; c < SideColumnCount; ++c)
        names << QStringLiteral("c%1").arg(c);
    return names.join(QStringLiteral(", "));
}

namespace {

// The unit's column for each of the first six side columns, in SideColumn order. 税务登记号 comes after
// the phones in Column but before them here, so the numbers cannot be used directly.
constexpr int sideFields[] = {Name, Contact, Contact1, Contact2, Address, TaxNumber};

// Digits and the separators of a phone number alone (and spaces): all a word can match in it
// is then found by its digits.
bool plainPhone(const QString &folded)
{
    // An empty field counts as plain.
    for (QChar c : folded)
        if (!((c.unicode() >= '0' && c.unicode() <= '9') || c.isSpace() || QStringLiteral("-()+./").contains(c)))
            return false;
    return true;
}

} // namespace

void sideValues(const Unit &u, QByteArray *out)
{
    for (int i = 0; i < SideDigits; ++i)
        out[i] = u.folded[sideFields[i]].toUtf8();
    QString odd, phones;
    for (int c = Mobile; c <= Account; ++c) {
        // 手机 goes to side column 6 and 账号 to 11.
        out[SideDigits + c - Mobile] = digitsOf(u.folded[c]).toUtf8();
        QString f = u.folded[c];
        // Keeps the field ends in the joined text at exactly six, which fromSide checks.
        f.replace(fieldEnd, QLatin1Char(' '));
        // Text such as an added letter cannot be found through the digits, so the field is indexed
        // whole as well.
        if (!plainPhone(f))
            odd += f + fieldEnd;
        phones += f + fieldEnd;
    }
    out[SideOddPhones] = odd.toUtf8();
    out[SidePhones] = phones.toUtf8();
    out[SideMasks] = masks(u);
}

bool fromSide(const QString *texts, QByteArrayView m, Unit &out)
{
    if (m.size() != qsizetype(sizeof out.initials + sizeof out.letters))
        return false;
    memcpy(out.initials, m.data(), sizeof out.initials);
    memcpy(out.letters, m.data() + sizeof out.initials, sizeof out.letters);
    // The slots between these and SidePhones are not used: the digits can be made again from the
    // phones' texts.
    for (int i = 0; i < SideDigits; ++i)
        out.folded[sideFields[i]] = texts[i];
    const QString &phones = texts[SidePhones];
    qsizetype from = 0;
    for (int c = Mobile; c <= Account; ++c) {
        const qsizetype end = phones.indexOf(fieldEnd, from);
        if (end < 0)
            return false;
        out.folded[c] = phones.mid(from, end - from);
        from = end + 1;
    }
    // Text left over after the sixth field end means that the row is not of this form.
    return from == phones.size();
}

std::vector<Word> prepareWords(const QStringList &words)
{
    std::vector<Word> typed;
    for (const QString &w : words) {
        Word t;
        // Taken as it is: the words must be folded already, as match compares them with folded
        // fields.
        t.text = w;
        t.digits = QuickMatch::phoneDigits(w);
        t.latin = QuickMatch::isLatinLetters(w);
        if (t.latin) {
            // Only a to z have bits here. The first letter is kept apart because it must begin
            // some character's reading.
            t.first = bit(w.at(0).unicode());
            for (QChar ch : w)
                t.letters |= bit(ch.unicode());
        }
        typed.push_back(t);
    }
    return typed;
}

// Every word must be found in some field, but different words may be found in different fields.
// With no words the column stays -1.
Match match(const Unit &u, const std::vector<Word> &words)
{
    Match best;
    int total = 0;
    for (int w = 0; w < int(words.size()); ++w) {
        const Word &word = words[size_t(w)];
        int wordRank = -1;
        for (int c = 0; c < searchedColumns; ++c) {
            const QString &folded = u.folded[c];
            if (folded.isEmpty())
                continue;
            const Field kind = matchKind(c);
            Span s;
            // The ways are tried from the cheapest on, and the first that applies to the field
            // decides. The masks spare most names the search through their readings.
            if (const qsizetype at = folded.indexOf(word.text); at >= 0)
                s = Span{int(at), int(word.text.size())};
            else if (kind == Field::Phone && !word.digits.isEmpty())
                s = digitsIn(folded, word.digits);
            else if (kind == Field::Name && word.latin && (u.initials[c] & word.first)
                     && (u.letters[c] & word.letters) == word.letters)
                s = word.text.size() == 1 ? initialIn(folded, word.text.at(0)) : QuickMatch::findPinyin(folded, word.text);
            if (!s.found())
                continue;
            // 0 is the start of a word in 单位名称, 1 inside one there, 2 and 3 the same in other
            // fields. Two words ranked 0 and 3 give rank 0 and total 3.
            const int rank = (c == Name ? 0 : 2) + (QuickMatch::startsWord(folded, s) ? 0 : 1);
            if (wordRank < 0 || rank < wordRank)
                wordRank = rank;
            // Only a lower rank replaces the best, so on a tie the earlier word and field stay.
            if (best.column < 0 || rank < best.rank)
                best = Match{c, w, rank, 0};
            if (rank == 0)
                break; // nothing ranks higher
        }
        if (wordRank < 0)
            return Match{};
        total += wordRank;
    }
    best.total = total;
    return best;
}

QString indexQuery(const std::vector<Word> &words)
{
    QStringList parts;
    for (const Word &w : words) {
        if (w.latin)
            continue; // it may match by its pinyin, which the index does not hold
        const QString text = trigrams(w.text);
        // A word under three characters has no trigram and is left to match.
        if (text.isEmpty())
            continue;
        if (w.digits.isEmpty() || w.digits == w.text) {
            parts << QLatin1Char('(') + text + QLatin1Char(')');
            continue;
        }
        // A number with separators matches as text or by its digits alone.
        const QString digits = trigrams(w.digits);
        // When the digits are too few for a trigram the word is dropped altogether: asking for its
        // text alone would lose units that match only by the digits.
        if (!digits.isEmpty())
            parts << QStringLiteral("((") + text + QStringLiteral(") OR (") + digits + QStringLiteral("))");
    }
    return parts.join(QStringLiteral(" AND "));
}

} // namespace QuickText
