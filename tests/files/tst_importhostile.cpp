// Import files that are damaged or made to mislead: each is refused, or imported cleanly;
// never a crash, and when refused the live file is untouched.

#include "FilesHelpers.h"

#include "data/Schema.h"
#include "files/FileCommands.h"

#include <QRandomGenerator>
#include <QSet>
#include <QtTest>

using namespace FilesFixture;

namespace {

// Reported: imported, and one warning names the rows that had nowhere to go.
enum class Outcome { Refused, Imported, Reported, Either };

// Rows of every table but the key sequence, as a set: what the import may only add to.
QSet<QString> rowsOf(const QString &path)
{
    SqlFile db(path);
    QSet<QString> out;
    for (const QString &t : {QStringLiteral("单位信息"), QStringLiteral("拜访记录"), QStringLiteral("销售记录")}) {
        // The table name goes in front so that equal rows of two tables stay apart. The ID is part
        // of each row, so a unit or detail that changes its key counts as lost.
        for (const QStringList &r : db.rows(QStringLiteral("SELECT * FROM %1").arg(t)))
            out.insert(t + QLatin1Char('|') + r.join(QLatin1Char('|')));
    }
    return out;
}

} // namespace

// QFETCH and addColumn need the type registered, and the macro has to stand at global scope,
// outside the unnamed namespace.
Q_DECLARE_METATYPE(Outcome)

class tst_importhostile : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QByteArray m_export; // a real export: a copy of a live file of ours

