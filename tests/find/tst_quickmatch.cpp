/*
 * Checks how a typed word is matched against a stored value, and which part of the value gets
 * marked. The typed text first goes through QuickMatch::words(), which folds and splits it;
 * QuickMatch::find() then returns a span, and the marked text is cut out of the original, unfolded
 * value. The later tests look at the splitting alone, at the pinyin table that supplies the
 * readings, and at startsWord(), which judges a span that find() returned.
 */
#include "find/Pinyin.h"
#include "find/QuickMatch.h"

#include <QtTest>

using QuickMatch::Field;

// Qt Test keeps table cells as QVariant, so Field must be a known metatype for addColumn and
// QFETCH.
Q_DECLARE_METATYPE(QuickMatch::Field)

class tst_QuickMatch : public QObject
{
    Q_OBJECT

private slots:
    void matches_data();
    void matches();
    void wordsAreFoldedAndSplit();
    void readingsComeFromTheTable_data();
    void readingsComeFromTheTable();
    void wordStart();
};

// Each row: a field's value, its kind, one typed word, and the part of the value that must be
// marked as the match (empty: no match).
void tst_QuickMatch::matches_data()
{
    // The order here must match the order of the << values in each row, and QFETCH in matches()
    // looks the columns up by these names.
    QTest::addColumn<QString>("value");
    QTest::addColumn<Field>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("marked");

    // Its syllables are bei jing ke ji fa zhan you xian gong si; the pinyin rows below take their
    // expected parts from these.
    const QString name = QStringLiteral("北京科技发展有限公司");
    QTest::newRow("substring") << name << Field::Name << QStringLiteral("科技") << QStringLiteral("科技");
    QTest::newRow("substring at the end") << name << Field::Text << QStringLiteral("公司") << QStringLiteral("公司");
    QTest::newRow("no such text") << name << Field::Text << QStringLiteral("上海") << QString();
    QTest::newRow("latin without case") << QStringLiteral("Apple 中国") << Field::Text << QStringLiteral("APPLE")
                                        << QStringLiteral("Apple");
    QTest::newRow("full-width letters typed") << QStringLiteral("IBM中国") << Field::Text
                                              << QStringLiteral("ｉｂｍ") << QStringLiteral("IBM");
    // Folding serves the comparison alone: the span still points into the stored text, so the
    // full-width letters are what gets marked.
    QTest::newRow("full-width letters stored") << QStringLiteral("ＩＢＭ中国") << Field::Text << QStringLiteral("ibm")
                                               << QStringLiteral("ＩＢＭ");
    QTest::newRow("full-width digits stored") << QStringLiteral("０７５５-１２３４") << Field::Phone
                                              << QStringLiteral("07551234") << QStringLiteral("０７５５-１２３４");
    // Separators between matched digits belong to the span: eight typed digits mark ten characters
    // here, the dash and the space included.
    QTest::newRow("phone without dashes") << QStringLiteral("0755-8600 1234") << Field::Phone
                                          << QStringLiteral("75586001") << QStringLiteral("755-8600 1");
    QTest::newRow("phone as written") << QStringLiteral("0755-86001234") << Field::Phone << QStringLiteral("5-8600")
                                      << QStringLiteral("5-8600");
    // The dash typed and the separators stored differ, yet the digits agree. The opening bracket
    // stands before the first matched digit and so stays outside the mark.
    QTest::newRow("phone with other separators") << QStringLiteral("(010) 6552.3388") << Field::Phone
                                                 << QStringLiteral("010-65523388")
                                                 << QStringLiteral("010) 6552.3388");
    QTest::newRow("digits of a text field are not folded") << QStringLiteral("0755-8600") << Field::Text
                                                           << QStringLiteral("07558600") << QString();
    QTest::newRow("full pinyin") << name << Field::Name << QStringLiteral("beijing") << QStringLiteral("北京");
    QTest::newRow("pinyin inside") << name << Field::Name << QStringLiteral("kejifazhan")
                                   << QStringLiteral("科技发展");
    QTest::newRow("initials") << name << Field::Name << QStringLiteral("bjkj") << QStringLiteral("北京科技");
    // Whole syllables and initials may be mixed within one word: bei, jing, k, j.
    QTest::newRow("mixed") << name << Field::Name << QStringLiteral("beijingkj") << QStringLiteral("北京科技");
    QTest::newRow("mixed the other way") << name << Field::Name << QStringLiteral("bjkeji") << QStringLiteral("北京科技");
    // Five letters mark four characters, split as f, zh, y, x.
    QTest::newRow("initial zh counts as one") << name << Field::Name << QStringLiteral("fzhyx")
                                              << QStringLiteral("发展有限");
    QTest::newRow("last syllable half typed") << name << Field::Name << QStringLiteral("beij")
                                              << QStringLiteral("北京");
    // After bei, the letters jin are neither the whole syllable jing nor its initial, and more
    // letters follow them, so nothing matches.
    QTest::newRow("a syllable half typed inside") << name << Field::Name << QStringLiteral("beijinkj") << QString();
    QTest::newRow("person's initials") << QStringLiteral("李明朗") << Field::Name << QStringLiteral("lml")
                                       << QStringLiteral("李明朗");
    QTest::newRow("polyphone, common reading") << QStringLiteral("重庆华联") << Field::Name << QStringLiteral("cq")
                                               << QStringLiteral("重庆");
    // Needs two rules at once: the reading zhong for 重, and z accepted as the initial of a zh
    // syllable.
    QTest::newRow("polyphone, other reading") << QStringLiteral("重庆华联") << Field::Name << QStringLiteral("zq")
                                              << QStringLiteral("重庆");
    QTest::newRow("polyphone, full") << QStringLiteral("重庆华联") << Field::Name << QStringLiteral("chongqing")
                                     << QStringLiteral("重庆");
    // None of the readings zhong, chong and tong begins with x.
    QTest::newRow("a reading the character lacks") << QStringLiteral("重庆华联") << Field::Name
                                                   << QStringLiteral("xq") << QString();
    // 吕 has lǚ alone (绿 also reads lù, which would hide a missing u for ü).
    QTest::newRow("u for ü") << QStringLiteral("吕氏商行") << Field::Name << QStringLiteral("lushi")
                             << QStringLiteral("吕氏");
    // The table itself spells ü as v, as the 绿 row further down shows, so this is the direct form
    // and lushi the tolerated one.
    QTest::newRow("v for ü") << QStringLiteral("吕氏商行") << Field::Name << QStringLiteral("lvshi")
                             << QStringLiteral("吕氏");
    QTest::newRow("pinyin only for names") << name << Field::Text << QStringLiteral("beijing") << QString();
    QTest::newRow("latin letters in a name") << QStringLiteral("TCL科技") << Field::Name << QStringLiteral("tclkj")
                                             << QStringLiteral("TCL科技");
    // The space is skipped while matching but lies between two matched characters, so it is marked
    // with them.
    QTest::newRow("across a space") << QStringLiteral("北京 科技") << Field::Name << QStringLiteral("bjkj")
                                    << QStringLiteral("北京 科技");
    // 𠮷 takes two UTF-16 units, so the span must be three units long to cover 𠮷野; a count of
    // characters would cut off 野.
    QTest::newRow("outside the basic plane") << QStringLiteral("𠮷野家餐饮") << Field::Text
                                             << QStringLiteral("𠮷野") << QStringLiteral("𠮷野");
    QTest::newRow("outside the basic plane by pinyin") << QStringLiteral("𠀀家") << Field::Name
                                                       << QStringLiteral("hejia") << QStringLiteral("𠀀家");
    QTest::newRow("initial zh typed as z") << name << Field::Name << QStringLiteral("fzyx") << QStringLiteral("发展有限");
    QTest::newRow("one letter") << name << Field::Name << QStringLiteral("k") << QStringLiteral("科");
}

