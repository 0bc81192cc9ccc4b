/*
 * Checks how a filter text is read and applied to a row. like() hands pattern and value straight
 * to the matcher, while parse() goes the whole way from text and column list to a yes or no for
 * one row. errors() and errorTextKeepsTheFilter() cover refusals: first that a DataError comes at
 * all, then its exact wording and position. quote() closes the circle by building a literal from a
 * text full of quotes and parsing it again. The tests share no state, so they can run in any
 * order.
 */
#include "platform/db/DataError.h"
#include "platform/db/Filter.h"

#include <QtTest>

class tst_Filter : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test pairs a slot with the one of the same name plus _data and runs it once per row, so
    // the two must be renamed together.
    void like_data();
    void like();
    void parse_data();
    void parse();
    void errors_data();
    void errors();
    void errorTextKeepsTheFilter_data();
    void errorTextKeepsTheFilter();
    void quote();
};

void tst_Filter::like_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("match");

    QTest::newRow("whole text only") << "华为" << "华为" << true;
    QTest::newRow("no wildcard added") << "华为" << "华为公司" << false;
    QTest::newRow("leading and trailing %") << "%科技%" << "北京科技有限公司" << true;
    QTest::newRow("% at both ends, absent") << "%科技%" << "北京贸易公司" << false;
    QTest::newRow("% inside") << "北京%公司" << "北京科技有限公司" << true;
    // The text after the last % has to sit at the very end of the value: 公司 is found here, but 二部
    // follows it.
    QTest::newRow("% inside, wrong end") << "北京%公司" << "北京科技有限公司二部" << false;
    QTest::newRow("% matches none") << "北京%公司" << "北京公司" << true;
    QTest::newRow("lone % matches empty") << "%" << "" << true;
    QTest::newRow("empty pattern, empty value") << "" << "" << true;
    QTest::newRow("empty pattern, text") << "" << "a" << false;
    QTest::newRow("underscore is literal") << "a_c" << "abc" << false;
    QTest::newRow("underscore matches itself") << "a_c" << "a_c" << true;
    QTest::newRow("star is literal") << "a*" << "abc" << false;
    QTest::newRow("latin letters ignore case") << "%abc%" << "xxABCxx" << true;
    // Case folding stops at the basic Latin letters; a general Unicode lower-casing would make
    // these two equal.
    QTest::newRow("full-width letters exact") << "ａ" << "Ａ" << false;
    // With % taking nothing, "aa" fits and then b meets the third a. The matcher has to come back
    // and let % take one a, which leaves "aab".
    QTest::newRow("backtracking") << "%aab" << "aaab" << true;
    QTest::newRow("several %") << "%a%b%c" << "xaybzc" << true;
    QTest::newRow("several %, wrong order") << "%a%b%c" << "xcybza" << false;
    QTest::newRow("quote in value") << "O'Brien%" << "O'Brien公司" << true;
    // Matching runs on UTF-8, where each of these characters is three bytes, so % has to swallow
    // exactly the three bytes of 北.
    QTest::newRow("multibyte not split") << "%京" << "北京" << true;
}

void tst_Filter::like()
{
    QFETCH(QString, pattern);
    QFETCH(QString, value);
    QFETCH(bool, match);
    QCOMPARE(Filter::likeMatch(pattern.toUtf8(), value.toUtf8()), match);
}

void tst_Filter::parse_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("row"); // values of columns A, B, C
    QTest::addColumn<bool>("accepted");

    const QStringList row{QStringLiteral("张三"), QStringLiteral("it's"), QStringLiteral("1")};
    QTest::newRow("like") << "A like '张%'" << row << true;
    QTest::newRow("like upper-case keyword") << "A LIKE '李%'" << row << false;
    QTest::newRow("equal") << "C='1'" << row << true;
    QTest::newRow("equal, spaced") << "C = '0'" << row << false;
    QTest::newRow("doubled quote") << "B like 'it''s'" << row << true;
    QTest::newRow("doubled quote, not equal") << "B = 'it'" << row << false;
    // Only the middle term holds: the doubled quote makes its pattern %'s, which fits it's.
    QTest::newRow("or, second term") << "A like '李%' or B like '%''s' or C='9'" << row << true;
    QTest::newRow("or, none") << "A like '李%' or B like 'x' or C='9'" << row << false;
    QTest::newRow("column name any case") << "c='1'" << row << true;
    QTest::newRow("bracketed name") << "[A] like '张三'" << row << true;
    // The literal runs to the last quote and its value is " or B='x", so this is one term on A and
    // not two terms.
    QTest::newRow("keyword inside literal") << "A like ' or B=''x'" << row << false;
}

