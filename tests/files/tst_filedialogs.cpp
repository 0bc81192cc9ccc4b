// The real open and save dialogs as the file commands set them up: what the file-type box
// shows, which files each entry lists, and the name handed back.

#include "common/TestProgram.h"
#include "common/DialogDriver.h"
#include "platform/shell/FileDialog.h"
#include "platform/shell/Shell.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Descriptions and patterns alternate between bars, so the four fields here make two entries. A
// description carries its own "(*.kdx)", which is why a parenthesis in the text does not by itself
// mark a Qt pattern list.
const char *const kBackupFilter = "Orvane客户管理系统数据文件(*.kdx)|*.kdx|所有文件(*.*)|*.*";
const char *const kExportFilter = "Orvane客户数据数据文件(*.ctm)|*.ctm|所有文件(*.*)|*.*";

// The patterns Qt takes from a name filter: those in its last parentheses.
QStringList qtPatterns(const QString &nameFilter)
{
    // Anchored at the end, and no parentheses are allowed inside the group, so earlier pairs are
    // skipped: "所有文件(*.*) (*)" yields "*", not "*.*".
    static const QRegularExpression last(QStringLiteral("\\(([^()]*)\\)\\s*$"));
    const QRegularExpressionMatch m = last.match(nameFilter);
    return m.hasMatch() ? m.captured(1).split(QLatin1Char(' '), Qt::SkipEmptyParts) : QStringList();
}

[[nodiscard]] bool touch(const QString &path)
{
    // The local QFile closes on return, so the byte is flushed before the caller looks at the
    // folder.
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write("x") == 1;
}

} // namespace

// Checks FileDialog at three depths: the widgets of a dialog that is really shown, the name
// filters it hands to Qt, and the rule that completes a chosen name. Only the first opens a
// window; the other two call the conversion methods directly on files in a temporary folder. The
// _data slots feed one row at a time, and cleanup runs after each row, so a window left open is
// blamed on the row that left it.
class tst_FileDialogs : public QObject
{
    Q_OBJECT
private slots:
    void typeBoxShowsTheDescriptions_data();
    void typeBoxShowsTheDescriptions();
    void entriesListTheirFiles_data();
    void entriesListTheirFiles();
    void chosenName_data();
    void chosenName();
    void cleanup();
};

void tst_FileDialogs::typeBoxShowsTheDescriptions_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("shown");
    QTest::newRow("backup") << int(FileDialog::Mode::Save) << QString::fromUtf8(kBackupFilter)
                            << QStringList{QStringLiteral("Orvane客户管理系统数据文件(*.kdx)"), QStringLiteral("所有文件(*.*)")};
    QTest::newRow("restore") << int(FileDialog::Mode::Open) << QString::fromUtf8(kBackupFilter)
                             << QStringList{QStringLiteral("Orvane客户管理系统数据文件(*.kdx)"), QStringLiteral("所有文件(*.*)")};
    QTest::newRow("export") << int(FileDialog::Mode::Save) << QString::fromUtf8(kExportFilter)
                            << QStringList{QStringLiteral("Orvane客户数据数据文件(*.ctm)"), QStringLiteral("所有文件(*.*)")};
}

// Each entry reads exactly as its description, without Qt's pattern list after it.
void tst_FileDialogs::typeBoxShowsTheDescriptions()
{
    QFETCH(int, mode);
    QFETCH(QString, filter);
    QFETCH(QStringList, shown);

    Shell::setInstance(nullptr); // the real dialogs
    FileDialog dlg{FileDialog::Mode(mode)};
    dlg.SetTitle(QStringLiteral("数据备份"));
    dlg.SetFilter(filter);
    dlg.SetDefaultExt(QStringLiteral("kdx"));

    QStringList seen;
    // Stays -1 if the combo box is not found, so the comparison with 0 cannot pass by accident.
    int current = -1;
    // Set up before Execute, which does not return until the dialog is closed; the callback fills
    // seen and current by reference while it is still open.
    DialogDriver fileDialog("QFileDialog", [&](QWidget *w) {
        // This is the object name inside Qt's own widget dialog; a native dialog would have no
        // such child, and seen would stay empty.
        if (auto *box = w->findChild<QComboBox *>(QStringLiteral("fileTypeCombo"))) {
            for (int i = 0; i < box->count(); ++i)
                seen.append(box->itemText(i));
            current = box->currentIndex();
        }
        // Outside the if, so the dialog is closed even when the box is missing and Execute can
        // return.
        static_cast<QDialog *>(w)->reject();
    });
    QVERIFY(!dlg.Execute());
    // A false result from Execute does not prove that a dialog appeared; this does.
    QVERIFY2(fileDialog.ran(), fileDialog.why());
    QCOMPARE(seen, shown);
    QCOMPARE(current, 0);
}

