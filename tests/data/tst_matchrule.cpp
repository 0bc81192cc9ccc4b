/*
 * Runs a table of pattern and value pairs through several implementations of one text comparison
 * and expects the same two answers from each. The file and server connections are opened once and
 * shared by all rows, which only send SELECTs over them, so no row depends on another. The forms
 * inside the program are compared first; a mismatch there ends the row before any SQL is sent.
 */
#include "common/TestEnv.h"
#include "common/TestServer.h"
#include "data/Datamodule.h"
#include "files/UnitNameIndex.h"
#include "platform/db/Connection.h"
#include "platform/db/Filter.h"
#include "platform/db/MatchRule.h"
#include "platform/db/RowReader.h"

#include <QtTest>

#include <memory>

// The match rule at its edges, on every form it takes: the filter's matcher and the import's
// name key in the program, filter_like and filter_equal in a file's statements, and on the
// PostgreSQL test server its SQL functions and the fold the server import compares names by.
class tst_MatchRule : public QObject
{
    Q_OBJECT
private slots:
    // m_env comes first because the file connection's string is built from its path. The server's
    // connection info is kept in a member, since cleanupTestCase needs it again to drop the
    // database.
    void initTestCase()
    {
        m_env = std::make_unique<TestEnv>();
        m_file = std::make_unique<Connection>();
        m_file->SetConnectionString(TDataMod::connectionStringForFile(m_env->dbPath()));
        m_file->Open();
        m_conninfo = TestServer::createDatabase();
        m_server = std::make_unique<Connection>();
        m_server->SetServer(m_conninfo);
        m_server->Open();
    }

    // The server connection goes before its database is dropped, because PostgreSQL refuses to
    // drop a database that still has sessions.
    void cleanupTestCase()
    {
        m_server.reset();
        m_file.reset();
        if (!m_conninfo.isEmpty())
            TestServer::dropDatabase(m_conninfo);
    }

    // In these rows equal never holds without like, and like holds without equal only where the
    // pattern has a '%'. A new row should keep to that.
    void edges_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("like");  // the pattern, with its wildcards, matches the value
        QTest::addColumn<bool>("equal"); // the two are the same text under the rule