void tst_Filter::parse()
{
    QFETCH(QString, filter);
    QFETCH(QStringList, row);
    QFETCH(bool, accepted);
    const QStringList cols{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")};
    const Filter f = Filter::parse(filter, cols);
    // The filter asks for a cell by its index in the column list given to parse(), so row must
    // keep the order of cols.
    QCOMPARE(f.accepts([&](int c) { return row.at(c).toUtf8(); }), accepted);
}

void tst_Filter::errors_data()
{
    QTest::addColumn<QString>("filter");
    QTest::newRow("unknown column") << "D like 'x'";
    QTest::newRow("unterminated literal") << "A like 'x";
    QTest::newRow("missing operator") << "A 'x'";
    QTest::newRow("and is not supported") << "A='x' and B='y'";
    QTest::newRow("dangling or") << "A='x' or";
    // Blank text is an error, not a filter that lets all rows through.
    QTest::newRow("empty") << "   ";
}

void tst_Filter::errors()
{
    QFETCH(QString, filter);
    const QStringList cols{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")};
    QVERIFY_THROWS_EXCEPTION(DataError, Filter::parse(filter, cols));
}

// The user's text goes into the message as it is, even when it looks like a placeholder.
void tst_Filter::errorTextKeepsTheFilter_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("message");
    // The position counts from 1 and may lie one past the end: this text has 10 characters, and
    // the missing quote is reported at 11. Inserting the parts with chained QString::arg calls
    // would replace the user's own %1.
    QTest::newRow("placeholder in a literal")
        << "A like '%1"
        << "筛选条件“A like '%1”有误（第 11 个字符）：值缺少结束的单引号。";
    QTest::newRow("placeholders as a column name")
        << "[%1%2] like 'x'"
        << "筛选条件“[%1%2] like 'x'”有误（第 7 个字符）：没有名为“%1%2”的字段。";
    QTest::newRow("placeholder after a good term")
        << "A='%3' or %2"
        << "筛选条件“A='%3' or %2”有误（第 13 个字符）：没有名为“%2”的字段。";
}

void tst_Filter::errorTextKeepsTheFilter()
{
    QFETCH(QString, filter);
    QFETCH(QString, message);
    const QStringList cols{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")};
    try {
        Filter::parse(filter, cols);
        // Reached only when parse() returns normally, which would otherwise let the test end
        // without comparing anything.
        QFAIL("the filter was accepted");
    } catch (const DataError &e) {
        QCOMPARE(e.text(), message);
    }
}

void tst_Filter::quote()
{
    // Three quotes inside become six, and one more is put at either end.
    QCOMPARE(Filter::quote(QStringLiteral("a'b''c")), QStringLiteral("'a''b''''c'"));
    // A quoted value always reads back as exactly itself.
    const QString nasty = QStringLiteral("x' or 单位名称 like '%");
    const QStringList cols{QStringLiteral("单位名称")};
    // Put between plain quotes, this text would end its literal after x and add a second term,
    // like '%', that accepts any value.
    const Filter f = Filter::parse(QStringLiteral("单位名称 = ") + Filter::quote(nasty), cols);
    QVERIFY(f.accepts([&](int) { return nasty.toUtf8(); }));
    // This is the check that would notice such a second term, since % also matches "anything".
    QVERIFY(!f.accepts([&](int) { return QByteArray("anything"); }));
}

QTEST_APPLESS_MAIN(tst_Filter)
#include "tst_filter.moc"
