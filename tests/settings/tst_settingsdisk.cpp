// The settings file on a full disk and in a folder that takes no new file: the file keeps its
// old bytes or gets all of the new ones, and the user hears of a failure once.

#include "common/DialogDriver.h"
#include "common/FullDisk.h"
#include "common/ImmutableFlag.h"
#include "common/TestProgram.h"
#include "find/Frm_unitlist.h"
#include "platform/fs/AtomicFile.h"
#include "platform/ini/IniFile.h"
#include "platform/shell/AppPaths.h"
#include "platform/widgets/DBGrid.h"
#include "settings/Frmsetup.h"

#include <QDir>
#include <QLineEdit>
#include <QMdiArea>
#include <QPointer>
#include <QPushButton>
#include <QStringEncoder>
#include <QtTest>

#include <cerrno>
#include <unistd.h>

namespace {

QByteArray gbk(const QString &text)
{
    QStringEncoder encoder("GB18030");
    return encoder.encode(text);
}

const QByteArray &kSettings()
{
    static const QByteArray s = gbk(QStringLiteral("[职务]\r\nCount=2\r\n0=经理\r\n1=会计\r\n"
                                                   "[单位性质]\r\nCount=1\r\n0=私营\r\n"
                                                   "[UnitList]\r\n0=194\r\n1=205\r\n"));
    return s;
}

// Shows the unit list as the main window does and goes back to the map: closing the list
// writes its column widths.
void showAndCloseList(QMdiArea &area, int firstWidth = 0)
{
    QPointer<TfrmUnitList> list = new TfrmUnitList;
    area.addSubWindow(list);
    list->showMaximized();
    if (firstWidth > 0)
        list->DBGrid1->SetColumnWidth(0, firstWidth);
    list->allowClose();
    delete list;
}

// 系统设置 with one more 职务, then 确认; returns whether the dialog closed by it.
bool confirmSetupWithNewItem()
{
    bool stayedOpen = false;
    Tfrm_Setup dlg;
    DialogDriver setup("Tfrm_Setup", [&](QWidget *w) {
        auto *d = static_cast<Tfrm_Setup *>(w);
        d->Edit1->setText(QStringLiteral("出纳"));
        QTest::mouseClick(d->Button1, Qt::LeftButton);
        QTest::mouseClick(d->Button10, Qt::LeftButton);
        stayedOpen = d->isVisible();
        if (stayedOpen)
            QTest::mouseClick(d->Button11, Qt::LeftButton);
    });
    setup.setCloseIfOpen([](QWidget *w) { static_cast<QDialog *>(w)->done(-1); });
    dlg.exec();
    return setup.ran() && !stayedOpen;
}

// The folder refuses new files with EPERM: immutable where this process may make it so,
// otherwise the same answer injected where the file is created.
class ImmutableFolder
{
public:
    explicit ImmutableFolder(const QString &folder) : m_folder(folder)
    {
        m_real = setFlag(true);
        if (!m_real)
            AtomicFile::setRefusedFolderForTesting(EPERM);
    }
    ~ImmutableFolder()
    {
        if (m_real)
            setFlag(false);
        AtomicFile::setRefusedFolderForTesting(0);
    }
    bool real() const { return m_real; }

private:
    bool setFlag(bool on)
    {
        bool ok = setImmutableFlag(QFile::encodeName(m_folder), on);
        // The folder must then really refuse a new file.
        if (ok && on) {
            QFile probe(m_folder + QStringLiteral("/probe"));
            ok = !probe.open(QIODevice::WriteOnly);
        }
        return ok;
    }

    QString m_folder;
    bool m_real = false;
};

} // namespace

class tst_SettingsDisk : public QObject
{
    Q_OBJECT

private slots:
    void fullDisk_data();
    void fullDisk();
    void folderRefusingNewFiles();
    void failureToldOncePerRun();
};

void tst_SettingsDisk::fullDisk_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("full tmpfs") << int(FullDisk::Kind::Tmpfs);
    QTest::newRow("size limit") << int(FullDisk::Kind::SizeLimit);
}