        // The ends of the letter ranges, both ways round.
        QTest::newRow("A a") << "A" << "a" << true << true;
        QTest::newRow("a A") << "a" << "A" << true << true;
        QTest::newRow("Z z") << "Z" << "z" << true << true;
        QTest::newRow("z Z") << "z" << "Z" << true << true;
        QTest::newRow("Z in a word") << "%Z公司" << "abz公司" << true << false;
        // Their ASCII neighbours are 0x20 apart as the letters are, and still not letters.
        QTest::newRow("@ `") << "@" << "`" << false << false;
        // '`' is 0x60 and '@' 0x40: a fold that set bit 0x20 on every byte would make them equal.
        QTest::newRow("` @") << "`" << "@" << false << false;
        QTest::newRow("[ {") << "[" << "{" << false << false;
        QTest::newRow("{ [") << "{" << "[" << false << false;
        QTest::newRow("@ itself") << "@" << "@" << true << true;
        QTest::newRow("{ itself") << "{" << "{" << true << true;
        // 0x41 - 0x20 = 0x21, so a fold that moved a capital the wrong way would turn 'A' into
        // '!'.
        QTest::newRow("A is not !") << "A" << "!" << false << false;
        // Letters outside A-Z keep their case.
        QTest::newRow("full-width Ａ ａ") << "Ａ" << "ａ" << false << false;
        QTest::newRow("full-width Ａ A") << "Ａ" << "A" << false << false;
        QTest::newRow("full-width itself") << "ＡＢ" << "ＡＢ" << true << true;
        QTest::newRow("É é") << "É" << "é" << false << false;
        QTest::newRow("é itself") << "%é" << "café" << true << false;
        QTest::newRow("Greek Σ σ") << "Σ" << "σ" << false << false;
        QTest::newRow("Cyrillic Д д") << "Д" << "д" << false << false;
        // Unicode case mapping would join this pair and the next two: U+212A lowers to k, ı uppers
        // to I, ß uppers to SS.
        QTest::newRow("Kelvin sign is not K") << "\u212A" << "k" << false << false;
        QTest::newRow("dotless ı is not I") << "ı" << "I" << false << false;
        QTest::newRow("ß is not SS") << "ß" << "SS" << false << false;
        // '%' the only wildcard.
        QTest::newRow("% at the start") << "%公司" << "北京公司" << true << false;
        QTest::newRow("% in the middle") << "北%司" << "北京公司" << true << false;
        QTest::newRow("% at the end") << "北京%" << "北京公司" << true << false;
        QTest::newRow("% for nothing") << "北京%公司" << "北京公司" << true << false;
        QTest::newRow("% alone, empty value") << "%" << "" << true << false;
        // Equality takes the '%' as a plain character, so it holds here too.
        QTest::newRow("% and itself") << "%" << "%" << true << true;
        QTest::newRow("% with case") << "a%Z" << "AbcZ" << true << false;
        // The pattern is tied to both ends: after 北 the value would have to end in 司, but it ends
        // in 部.
        QTest::newRow("% needs its end") << "北%司" << "北京公司二部" << false << false;
        QTest::newRow("_ is literal") << "a_c" << "abc" << false << false;
        QTest::newRow("_ itself") << "a_c" << "A_C" << true << true;
        QTest::newRow("* is literal") << "a*" << "ab" << false << false;
        // A backslash escapes nothing.
        QTest::newRow("backslash itself") << "a\\b" << "a\\b" << true << true;
        QTest::newRow("backslash before %") << "a\\%" << "a\\xyz" << true << false;
        QTest::newRow("backslash does not make % literal") << "\\%" << "%" << false << false;
        // PostgreSQL's own LIKE treats a backslash as an escape by default; there this pattern
        // would match only "_".
        QTest::newRow("backslash before _") << "\\_" << "\\_" << true << true;
        QTest::newRow("double backslash") << "\\\\" << "\\" << false << false;
        // Empty texts.
        QTest::newRow("empty, empty") << "" << "" << true << true;
        QTest::newRow("empty, text") << "" << "a" << false << false;
        QTest::newRow("text, empty") << "a" << "" << false << false;
        // Ideographs and characters beyond the BMP, whole.
        QTest::newRow("CJK itself") << "中文" << "中文" << true << true;
        QTest::newRow("CJK other") << "中" << "申" << false << false;
        QTest::newRow("CJK after %") << "%文" << "中文" << true << false;
        QTest::newRow("beyond the BMP") << "%\U00020000" << "甲\U00020000" << true << false;
        // The two differ only in the last of their four UTF-8 bytes, and in UTF-16 only in the
        // second surrogate.
        QTest::newRow("beyond the BMP, other") << "\U00020000" << "\U00020001" << false << false;
        QTest::newRow("quote") << "O'Neil" << "o'neil" << true << true;
        QTest::newRow("spaces count") << "a " << "a" << false << false;
    }

    void edges()
    {
        QFETCH(QString, pattern);
        QFETCH(QString, value);
        QFETCH(bool, like);
        QFETCH(bool, equal);
        const QByteArray p = pattern.toUtf8();
        const QByteArray v = value.toUtf8();

        // In the program.
        QCOMPARE(Filter::likeMatch(p, v), like);
        QCOMPARE(Filter::equalFold(p, v), equal);
        QCOMPARE(UnitNameIndex::key(pattern) == UnitNameIndex::key(value), equal);
        const auto filterPasses = [&](const char *op) {
            // Both texts go into one arg() call, which substitutes in a single pass, so a '%' in
            // the pattern is not taken for a placeholder. The filter has the single column A, so
            // the callback can ignore the index and return v.
            const Filter f = Filter::parse(QStringLiteral("A %1 %2").arg(QLatin1String(op), Filter::quote(pattern)), {QStringLiteral("A")});
            return f.accepts([&](int) { return v; });
        };
        QCOMPARE(filterPasses("like"), like);
        QCOMPARE(filterPasses("="), equal);

        // The statements' functions, on a file and on the server.
        const QString functions = QStringLiteral("SELECT CASE WHEN filter_like(?, ?) THEN 1 ELSE 0 END, "
                                                 "CASE WHEN filter_equal(?, ?) THEN 1 ELSE 0 END");
        for (Connection *cn : {m_file.get(), m_server.get()}) {
            const char *engine = cn->OnServer() ? "server" : "file";
            // The SQL functions take the value first, the reverse of likeMatch(p, v). CASE turns
            // the result into 1 or 0, so both engines' answers read as the same text.
            RowReader r(*cn, functions, {value, pattern, value, pattern});
            QVERIFY(r.next());
            QVERIFY2((r.text(0) == QLatin1String("1")) == like, engine);
            QVERIFY2((r.text(1) == QLatin1String("1")) == equal, engine);
        }

        // The fold the server's import finds a unit's name by.
        RowReader r(*m_server, QStringLiteral("SELECT CASE WHEN %1 = %2 THEN 1 ELSE 0 END")
                                   .arg(MatchRule::sqlFold(QStringLiteral("CAST(? AS text)")),
                                        MatchRule::sqlFold(QStringLiteral("CAST(? AS text)"))),
                    {pattern, value});
        QVERIFY(r.next());
        // Only equal applies: a fold knows no wildcards, so "%公司" and "北京公司" must stay different.
        QCOMPARE(r.text(0) == QLatin1String("1"), equal);
    }

private:
    // Declared before the connections and so destroyed after them.
    std::unique_ptr<TestEnv> m_env;
    std::unique_ptr<Connection> m_file;
    std::unique_ptr<Connection> m_server;
    QString m_conninfo;
};

QTEST_GUILESS_MAIN(tst_MatchRule)
#include "tst_matchrule.moc"
