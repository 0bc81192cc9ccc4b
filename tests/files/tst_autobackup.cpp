// Daily safety copies: rotation, a damaged live file, failures, a copy killed half-way.

#include "common/TestEnv.h"

#include "files/AutoBackup.h"
#include "platform/shell/FileCopy.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

// A file that cannot be opened gives an empty array, the same as a file with nothing in it. A
// comparison of two results therefore says something only when at least one side is known to have
// content.
QByteArray bytesOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Hidden files are included so that a half-made copy, whose name starts with a dot, shows up in
// the comparisons. Sorting by name puts the kdx-yyyy-MM-dd.dat files in date order.
QStringList namesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

QDate d(const char *iso)
{
    return QDate::fromString(QString::fromLatin1(iso), Qt::ISODate);
}

// ---- the child: makes the day's copy and stops for good after the first piece ---------

void stopAfterFirstChunk(const char *step)
{
    // The hook runs inside the copying code, so never returning from it freezes the copy with only
    // part of the data written. The flush matters: stdout is a pipe here and buffered, and a
    // killed process never empties its buffer. The loop is there because pause() returns after a
    // handled signal.
    if (qstrcmp(step, "chunk") == 0) {
        std::fputs("stopped\n", stdout);
        std::fflush(stdout);
        for (;;)
            ::pause();
    }
}

// Arguments after "--child" are the database path and the day in ISO form. "finished" is printed
// only when the hook did not stop the copy, which lets the parent tell a copy that ran through
// from one that hangs as intended.
int childMain(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    FileCopy::setStepHookForTesting(stopAfterFirstChunk);
    AutoBackup::runDaily(app.arguments().value(2), QDate::fromString(app.arguments().value(3), Qt::ISODate));
    std::fputs("finished\n", stdout);
    return 0;
}

} // namespace

class tst_AutoBackup : public QObject
{
    Q_OBJECT

private slots:
    void keepsTheNewestDailyAndWeeklyCopies_data()
    {
        QTest::addColumn<QList<QDate>>("days");
        QTest::addColumn<QList<QDate>>("kept");

        QTest::newRow("fewer than a week") << QList<QDate>{d("2026-03-01"), d("2026-03-02"), d("2026-03-04")}
                                           << QList<QDate>{d("2026-03-04"), d("2026-03-02"), d("2026-03-01")};
        // Gaps: the program was not started every day. 2026-02-02 and 2026-02-09 are Mondays.
        QTest::newRow("with gaps")
            << QList<QDate>{d("2026-01-07"), d("2026-01-08"), d("2026-01-20"), d("2026-01-21"), d("2026-02-03"),
                            d("2026-02-05"), d("2026-02-10"), d("2026-02-11"), d("2026-02-12"), d("2026-02-13"),
                            d("2026-02-16"), d("2026-02-17")}
            << QList<QDate>{d("2026-02-17"), d("2026-02-16"), d("2026-02-13"), d("2026-02-12"), d("2026-02-11"),
                            d("2026-02-10"), d("2026-02-05"),
                            // first of its week for the weeks of 02-02, 01-19, 01-05
                            d("2026-02-03"), d("2026-01-20"), d("2026-01-07")};
        QTest::newRow("same day twice") << QList<QDate>{d("2026-03-01"), d("2026-03-01")}
                                        << QList<QDate>{d("2026-03-01")};
        // Today, 2027-01-02, is in ISO week 53 of 2026 (Monday 2026-12-28 to Sunday 2027-01-03).
        // Weeks are told by their ISO year: 2025-12-30 is in week 1 of 2026 with 2026-01-02, and
        // week 52 of 2025 is not week 52 of 2026.
        QTest::newRow("today in week 53 of the year before")
            << QList<QDate>{d("2025-12-22"), d("2025-12-30"), d("2026-01-02"), d("2026-12-21"), d("2026-12-27"),
                            d("2026-12-28"), d("2026-12-29"), d("2026-12-30"), d("2026-12-31"), d("2027-01-01"),
                            d("2027-01-02")}
            << QList<QDate>{d("2027-01-02"), d("2027-01-01"), d("2026-12-31"), d("2026-12-30"), d("2026-12-29"),
                            d("2026-12-28"), d("2026-12-27"),
                            // first of its week for 2026-W52, 2026-W01, 2025-W52
                            d("2026-12-21"), d("2025-12-30"), d("2025-12-22")};
    }