void tst_FileDialogs::entriesListTheirFiles_data()
{
    QTest::addColumn<int>("entry");
    QTest::addColumn<QStringList>("listed");
    QTest::newRow("data files") << 0 << QStringList{QStringLiteral("a.kdx")};
    // Every file, also one whose name has no dot.
    QTest::newRow("all files") << 1 << QStringList{QStringLiteral("a.kdx"), QStringLiteral("b.txt"), QStringLiteral("junk")};
}

void tst_FileDialogs::entriesListTheirFiles()
{
    QFETCH(int, entry);
    QFETCH(QStringList, listed);

    QTemporaryDir dir;
    for (const char *name : {"a.kdx", "b.txt", "junk"})
        QVERIFY(touch(dir.filePath(QString::fromLatin1(name))));
    FileDialog dlg(FileDialog::Mode::Open);
    dlg.SetFilter(QString::fromUtf8(kBackupFilter));
    const QStringList filters = dlg.qtNameFilters();
    QCOMPARE(filters.size(), 2);
    // Filters keep the order of the entries, so entry 1 is 所有文件. It can list "junk" only if its
    // pattern needs no dot, as a literal *.* would in QDir.
    const QStringList patterns = qtPatterns(filters.at(entry));
    // QDir treats an empty pattern list as no restriction, so without this check the "all files"
    // row would pass with no pattern at all.
    QVERIFY(!patterns.isEmpty());
    QCOMPARE(QDir(dir.path()).entryList(patterns, QDir::Files, QDir::Name), listed);
}

void tst_FileDialogs::chosenName_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    // A name without an extension gets the default one, unless the open dialog was given
    // a file that is there: that file is the one meant.
    QTest::newRow("open, existing file without extension") << int(FileDialog::Mode::Open) << "junk" << "junk";
    QTest::newRow("open, new name without extension") << int(FileDialog::Mode::Open) << "new" << "new.kdx";
    QTest::newRow("open, with extension") << int(FileDialog::Mode::Open) << "b.txt" << "b.txt";
    // The name exists, but as a folder, so existence alone must not stop the extension from being
    // added.
    QTest::newRow("open, folder") << int(FileDialog::Mode::Open) << "sub" << "sub.kdx";
    // Same file as in the first row, but when saving its existence does not count: "junk" becomes
    // "junk.kdx".
    QTest::newRow("save, existing file without extension") << int(FileDialog::Mode::Save) << "junk" << "junk.kdx";
    QTest::newRow("save, new name without extension") << int(FileDialog::Mode::Save) << "new" << "new.kdx";
    QTest::newRow("save, with extension") << int(FileDialog::Mode::Save) << "b.txt" << "b.txt";
}

void tst_FileDialogs::chosenName()
{
    QFETCH(int, mode);
    QFETCH(QString, name);
    QFETCH(QString, expected);

    QTemporaryDir dir;
    QVERIFY(touch(dir.filePath(QStringLiteral("junk"))));
    QVERIFY(touch(dir.filePath(QStringLiteral("b.txt"))));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub")));
    FileDialog dlg{FileDialog::Mode(mode)};
    dlg.SetDefaultExt(QStringLiteral("kdx"));
    // The full path matters: the open mode's answer depends on what is on disk, and a bare name
    // would be looked up in the current directory.
    QCOMPARE(dlg.withDefaultExt(dir.filePath(name)), dir.filePath(expected));
}

void tst_FileDialogs::cleanup()
{
    QVERIFY2(noTopLevelLeft(), leftOver());
}

QTEST_MAIN(tst_FileDialogs)
#include "tst_filedialogs.moc"