// Neither the list's widths nor the dialog's lists empty the file on a full disk; each says so.
void tst_SettingsDisk::fullDisk()
{
    QFETCH(int, kind);
    TestProgram p;
    const QString bin = QFileInfo(p.env.iniPath()).absolutePath();
    FullDisk disk(FullDisk::Kind(kind), bin);
    p.env.writeIni(kSettings());
    QVERIFY(p.startData());
    QMdiArea area;
    area.resize(1000, 600);
    area.show();
    const QString reason = disk.kind() == FullDisk::Kind::Tmpfs ? QStringLiteral("磁盘空间不足") : QStringLiteral("文件太大");
    const QString told = QStringLiteral("无法写入设置文件 %1：%2\n设置未能保存。").arg(p.env.iniPath(), reason);

    disk.fill();
    p.shell.messageAnswers << QMessageBox::Ok;
    showAndCloseList(area, 321);
    QCOMPARE(p.shell.messageTexts(), QStringList{told});
    QCOMPARE(p.shell.messages.constFirst().icon, Shell::Icon::Stop);

    p.shell.messageAnswers << QMessageBox::Ok;
    QVERIFY2(!confirmSetupWithNewItem(), "确认 closed the dialog as if the lists were saved");
    QCOMPARE(p.shell.messageTexts(), (QStringList{told, told}));

    disk.empty();
    QCOMPARE(p.env.readIni(), kSettings());
    QCOMPARE(QDir(bin).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("orvane.INI")});

    // With room again both reach the file.
    showAndCloseList(area, 321);
    QVERIFY(confirmSetupWithNewItem());
    const IniFile ini(p.env.iniPath());
    QCOMPARE(ini.ReadInteger(QStringLiteral("UnitList"), QStringLiteral("0"), 0), 321);
    QCOMPARE(ini.ReadInteger(QStringLiteral("职务"), QStringLiteral("Count"), 0), 3);
    QCOMPARE(ini.ReadString(QStringLiteral("职务"), QStringLiteral("2"), QString()), QStringLiteral("出纳"));
    QCOMPARE(p.shell.messages.size(), 2);
}

// An immutable folder takes no new file (EPERM) but the file in it may be written: the widths
// and the lists are written in place, and nothing is said.
void tst_SettingsDisk::folderRefusingNewFiles()
{
    TestProgram p;
    p.env.writeIni(kSettings());
    QVERIFY(p.startData());
    QMdiArea area;
    area.resize(1000, 600);
    area.show();
    const QString bin = QFileInfo(p.env.iniPath()).absolutePath();
    {
        ImmutableFolder immutable(bin);
        if (!immutable.real())
            qInfo("this process may not make a folder immutable: its EPERM is injected");
        showAndCloseList(area, 333);
        showAndCloseList(area, 334);
        QVERIFY(confirmSetupWithNewItem());
    }
    QCOMPARE(p.shell.messages.size(), 0);
    const IniFile ini(p.env.iniPath());
    QCOMPARE(ini.ReadInteger(QStringLiteral("UnitList"), QStringLiteral("0"), 0), 334);
    QCOMPARE(ini.ReadString(QStringLiteral("职务"), QStringLiteral("2"), QString()), QStringLiteral("出纳"));
    QCOMPARE(QDir(bin).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("orvane.INI")});
}

// A settings file that cannot be written at all (its folder is a regular file): closing the
// list tells it the first time only; the dialog's 确认, asked for, tells it each time.
void tst_SettingsDisk::failureToldOncePerRun()
{
    TestProgram p;
    QVERIFY(p.startData());
    QMdiArea area;
    area.resize(1000, 600);
    area.show();
    p.env.writeIni("");
    AppPaths::setExecutablePathForTesting(p.env.iniPath() + QStringLiteral("/orvane"));
    const auto restore = qScopeGuard([&] { AppPaths::setExecutablePathForTesting(p.env.exePath()); });

    p.shell.messageAnswers << QMessageBox::Ok;
    for (int i = 0; i < 3; ++i)
        showAndCloseList(area);
    QCOMPARE(p.shell.messages.size(), 1);
    p.shell.messageAnswers << QMessageBox::Ok << QMessageBox::Ok;
    QVERIFY(!confirmSetupWithNewItem());
    QVERIFY(!confirmSetupWithNewItem());
    QCOMPARE(p.shell.messages.size(), 3);
    for (const ScriptedShell::Message &m : std::as_const(p.shell.messages))
        QVERIFY2(m.text.startsWith(QStringLiteral("无法写入设置文件 ")), qPrintable(m.text));
}

QTEST_MAIN(tst_SettingsDisk)
#include "tst_settingsdisk.moc"