    void keepsTheNewestDailyAndWeeklyCopies()
    {
        QFETCH(QList<QDate>, days);
        QFETCH(QList<QDate>, kept);
        // The lists are compared element by element, so the order counts as well as the choice. In
        // the row with gaps the seven newest days reach back to 02-05; 01-21 and 01-08 go because
        // 01-20 and 01-07 are earlier in the same weeks.
        QCOMPARE(AutoBackup::daysToKeep(days), kept);
    }

    // Sixty days of use, one start a day, a unit added each day.
    void sixtyDaysOfCopies()
    {
        TestEnv env;
        SqlFile db(env.dbPath());
        const QDate first = d("2026-01-01"); // a Thursday
        // The day with index i is copied after i + 1 units were added, so each copy can be told by
        // its row count: 2026-01-26 is index 25 and must hold 26 units.
        QHash<QDate, int> unitsThatDay;
        for (int i = 0; i < 60; ++i) {
            const QDate day = first.addDays(i);
            db.addUnit(QStringLiteral("单位%1").arg(i));
            // The writing connection stays open across all the runs, so a copy has to succeed
            // beside another open but idle connection. An empty string means success.
            QCOMPARE(AutoBackup::runDaily(env.dbPath(), day), QString());
            unitsThatDay.insert(day, i + 1);
        }
        const QString folder = AutoBackup::folderFor(env.dbPath());
        QCOMPARE(folder, env.dir() + QStringLiteral("/data/自动备份"));
        // The last seven days (2026-02-23 to 03-01, one ISO week), and the Mondays of the four
        // weeks before them.
        QCOMPARE(namesIn(folder),
                 (QStringList{QStringLiteral("kdx-2026-01-26.dat"), QStringLiteral("kdx-2026-02-02.dat"),
                              QStringLiteral("kdx-2026-02-09.dat"), QStringLiteral("kdx-2026-02-16.dat"),
                              QStringLiteral("kdx-2026-02-23.dat"), QStringLiteral("kdx-2026-02-24.dat"),
                              QStringLiteral("kdx-2026-02-25.dat"), QStringLiteral("kdx-2026-02-26.dat"),
                              QStringLiteral("kdx-2026-02-27.dat"), QStringLiteral("kdx-2026-02-28.dat"),
                              QStringLiteral("kdx-2026-03-01.dat")}));
        // The names alone would not show a copy overwritten by a later day's data. No unit is ever
        // deleted, so the highest ID must equal the row count, and both must be those of the
        // copy's own day.
        for (const AutoBackup::Copy &c : AutoBackup::copies(folder)) {
            const AutoBackup::Summary s = AutoBackup::summarize(c.path);
            QVERIFY2(s.ok, qPrintable(s.error));
            QCOMPARE(s.units.rows, qint64(unitsThatDay.value(c.date)));
            QCOMPARE(s.units.maxId, qint64(unitsThatDay.value(c.date)));
            QCOMPARE(s.sales.rows, qint64(0));
        }
    }

