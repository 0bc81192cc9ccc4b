#pragma once

// Shared by the tests of the file commands (besides TestProgram): files written in a small
// text form, and the database read back in it.

#include "common/TestProgram.h"
#include "data/Datamodule.h"
#include "platform/shell/FileDialog.h"
#include "platform/shell/Shell.h"

#include <QApplication>
#include <QFile>
#include <QtTest>
#include <QSet>
#include <QStringList>

#include <memory>

namespace FilesFixture {

inline QString appTitle() { return QStringLiteral("Orvane客户管理系统"); }

inline QByteArray bytesOf(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

inline void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    f.write(bytes);
}

// A database in text form, one line per row:
//   U|单位名称|地址      a unit; the visits and sales that follow belong to it
//   V|日期|评定|拜访小结  a visit
//   S|产品|价格|备注      a sale
// Lines are separated by '\n'; an empty text is an empty database.
inline void fill(SqlFile &db, const QString &text)
{
    db.exec(QStringLiteral("BEGIN"));
    qint64 unit = 0;
    const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &line : lines) {
        const QStringList f = line.split(QLatin1Char('|'));
        const QString kind = f.value(0);
        if (kind == QLatin1String("U"))
            unit = db.addUnit({{QStringLiteral("单位名称"), f.value(1)}, {QStringLiteral("地址"), f.value(2)}});
        else if (kind == QLatin1String("V"))
            db.addVisit(unit, f.value(1), f.value(2), f.value(3));
        else if (kind == QLatin1String("S"))
            db.addSale(unit, f.value(1), f.value(2), f.value(3));
        else
            qFatal("fill: bad line %s", qPrintable(line));
    }
    db.exec(QStringLiteral("COMMIT"));
}

// The file read back in the same form (units, visits and sales in ID order), plus a line per
// visit or sale that belongs to no unit.
inline QString dump(const QString &path)
{
    SqlFile db(path);
    QStringList out;
    const auto units = db.rows(QStringLiteral("SELECT ID, 单位名称, 地址 FROM 单位信息 ORDER BY ID"));
    for (const QStringList &u : units) {
        out.append(QStringLiteral("U|%1|%2").arg(u.at(1), u.at(2)));
        for (const QStringList &v : db.rows(QStringLiteral("SELECT 日期, 评定, 拜访小结 FROM 拜访记录 WHERE 单位ID = %1 ORDER BY ID").arg(u.at(0))))
            out.append(QStringLiteral("V|") + v.join(QLatin1Char('|')));
        for (const QStringList &s : db.rows(QStringLiteral("SELECT 产品, 价格, 备注 FROM 销售记录 WHERE 单位ID = %1 ORDER BY ID").arg(u.at(0))))
            out.append(QStringLiteral("S|") + s.join(QLatin1Char('|')));
    }
    for (const QString &t : {QStringLiteral("拜访记录"), QStringLiteral("销售记录")}) {
        const QString orphans = db.value(
            QStringLiteral("SELECT count(*) FROM %1 WHERE 单位ID IS NULL OR 单位ID NOT IN (SELECT ID FROM 单位信息)").arg(t));
        if (orphans != QLatin1String("0"))
            out.append(QStringLiteral("ORPHAN %1 %2").arg(t, orphans));
    }
    return out.join(QLatin1Char('\n'));
}

