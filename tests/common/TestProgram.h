#pragma once

// TestProgram: the program running on a seeded file, for one test.
//
//     TestProgram p;                           // installation, file made from the schema,
//     p.db().addUnit(QStringLiteral("甲"));    // scripted shell; nothing started yet
//     p.shell.messageAnswers << QMessageBox::Ok; // every message box the test expects
//     QVERIFY(p.startData());                  // or startReports() / startProgram()
//     ...drive it (common/DialogDriver.h, common/Typing.h), check p.db() and the widgets...
//     QVERIFY2(p.finish(), p.complaint());     // optional: the destructor checks it too
//
// Start-up levels, each including the one before:
//   startData()    the data module, as created at start-up (database open, Tab1 active);
//   startReports() the preview window and the three reports;
//   startProgram() the whole start-up on the program's Application object: main window shown
//                  (needs ORVANE_APP_TEST_MAIN; the objects belong to the application).
// What was started goes first when the fixture ends, then the shell (which fails the test
// on a message box nobody scripted or an answer nobody used), then the installation.
//
// In a test's cleanup(), QVERIFY2(noTopLevelLeft(), leftOver()) checks that no window is left.
//
// Helpers of the harness return bool (or a DialogDriver whose ran() the caller checks):
// QVERIFY belongs in the test function, where a failed check ends the test.

#include "common/ScriptedShell.h"
#include "common/TestEnv.h"
#include "common/TestServer.h"
#include "platform/shell/FileDialog.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class TDataMod;
class TfrmReport;
class TQRkhlist;
class TQRkhnews;
class TQRkhnews1;

class TestProgram
{
public:
    enum class File { Seeded, Missing };
    explicit TestProgram(File file = File::Seeded);
    ~TestProgram();
    TestProgram(const TestProgram &) = delete;
    TestProgram &operator=(const TestProgram &) = delete;

    TestEnv env;
    ScriptedShell shell;
    // The main window's two file dialogs, for the file commands.
    FileDialog SaveDlg{FileDialog::Mode::Save};
    FileDialog OpenDlg{FileDialog::Mode::Open};

    // The database file beside the program, for seeding and for checking what reached it
    // (opened on first use); in a server run (TestServer), the test's own server database,
    // which the settings file names.
    SqlFile &db();
    bool onServer() const { return !m_server.isEmpty(); }
    QString server() const { return m_server; }
    // The settings file, written in GBK as the program keeps it (in a server run with the
    // [Database] section added).
    void writeSettings(const QString &text);
    // Every row of the three tables in key order: what "the database as it was" means.
    QList<QStringList> snapshot();

    [[nodiscard]] bool startData();
    // The same after `seed` filled the file.
    [[nodiscard]] bool startData(const std::function<void(SqlFile &)> &seed);
    [[nodiscard]] bool startReports();
    [[nodiscard]] bool startProgram();
    // Ends what was started (also done by the destructor).
    void stop();

    std::unique_ptr<TDataMod> dm;
    std::unique_ptr<TfrmReport> frm;
    std::unique_ptr<TQRkhlist> list;
    std::unique_ptr<TQRkhnews1> visits;
    std::unique_ptr<TQRkhnews> sales;

    // Every scripted answer used, no unscripted message box.
    [[nodiscard]] bool finish() const { return shell.allAnswered(); }
    const char *complaint() const;

private:
    std::unique_ptr<SqlFile> m_db;
    QString m_server;
    bool m_ownServerDatabase = false;
    bool m_hasFile = false;
    bool m_program = false;
    mutable QByteArray m_complaint;
};

// No top-level widget is left, visible or hidden (the program's own long-lived windows are
// gone with the fixture by then).
[[nodiscard]] bool noTopLevelLeft();
// The ones that are, for QVERIFY2.
const char *leftOver();