void tst_QuickMatch::matches()
{
    QFETCH(QString, value);
    QFETCH(Field, field);
    QFETCH(QString, typed);
    QFETCH(QString, marked);

    // The same path as real input: folding of the typed side happens here. One word must come out,
    // which also shows that the dash in 010-65523388 does not split it.
    const QStringList words = QuickMatch::words(typed);
    QCOMPARE(words.size(), 1);
    const QuickMatch::Span span = QuickMatch::find(value, words.first(), field);
    // A failed search becomes an empty string, so one comparison covers both outcomes. Start and
    // length count UTF-16 units, as mid() expects.
    QCOMPARE(span.found() ? value.mid(span.start, span.length) : QString(), marked);
}

void tst_QuickMatch::wordsAreFoldedAndSplit()
{
    QCOMPARE(QuickMatch::words(QStringLiteral("  北京\u3000ＫＥＪＩ  0755 ")),
             (QStringList{QStringLiteral("北京"), QStringLiteral("keji"), QStringLiteral("0755")}));
    QVERIFY(QuickMatch::words(QStringLiteral(" \t ")).isEmpty());
}

void tst_QuickMatch::readingsComeFromTheTable_data()
{
    QTest::addColumn<QString>("character");
    QTest::addColumn<QStringList>("readings");
    QTest::newRow("one reading") << QStringLiteral("京") << QStringList{QStringLiteral("jing")};
    // The lists are compared in order, so the row fails if zhong is present but not first.
    QTest::newRow("most common first") << QStringLiteral("重")
                                       << QStringList{QStringLiteral("zhong"), QStringLiteral("chong"),
                                                      QStringLiteral("tong")};
    QTest::newRow("ü as v") << QStringLiteral("绿") << QStringList{QStringLiteral("lv"), QStringLiteral("lu")};
    QTest::newRow("extension B") << QStringLiteral("𠀀") << QStringList{QStringLiteral("he")};
    QTest::newRow("not a Chinese character") << QStringLiteral("A") << QStringList{};
}