// Every row of every table, keys and sequence included: what "unchanged" means for content.
inline QString contents(const QString &path)
{
    SqlFile db(path);
    QStringList out;
    const auto tables = db.rows(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"));
    for (const QStringList &t : tables) {
        out.append(QStringLiteral("# ") + t.at(0));
        for (const QStringList &r : db.rows(QStringLiteral("SELECT * FROM \"%1\"").arg(t.at(0))))
            out.append(r.join(QLatin1Char('|')));
    }
    return out.join(QLatin1Char('\n'));
}

inline QString integrity(const QString &path)
{
    SqlFile db(path);
    return db.rows(QStringLiteral("PRAGMA integrity_check")).value(0).value(0);
}

// A database file of many units, each with `details` visits and as many sales; units whose
// number is below `from` are left out. Names are "单位<n>".
inline void fillMany(const QString &path, int from, int to, int details)
{
    SqlFile db(path);
    db.exec(QStringLiteral("BEGIN"));
    for (int n = from; n < to; ++n) {
        const qint64 id = db.addUnit({{QStringLiteral("单位名称"), QStringLiteral("单位%1").arg(n)},
                                      {QStringLiteral("地址"), QStringLiteral("某市某路%1号").arg(n)},
                                      {QStringLiteral("电话"), QStringLiteral("010-%1").arg(n, 8, 10, QLatin1Char('0'))}});
        for (int d = 0; d < details; ++d) {
            db.addVisit(id, QStringLiteral("2024-%1-01").arg(d + 1, 2, 10, QLatin1Char('0')), QStringLiteral("好"),
                        QStringLiteral("第%1次拜访").arg(d));
            db.addSale(id, QStringLiteral("产品%1").arg(d), QString::number(100 + d), QString());
        }
    }
    db.exec(QStringLiteral("COMMIT"));
}

// The import's merge rule (CustomerImport.h) as cases (live, imported, expected), each file
// in the text form of fill(); both engines run the same table, which is what keeps the walk
// over datasets on a file and the set-wise SQL on the server one rule.
inline void mergeRuleCases()
{
    QTest::addColumn<QString>("live");
    QTest::addColumn<QString>("imported");
    QTest::addColumn<QString>("expected");

    QTest::newRow("new unit with its visits and sales")
        << "U|甲公司|北京"
        << "U|乙公司|上海\nV|2024-01-02|好|谈妥\nS|电机|100|首批"
        << "U|甲公司|北京\nU|乙公司|上海\nV|2024-01-02|好|谈妥\nS|电机|100|首批";
    QTest::newRow("present unit keeps its address, gets what it lacks")
        << "U|甲公司|北京\nV|2024-01-02|好|谈妥\nS|电机|100|"
        << "U|甲公司|上海\nV|2024-01-02|好|谈妥\nV|2024-02-03|一般|再访\nS|电机|100|\nS|水泵|80|"
        << "U|甲公司|北京\nV|2024-01-02|好|谈妥\nV|2024-02-03|一般|再访\nS|电机|100|\nS|水泵|80|";
    QTest::newRow("visit: same date other rating added, other summary not")
        << "U|甲公司|北京\nV|2024-01-02|好|谈妥"
        << "U|甲公司|北京\nV|2024-01-02|很好|另一次\nV|2024-01-02|好|另写的小结"
        << "U|甲公司|北京\nV|2024-01-02|好|谈妥\nV|2024-01-02|很好|另一次";
    QTest::newRow("sale: same product at another price not added")
        << "U|甲公司|北京\nS|电机|100|旧价"
        << "U|甲公司|北京\nS|电机|120|新价"
        << "U|甲公司|北京\nS|电机|100|旧价";
    QTest::newRow("visit and sale texts compare with letter case")
        << "U|甲公司|北京\nV|Jan 2|Good|\nS|Motor|1|"
        << "U|甲公司|北京\nV|jan 2|Good|\nS|MOTOR|1|"
        << "U|甲公司|北京\nV|Jan 2|Good|\nV|jan 2|Good|\nS|Motor|1|\nS|MOTOR|1|";
    QTest::newRow("two live units of one name: the first receives")
        << "U|甲公司|北京\nU|甲公司|天津"
        << "U|甲公司|上海\nV|2024-01-02|好|\nS|电机|1|"
        << "U|甲公司|北京\nV|2024-01-02|好|\nS|电机|1|\nU|甲公司|天津";
    QTest::newRow("name with a single quote")
        << "U|O'Neil公司|北京\nU|O公司|天津"
        << "U|O'Neil公司|上海\nS|电机|1|"
        << "U|O'Neil公司|北京\nS|电机|1|\nU|O公司|天津";
    QTest::newRow("name with % matches only itself")
        << "U|50X折扣|北京"
        << "U|50%折扣|上海\nS|电机|1|"
        << "U|50X折扣|北京\nU|50%折扣|上海\nS|电机|1|";
    QTest::newRow("name with % finds its own unit after a wildcard-like one")
        << "U|50X折扣|北京\nU|50%折扣|天津"
        << "U|50%折扣|上海\nS|电机|1|"
        << "U|50X折扣|北京\nU|50%折扣|天津\nS|电机|1|";
    QTest::newRow("_ and * stand for themselves")
        << "U|A_B|北京\nU|C*|天津"
        << "U|AXB|上海\nU|CD|广州"
        << "U|A_B|北京\nU|C*|天津\nU|AXB|上海\nU|CD|广州";
    QTest::newRow("unit names compare Latin letters without case")
        << "U|abc贸易|北京"
        << "U|ABC贸易|上海\nV|2024-01-02|好|"
        << "U|abc贸易|北京\nV|2024-01-02|好|";
    QTest::newRow("a trailing space makes another name")
        << "U|甲公司|北京"
        << "U|甲公司 |上海"
        << "U|甲公司|北京\nU|甲公司 |上海";
    QTest::newRow("two equal visits and sales of one imported unit yield one each")
        << "U|甲公司|北京"
        << "U|甲公司|北京\nV|2024-01-02|好|一\nV|2024-01-02|好|二\nS|电机|1|\nS|电机|2|"
        << "U|甲公司|北京\nV|2024-01-02|好|一\nS|电机|1|";
    QTest::newRow("two imported units of one new name yield one unit with both's rows")
        << ""
        << "U|丙公司|上海\nV|2024-01-02|好|\nU|丙公司|广州\nV|2024-01-02|好|重复\nV|2024-03-04|差|\nS|电机|1|"
        << "U|丙公司|上海\nV|2024-01-02|好|\nV|2024-03-04|差|\nS|电机|1|";
    // A unit that is present is never written: a later imported row of its name fills nothing
    // that the first one, or the live unit, left empty.
    QTest::newRow("later imported rows of a new name fill nothing the first left empty")
        << ""
        << "U|丙公司|\nV|2024-01-02|好|\nU|丙公司|广州\nS|电机|1|\nU|丙公司|深圳"
        << "U|丙公司|\nV|2024-01-02|好|\nS|电机|1|";
    QTest::newRow("a live unit's empty address stays empty")
        << "U|甲公司|"
        << "U|甲公司|北京\nV|2024-01-02|好|"
        << "U|甲公司|\nV|2024-01-02|好|";
    QTest::newRow("empty imported unit table")
        << "U|甲公司|北京\nV|2024-01-02|好|"
        << ""
        << "U|甲公司|北京\nV|2024-01-02|好|";
    QTest::newRow("into an empty live database")
        << ""
        << "U|甲公司|北京\nS|电机|1|\nU|乙公司|上海"
        << "U|甲公司|北京\nS|电机|1|\nU|乙公司|上海";
    // At the edges of the rule: the names' fold ends at A-Z (MatchRule); details compare
    // exactly; imported units that find one unit share one set of its rows, the first in
    // the file's order kept.
    QTest::newRow("Z and z are one name")
        << "U|Z公司|北京"
        << "U|z公司|上海\nS|电机|1|"
        << "U|Z公司|北京\nS|电机|1|";
    QTest::newRow("@ and ` are two names, [ and { too")
        << "U|@公司|北京\nU|[公司|天津"
        << "U|`公司|上海\nU|{公司|广州"
        << "U|@公司|北京\nU|[公司|天津\nU|`公司|上海\nU|{公司|广州";
    QTest::newRow("accented and Greek letters keep their case")
        << "U|É公司|北京\nU|Σ公司|天津"
        << "U|é公司|上海\nU|σ公司|广州"
        << "U|É公司|北京\nU|Σ公司|天津\nU|é公司|上海\nU|σ公司|广州";
    QTest::newRow("a sale's trailing space makes another product")
        << "U|甲公司|北京\nS|电机|1|"
        << "U|甲公司|北京\nS|电机 |1|"
        << "U|甲公司|北京\nS|电机|1|\nS|电机 |1|";
    QTest::newRow("a sale's Z and z are two products")
        << "U|甲公司|北京\nS|Z型泵|1|"
        << "U|甲公司|北京\nS|z型泵|1|"
        << "U|甲公司|北京\nS|Z型泵|1|\nS|z型泵|1|";
    QTest::newRow("names of one fold share their rows, the file's first kept")
        << "U|Abc|北京"
        << "U|abc|上海\nV|2024-01-02|好|先\nS|电机|1|甲\nU|ABC|广州\nV|2024-01-02|好|后\nS|电机|2|乙\nS|水泵|3|"
        << "U|Abc|北京\nV|2024-01-02|好|先\nS|电机|1|甲\nS|水泵|3|";
    QTest::newRow("a new name of two spellings is added once, from its first")
        << ""
        << "U|XYZ|上海\nS|电机|1|\nU|xyz|广州\nS|电机|2|\nS|水泵|3|"
        << "U|XYZ|上海\nS|电机|1|\nS|水泵|3|";
    QTest::newRow("one sale for each of two units")
        << "U|甲公司|北京"
        << "U|甲公司|\nS|电机|1|\nU|乙公司|上海\nS|电机|1|\nV|2024-01-02|好|\nU|丙公司|广州\nV|2024-01-02|好|"
        << "U|甲公司|北京\nS|电机|1|\nU|乙公司|上海\nV|2024-01-02|好|\nS|电机|1|\nU|丙公司|广州\nV|2024-01-02|好|";
}

// Which live unit each imported unit's name finds, as cases run on a small live file and on
// one of 10,000 units around them; names are SQL expressions (NULL, GBK bytes). `expected`
// says per imported unit where its visit and sale went: "L<k>" the k-th live name, "N<k>"
// the k-th unit the import added (bearing the imported name, NULL as empty). `gbk`: bytes the
// server cannot hold, which it refuses.
inline void nameMatchCases()
{
    QTest::addColumn<QStringList>("live");
    QTest::addColumn<QStringList>("imported");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<bool>("gbk");
    QTest::addColumn<bool>("large");
    struct Case
    {
        const char *name;
        QStringList live, imported, expected;
        bool gbk = false;
    };
    const QString gbkA = QStringLiteral("CAST(x'b0a1b9abcbbe' AS TEXT)");  // 啊公司
    const QString gbkB = QStringLiteral("CAST(x'b1b1b9abcbbe' AS TEXT)");  // 北公司
    const QString gbkUp = QStringLiteral("CAST(x'41b1b1' AS TEXT)");       // A北
    const QString gbkLow = QStringLiteral("CAST(x'61b1b1' AS TEXT)");      // a北
    const QList<Case> cases{
        {"empty name finds the live empty name", {"'甲公司'", "''"}, {"''"}, {"L1"}},
        {"empty name finds a live NULL name", {"'甲公司'", "NULL"}, {"''"}, {"L1"}},
        {"empty name: no live unit without a name", {"'甲公司'", "' '"}, {"''"}, {"N0"}},
        {"NULL name finds the live empty name", {"'甲公司'", "''"}, {"NULL"}, {"L1"}},
        {"NULL name: no live unit without a name", {"'甲公司'"}, {"NULL"}, {"N0"}},
        {"empty and NULL names: one unit added for both", {"'甲公司'"}, {"''", "NULL", "'乙公司'"}, {"N0", "N0", "N1"}},
        {"NULL and empty names: one unit added for both", {}, {"NULL", "''"}, {"N0", "N0"}},
        {"the first of NULL and empty live names", {"NULL", "''"}, {"''"}, {"L0"}},
        {"spaces are characters", {"''", "'  '", "' '"}, {"' '"}, {"L2"}},
        {"a trailing space makes another name", {"'甲公司'"}, {"'甲公司 '"}, {"N0"}},
        {"% stands for itself", {"'50X'", "'50%'"}, {"'50%'"}, {"L1"}},
        {"% alone matches no name", {"'甲'", "''"}, {"'%'"}, {"N0"}},
        {"_ stands for itself", {"'axb'"}, {"'a_b'"}, {"N0"}},
        {"_ finds its own name", {"'axb'", "'a_b'"}, {"'a_b'"}, {"L1"}},
        {"* stands for itself", {"'ab'", "'a*'"}, {"'a*'", "'a?'"}, {"L1", "N0"}},
        {"Latin letters without case", {"'xyz'", "'abc公司'"}, {"'ABC公司'"}, {"L1"}},
        {"full-width letters keep case", {"'ａ公司'"}, {"'Ａ公司'"}, {"N0"}},
        {"a quote", {"'O''Neil'"}, {"'O''Neil'"}, {"L0"}},
        {"GBK bytes told apart", {gbkA, gbkB}, {gbkB}, {"L1"}, true},
        {"GBK bytes: another name", {gbkA}, {gbkB}, {"N0"}, true},
        {"GBK bytes: Latin letters without case", {gbkLow}, {gbkUp}, {"L0"}, true},
    };
    for (const bool large : {false, true}) {
        for (const Case &c : cases)
            QTest::addRow("%s, %s", c.name, large ? "10,000 live units" : "small") << c.live << c.imported << c.expected << c.gbk << large;
    }
}

// `expected` of nameMatchCases() as nameMatchPlacement() gives it.
inline QStringList nameMatchExpected(const QStringList &expected)
{
    QSet<QString> added;
    for (const QString &e : expected) {
        if (e.startsWith(QLatin1Char('N')))
            added.insert(e);
    }
    return expected + QStringList{QStringLiteral("%1 added").arg(added.size())};
}

// A live file for nameMatchCases(): units of those names, among 10,000 others when `large`
// (half before them, half after). Returns their IDs.
inline QList<qint64> makeNameMatchLive(const QString &path, const QStringList &names, bool large)
{
    SqlFile db(path);
    db.exec(QStringLiteral("BEGIN"));
    const auto fillers = [&](int from, int to) {
        for (int n = from; n < to; ++n)
            db.exec(QStringLiteral("INSERT INTO 单位信息 (单位名称, 地址) VALUES ('客户单位%1有限公司', '某路%1号')").arg(n * 7919 % 100000));
    };
    if (large)
        fillers(0, 5000);
    QList<qint64> ids;
    for (const QString &name : names) {
        db.exec(QStringLiteral("INSERT INTO 单位信息 (单位名称, 地址) VALUES (%1, '现有')").arg(name));
        ids.append(db.value(QStringLiteral("SELECT max(ID) FROM 单位信息")).toLongLong());
    }
    if (large)
        fillers(5000, 10000);
    db.exec(QStringLiteral("COMMIT"));
    return ids;
}

// The imported file: units of these names, the i-th with visit "v<i>" and sale "p<i>".
inline void makeNameMatchImport(const QString &path, const QStringList &names)
{
    SqlFile db(path);
    for (int i = 0; i < names.size(); ++i) {
        db.exec(QStringLiteral("INSERT INTO 单位信息 (单位名称, 地址) VALUES (%1, '导入')").arg(names.at(i)));
        const QString id = db.value(QStringLiteral("SELECT max(ID) FROM 单位信息"));
        db.exec(QStringLiteral("INSERT INTO 拜访记录 (单位ID, 日期, 评定) VALUES (%1, 'v%2', '好')").arg(id).arg(i));
        db.exec(QStringLiteral("INSERT INTO 销售记录 (单位ID, 产品) VALUES (%1, 'p%2')").arg(id).arg(i));
    }
}

// Where each imported unit's visit and sale went in the file at `path`, in the form of
// nameMatchCases()'s `expected`, then how many units were added; a unit added under another
// name, or a visit and sale apart, show as such.
inline QStringList nameMatchPlacement(const QString &path, const QList<qint64> &liveIds, const QStringList &imported)
{
    SqlFile db(path);
    // Added units bear the imported address; live ones never do.
    QList<qint64> added;
    for (const QStringList &r : db.rows(QStringLiteral("SELECT ID FROM 单位信息 WHERE 地址 = '导入' ORDER BY ID")))
        added.append(r.at(0).toLongLong());
    QStringList out;
    for (int i = 0; i < imported.size(); ++i) {
        const QString visit = db.value(QStringLiteral("SELECT group_concat(单位ID) FROM 拜访记录 WHERE 日期 = 'v%1'").arg(i));
        const QString sale = db.value(QStringLiteral("SELECT group_concat(单位ID) FROM 销售记录 WHERE 产品 = 'p%1'").arg(i));
        if (visit != sale) {
            out.append(QStringLiteral("visit at %1, sale at %2").arg(visit, sale));
            continue;
        }
        const qint64 unit = visit.toLongLong();
        if (const int k = int(liveIds.indexOf(unit)); k >= 0) {
            out.append(QStringLiteral("L%1").arg(k));
        } else if (const int n = int(added.indexOf(unit)); n >= 0) {
            const bool sameName = db.value(QStringLiteral("SELECT hex(coalesce(单位名称, '')) = hex(coalesce(%1, '')) "
                                                          "FROM 单位信息 WHERE ID = %2").arg(imported.at(i)).arg(unit))
                == QLatin1String("1");
            out.append(QStringLiteral("N%1").arg(n) + (sameName ? QString() : QStringLiteral(" under another name")));
        } else {
            out.append(QStringLiteral("unit %1 (%2)").arg(visit, db.value(QStringLiteral("SELECT 单位名称 FROM 单位信息 WHERE ID = %1").arg(unit))));
        }
    }
    out.append(QStringLiteral("%1 added").arg(added.size()));
    return out;
}

// main() of a test that also runs as its own child process: `<test> --child ...`.
template<typename TestClass>
int mainWithChild(int argc, char **argv, int (*childMain)(int, char **))
{
    if (argc > 1 && qstrcmp(argv[1], "--child") == 0)
        return childMain(argc, argv);
    QApplication app(argc, argv);
    TestClass tc;
    return QTest::qExec(&tc, argc, argv);
}

} // namespace FilesFixture
