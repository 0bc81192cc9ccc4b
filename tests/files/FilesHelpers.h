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

// The import's merge rules as cases (live, imported, expected), each file in the text form of
// fill(); both engines run the same table.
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
    QTest::newRow("empty imported unit table")
        << "U|甲公司|北京\nV|2024-01-02|好|"
        << ""
        << "U|甲公司|北京\nV|2024-01-02|好|";
    QTest::newRow("into an empty live database")
        << ""
        << "U|甲公司|北京\nS|电机|1|\nU|乙公司|上海"
        << "U|甲公司|北京\nS|电机|1|\nU|乙公司|上海";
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