void tst_QuickMatch::readingsComeFromTheTable()
{
    QFETCH(QString, character);
    QFETCH(QStringList, readings);
    const PinyinTable &table = PinyinTable::instance();
    // Without this check, an empty table would let the row for A pass, since no readings are
    // expected there.
    QVERIFY(!table.isEmpty());
    // Converted to UCS-4 first because 𠀀 is a surrogate pair, and its first QChar alone is not the
    // character.
    const PinyinTable::Readings r = table.readings(character.toUcs4().value(0));
    QStringList got;
    // The entries at r.first are syllable numbers, not text; syllable() turns each into its
    // spelling.
    for (int i = 0; i < r.count; ++i)
        got += QString::fromLatin1(table.syllable(r.first[i]));
    QCOMPARE(got, readings);
}

void tst_QuickMatch::wordStart()
{
    const QString value = QStringLiteral("深圳 华强电子");
    QVERIFY(QuickMatch::startsWord(value, QuickMatch::find(value, QStringLiteral("深圳"), Field::Text)));
    // The match by initials begins at 华, right after the space, so a word start inside the value
    // counts as well as position 0.
    QVERIFY(QuickMatch::startsWord(value, QuickMatch::find(value, QStringLiteral("hq"), Field::Name)));
    QVERIFY(!QuickMatch::startsWord(value, QuickMatch::find(value, QStringLiteral("电子"), Field::Text)));
    // 上海 is not in the value, so startsWord() is handed a span that found nothing and must answer
    // false.
    QVERIFY(!QuickMatch::startsWord(value, QuickMatch::find(value, QStringLiteral("上海"), Field::Text)));
}

QTEST_GUILESS_MAIN(tst_QuickMatch)
#include "tst_quickmatch.moc"