    // One start a day from 2026-12-01 up to 2027-01-02, which is in ISO week 53 of 2026.
    void acrossTheNewYear()
    {
        TestEnv env;
        SqlFile db(env.dbPath());
        for (QDate day = d("2026-12-01"); day <= d("2027-01-02"); day = day.addDays(1)) {
            db.addUnit(day.toString(Qt::ISODate));
            QCOMPARE(AutoBackup::runDaily(env.dbPath(), day), QString());
        }
        // The last seven days, and the first copy of each of the four weeks before them
        // (2026-12-01 is a Tuesday; the program started then).
        QCOMPARE(namesIn(AutoBackup::folderFor(env.dbPath())),
                 (QStringList{QStringLiteral("kdx-2026-12-01.dat"), QStringLiteral("kdx-2026-12-07.dat"),
                              QStringLiteral("kdx-2026-12-14.dat"), QStringLiteral("kdx-2026-12-21.dat"),
                              QStringLiteral("kdx-2026-12-27.dat"), QStringLiteral("kdx-2026-12-28.dat"),
                              QStringLiteral("kdx-2026-12-29.dat"), QStringLiteral("kdx-2026-12-30.dat"),
                              QStringLiteral("kdx-2026-12-31.dat"), QStringLiteral("kdx-2027-01-01.dat"),
                              QStringLiteral("kdx-2027-01-02.dat")}));
        const AutoBackup::Summary today = AutoBackup::summarize(AutoBackup::folderFor(env.dbPath())
                                                                + QStringLiteral("/kdx-2027-01-02.dat"));
        QVERIFY2(today.ok, qPrintable(today.error));
        QCOMPARE(today.units.rows, qint64(33));
    }

    // Only the first start of a day copies; later ones leave that copy as it is.
    void oneCopyPerDay()
    {
        TestEnv env;
        SqlFile db(env.dbPath());
        db.addUnit(QStringLiteral("早上的单位"));
        QCOMPARE(AutoBackup::runDaily(env.dbPath(), d("2026-05-04")), QString());
        const QString copy = AutoBackup::folderFor(env.dbPath()) + QStringLiteral("/kdx-2026-05-04.dat");
        const QByteArray morning = bytesOf(copy);
        // The copy is the live file byte for byte, not a database written anew.
        QCOMPARE(morning, bytesOf(env.dbPath()));
        db.addUnit(QStringLiteral("下午的单位"));
        QCOMPARE(AutoBackup::runDaily(env.dbPath(), d("2026-05-04")), QString());
        // The second run of the day also reports success, yet the copy still has the morning's
        // bytes and one unit, not two.
        QCOMPARE(bytesOf(copy), morning);
        QCOMPARE(AutoBackup::summarize(copy).units.rows, qint64(1));
    }

    void aDamagedFileIsNotCopied()
    {
        TestEnv env;
        {
            // One transaction spares a commit for each of the 3000 rows. The block closes the
            // connection before the file's bytes are changed below.
            SqlFile db(env.dbPath());
            db.exec(QStringLiteral("BEGIN"));
            for (int i = 0; i < 3000; ++i)
                db.addUnit(QStringLiteral("单位%1").arg(i));
            db.exec(QStringLiteral("COMMIT"));
        }
        QCOMPARE(AutoBackup::runDaily(env.dbPath(), d("2026-05-04")), QString());
        const QString folder = AutoBackup::folderFor(env.dbPath());
        const QByteArray good = bytesOf(folder + QStringLiteral("/kdx-2026-05-04.dat"));

        // A page of the unit table overwritten, as a failing disk would.
        {
            QFile f(env.dbPath());
            QVERIFY(f.open(QIODevice::ReadWrite));
            // The overwritten range is bytes 40960 to 45055. The size check makes sure this lies
            // well inside the file; past its end the write would only lengthen it.
            QVERIFY(f.size() > 20 * 4096);
            f.seek(10 * 4096);
            f.write(QByteArray(4096, '\x5a'));
        }
        // The next day is used because a copy for 05-04 already exists and a second run on that
        // day would not copy at all.
        const QString message = AutoBackup::runDaily(env.dbPath(), d("2026-05-05"));
        QVERIFY2(message.contains(QStringLiteral("没有建立自动备份")), qPrintable(message));
        QVERIFY(message.contains(QDir::toNativeSeparators(folder)));
        // Neither a partial copy for 05-05 nor its temporary file may stay, and the last good copy
        // must survive a failed run unchanged.
        QCOMPARE(namesIn(folder), QStringList{QStringLiteral("kdx-2026-05-04.dat")});
        QCOMPARE(bytesOf(folder + QStringLiteral("/kdx-2026-05-04.dat")), good);
    }