private slots:
    void initTestCase()
    {
        // Runs once before the data rows; every row then works on its own copy of these bytes.
        const QString path = m_dir.path() + QStringLiteral("/export.ctm");
        Schema::createEmptyDatabase(path);
        fillMany(path, 0, 200, 3);
        m_export = bytesOf(path);
        // Makes sure that cutting the file to half or to 100 bytes removes real content.
        QVERIFY(m_export.size() > 40000);
    }

    void hostileFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("seed");
        QTest::addColumn<Outcome>("outcome");

        // 3 amounts of damage with 12 seeds each give 36 rows, and the row name holds both
        // numbers, so a failing one can be repeated alone. A flipped byte may hit the structure, a
        // text or unused space, so either outcome is accepted.
        for (int flips : {1, 8, 64}) {
            for (int seed = 1; seed <= 12; ++seed)
                QTest::addRow("%d bytes flipped, seed %d", flips, seed) << QStringLiteral("flip %1").arg(flips) << seed << Outcome::Either;
        }
        QTest::newRow("header flipped") << "header" << 0 << Outcome::Refused;
        QTest::newRow("truncated to half") << "half" << 0 << Outcome::Refused;
        // 100 bytes is the length of SQLite's file header, so the header is whole and the rest of
        // the first page is missing.
        QTest::newRow("truncated to its header") << "100" << 0 << Outcome::Refused;
        // SQLite opens an empty file as an empty database, so the refusal has to come from the
        // missing tables.
        QTest::newRow("empty") << "empty" << 0 << Outcome::Refused;
        QTest::newRow("junk") << "junk" << 0 << Outcome::Refused;
        QTest::newRow("a view in place of the units")
            << "sql:ALTER TABLE 单位信息 RENAME TO u; CREATE VIEW 单位信息 AS SELECT * FROM u" << 0 << Outcome::Refused;
        QTest::newRow("a column missing")
            << "sql:ALTER TABLE 单位信息 DROP COLUMN 备用7" << 0 << Outcome::Refused;
        // The import inserts into the live file, so a trigger in the offered file has nothing to
        // fire on. If it were carried over, the live visit would vanish and the row comparison
        // would show it.
        QTest::newRow("a trigger and a table of its own are only read")
            << "sql:CREATE TABLE x(a); CREATE TRIGGER t AFTER INSERT ON 单位信息 BEGIN DELETE FROM 拜访记录; END"
            << 0 << Outcome::Imported;
        // printf repeats one character, which gives a name of 3, an address of 8 and a summary of
        // 16 million characters without a long literal here.
        QTest::newRow("oversized texts")
            << "sql:INSERT INTO 单位信息 (单位名称, 地址) VALUES (printf('%.*c', 3000000, 'n'), printf('%.*c', 8000000, 'x'));"
               "INSERT INTO 拜访记录 (单位ID, 日期, 评定, 拜访小结) VALUES (last_insert_rowid(), '2024', '好', printf('%.*c', 16000000, 'y'))"
            << 0 << Outcome::Imported;
        QTest::newRow("bytes that are not UTF-8")
            << "sql:INSERT INTO 单位信息 (单位名称) VALUES (CAST(x'c3ffe0' AS TEXT));"
               "INSERT INTO 销售记录 (单位ID, 产品) VALUES (last_insert_rowid(), CAST(x'80' AS TEXT))"
            << 0 << Outcome::Imported;
        // SQLite stores a BLOB as it is even in a TEXT column, so the import meets values that are
        // no text at all.
        QTest::newRow("numbers and blobs where texts belong")
            << "sql:INSERT INTO 单位信息 (单位名称, 地址, 备用1) VALUES (12345, x'00ff', 1.5);"
               "INSERT INTO 拜访记录 (单位ID, 日期, 评定) VALUES (last_insert_rowid(), 20240102, NULL)"
            << 0 << Outcome::Imported;
        QTest::newRow("details of no unit") << "sql:PRAGMA foreign_keys = OFF; INSERT INTO 拜访记录 (单位ID, 日期) VALUES (99999, 'x');"
                                               "INSERT INTO 销售记录 (单位ID, 产品) VALUES ('abc', 'y')"
                                            << 0 << Outcome::Reported;
        QTest::newRow("details whose unit is a BLOB")
            << "sql:PRAGMA foreign_keys = OFF; INSERT INTO 销售记录 (单位ID, 产品) VALUES (x'01', 'y')" << 0 << Outcome::Reported;
        QTest::newRow("WAL journal mode") << "sql:PRAGMA journal_mode = WAL" << 0 << Outcome::Either;
    }

    void hostileFile()
    {
        QFETCH(QString, kind);
        QFETCH(int, seed);
        QFETCH(Outcome, outcome);

        TestProgram p;
        {
            SqlFile db(p.env.dbPath());
            fill(db, QStringLiteral("U|单位5|老地址\nV|2024-09-09|差|\nU|别家|x"));
        }
        const QString file = p.env.dir() + QStringLiteral("/hostile.ctm");
        QByteArray bytes = m_export;
        // Seeded from the row, so the same damage is done on each run.
        QRandomGenerator rng{quint32(seed)};
        if (kind.startsWith(QLatin1String("flip "))) {
            const int flips = kind.mid(5).toInt();
            // The mask runs from 1 to 255 and never is 0, so each step really changes the byte it
            // hits.
            for (int i = 0; i < flips; ++i)
                bytes[rng.bounded(bytes.size())] ^= char(1 + rng.bounded(255));
        } else if (kind == QLatin1String("header")) {
            // The fourth byte belongs to the text by which SQLite recognises its files.
            bytes[3] = 'X';
        } else if (kind == QLatin1String("half")) {
            bytes.truncate(bytes.size() / 2);
        } else if (kind == QLatin1String("100")) {
            bytes.truncate(100);
        } else if (kind == QLatin1String("empty")) {
            bytes.clear();
        } else if (kind == QLatin1String("junk")) {
            for (char &c : bytes)
                c = char(rng.generate());
        }
        writeBytes(file, bytes);
        if (kind.startsWith(QLatin1String("sql:"))) {
            SqlFile db(file);
            // Runs on the file already written, with the sql: prefix cut off by mid(4).
            db.exec(kind.mid(4));
        }

        QVERIFY(p.startData());
        const QByteArray liveBefore = bytesOf(p.env.dbPath());
        // Two records of the live file: the bytes show that a refusal wrote nothing, the rows show
        // that an import took nothing away.
        const QSet<QString> rowsBefore = rowsOf(p.env.dbPath());
        p.shell.fileAnswers.enqueue(file);
        // At most one box, the refusal or the import's error.
        if (outcome != Outcome::Imported)
            p.shell.messageAnswers << QMessageBox::Ok;
        FileCommands::importData(p.OpenDlg);
        // No box came, so the Ok queued for it is taken back and does not remain as an unused
        // answer.
        if (outcome == Outcome::Either && p.shell.messages.isEmpty())
            p.shell.messageAnswers.clear();
        // A warning after the import names what it left out; the rest went in.
        const bool reported = p.shell.messages.size() == 1 && p.shell.messages.constFirst().icon == Shell::Icon::Warning;

        // These two hold whatever the outcome: no transaction left open, and the offered file
        // released.
        QVERIFY(!p.dm->ADOCn->InTransaction());
        QVERIFY(!p.dm->importCN->Connected());
        const bool unchanged = bytesOf(p.env.dbPath()) == liveBefore;
        const bool refused = !p.shell.messages.isEmpty() && p.shell.messages.constFirst().icon == Shell::Icon::Stop;
        if (refused) {
            QCOMPARE(p.shell.messages.size(), 1);
            QVERIFY2(unchanged, "a refused file changed the live one");
        } else {
            QCOMPARE(integrity(p.env.dbPath()), QStringLiteral("ok"));
            // Only added to; and when the import gave up, nothing at all.
            QVERIFY(rowsOf(p.env.dbPath()).contains(rowsBefore));
            if (!p.shell.messages.isEmpty() && !reported)
                QCOMPARE(rowsOf(p.env.dbPath()), rowsBefore);
            QCOMPARE(dump(p.env.dbPath()).contains(QLatin1String("ORPHAN")), false);
        }
        // Rows marked Either end with the general checks above; from here on each outcome has to
        // be the one its row names.
        if (outcome == Outcome::Refused)
            QVERIFY2(refused, qPrintable(p.shell.messageTexts().join(QLatin1Char('\n'))));
        if (outcome == Outcome::Reported) {
            QVERIFY2(reported, qPrintable(p.shell.messageTexts().join(QLatin1Char('\n'))));
            QVERIFY2(p.shell.messages.constFirst().text.contains(QStringLiteral("不是任何单位的 ID")),
                     qPrintable(p.shell.messages.constFirst().text));
            // The rows without a unit are left out, but the others must have gone in, so the live
            // file has to differ.
            QVERIFY(!unchanged);
        }
        if (outcome == Outcome::Imported) {
            QVERIFY2(p.shell.messages.isEmpty(), qPrintable(p.shell.messageTexts().join(QLatin1Char('\n'))));
            QVERIFY(!unchanged);
        }
    }
};

QTEST_MAIN(tst_importhostile)
#include "tst_importhostile.moc"