    void aFailedCopyNamesTheFolder()
    {
        TestEnv env;
        const QString folder = AutoBackup::folderFor(env.dbPath());
        // Something that is not a folder stands where the folder would be.
        {
            // A plain file with the folder's name stops the folder from being made even for root,
            // whom missing write permission would not stop.
            QFile blocker(folder);
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }
        const QByteArray live = bytesOf(env.dbPath());
        const QString message = AutoBackup::runDaily(env.dbPath(), d("2026-05-04"));
        QVERIFY2(message.contains(QDir::toNativeSeparators(folder)), qPrintable(message));
        QCOMPARE(bytesOf(env.dbPath()), live);
    }

    void noDatabaseNoCopy()
    {
        TestEnv env(false);
        // Having nothing to copy is not a failure: the message is empty, and the backup folder is
        // not even created.
        QCOMPARE(AutoBackup::runDaily(env.dbPath(), d("2026-05-04")), QString());
        QVERIFY(!QFileInfo::exists(AutoBackup::folderFor(env.dbPath())));
    }

    // Killed while copying: nothing bears the copy's name, and the next start cleans up.
    void killedWhileCopying()
    {
        TestEnv env;
        {
            // The long names and 20000 rows make the file large enough to be copied in several
            // pieces, so that a stop after the first one leaves it truly incomplete.
            SqlFile db(env.dbPath());
            db.exec(QStringLiteral("BEGIN"));
            for (int i = 0; i < 20000; ++i)
                db.addUnit(QStringLiteral("一个名字相当长的单位，为了让文件有好几块%1").arg(i));
            db.exec(QStringLiteral("COMMIT"));
        }
        QProcess child;
        // The child is this same program; main() sees "--child" and goes to childMain() instead of
        // running the tests.
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--child"), env.dbPath(), QStringLiteral("2026-05-04")});
        QVERIFY(child.waitForStarted());
        QByteArray said;
        // Output may come in parts, so it is collected until one of the two words is complete.
        // Waiting for "finished" too ends the loop at once if the copy ran through; 20 seconds of
        // silence ends it otherwise.
        while (!said.contains("stopped") && !said.contains("finished") && child.waitForReadyRead(20000))
            said += child.readAllStandardOutput();
        QVERIFY2(said.contains("stopped"), said.constData());
        ::kill(pid_t(child.processId()), SIGKILL);
        // The child must be gone and reaped before the folder is read, so that the leftover
        // belongs to no running process when the next run decides about it.
        child.waitForFinished();

        const QString folder = AutoBackup::folderFor(env.dbPath());
        const QStringList left = namesIn(folder);
        // The data written so far stands only under a hidden name that begins with a dot and the
        // copy's name, and copies() does not count it as a copy.
        QCOMPARE(left.size(), 1);
        QVERIFY2(left.first().startsWith(QStringLiteral(".kdx-2026-05-04.dat")), qPrintable(left.first()));
        QVERIFY(AutoBackup::copies(folder).isEmpty());

        // The next start, a day later: the cut-off copy's leftover goes, that day's copy is made.
        QCOMPARE(AutoBackup::runDaily(env.dbPath(), d("2026-05-05")), QString());
        // Only the new day's file is left: the leftover is cleared and nothing is made up for
        // 05-04, which never got a whole copy.
        QCOMPARE(namesIn(folder), QStringList{QStringLiteral("kdx-2026-05-05.dat")});
        QCOMPARE(bytesOf(folder + QStringLiteral("/kdx-2026-05-05.dat")), bytesOf(env.dbPath()));
    }
};

int main(int argc, char **argv)
{
    if (argc > 1 && qstrcmp(argv[1], "--child") == 0)
        return childMain(argc, argv);
    QCoreApplication app(argc, argv);
    tst_AutoBackup t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_autobackup.moc"
