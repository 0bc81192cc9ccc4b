// A database file that was read-only when the program started and is made writable while it
// runs: the next write goes through, without a restart.

#include "common/ImmutableFlag.h"
#include "common/TestProgram.h"

#include "data/Datamodule.h"
#include "find/Frm_quickfind.h"
#include "find/QuickIndex.h"
#include "find/UnitListCommands.h"
#include "platform/db/Connection.h"
#include "platform/db/DataError.h"
#include "platform/db/Statement.h"

#include <QFile>
#include <QLineEdit>
#include <QTreeWidget>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Makes a file read-only for this process and writable again, the way the system allows:
// the immutable flag where we may set it (root keeps every right to a file otherwise), else
// its permission bits; as root without that right, the process acts as another user meanwhile.
class ReadOnlyFile
{
public:
    explicit ReadOnlyFile(const QString &path, const QString &folder) : m_path(QFile::encodeName(path))
    {
        if (setImmutable(true)) {
            m_how = How::Immutable;
            return;
        }
        if (::geteuid() == 0) {
            m_how = How::OtherUser;
            ::chmod(QFile::encodeName(folder).constData(), 0777);
            ::chmod(QFile::encodeName(QFileInfo(folder).absolutePath()).constData(), 0755);
            ::chmod(m_path.constData(), 0444);
            ::seteuid(65534);
            return;
        }
        m_how = How::Mode;
        ::chmod(m_path.constData(), 0444);
    }
    ~ReadOnlyFile()
    {
        makeWritable();
        if (m_how == How::OtherUser)
            ::seteuid(0);
    }
    bool readOnlyNow() const
    {
        return ::faccessat(AT_FDCWD, m_path.constData(), W_OK, AT_EACCESS) != 0;
    }
    void makeWritable()
    {
        switch (m_how) {
        case How::Immutable: setImmutable(false); break;
        case How::OtherUser:
            ::seteuid(0);
            ::chmod(m_path.constData(), 0666);
            ::seteuid(65534);
            break;
        case How::Mode: ::chmod(m_path.constData(), 0644); break;
        }
    }

private:
    enum class How { Immutable, OtherUser, Mode };
    bool setImmutable(bool on) { return setImmutableFlag(m_path, on); }

    QByteArray m_path;
    How m_how = How::Mode;
};

// Two units, 华北公司 and 华南公司, in a file that is read-only when the program starts.
std::unique_ptr<ReadOnlyFile> twoUnitsReadOnly(TestProgram &p)
{
    p.db().addUnit(QStringLiteral("华北公司"));
    p.db().addUnit(QStringLiteral("华南公司"));
    const QString live = p.env.dbPath();
    return std::make_unique<ReadOnlyFile>(live, QFileInfo(live).absolutePath());
}

} // namespace

class tst_WritableAgain : public QObject
{
    Q_OBJECT

private slots:
    void writtenWithoutRestart();
    void quickFindKeepsUpAfterTheReopen();
};

// 删除 on a read-only file says why it cannot; made writable, the same command deletes.
void tst_WritableAgain::writtenWithoutRestart()
{
    TestProgram p;
    auto file = twoUnitsReadOnly(p);
    QVERIFY(file->readOnlyNow());
    QVERIFY(p.startData());

    p.shell.messageAnswers << QMessageBox::Ok << QMessageBox::Ok; // 确定删除, then the failure
    UnitListCommands::deleteCurrentUnit(nullptr);
    QCOMPARE(p.shell.messages.size(), 2);
    QVERIFY2(p.shell.messages.at(1).text.contains(QStringLiteral("数据库文件是只读的")), qPrintable(p.shell.messages.at(1).text));
    QCOMPARE(p.dm->Tab1->RecordCount(), 2);

    file->makeWritable();
    QVERIFY(!file->readOnlyNow());
    p.shell.messageAnswers << QMessageBox::Ok; // 确定删除
    UnitListCommands::deleteCurrentUnit(nullptr);
    QCOMPARE(p.shell.messages.size(), 3);
    QCOMPARE(p.dm->Tab1->RecordCount(), 1);
    // The list goes on as before, on the file opened again.
    QVERIFY(p.dm->Tab1->Active());
    QVERIFY(!p.dm->ADOCn->InTransaction());
    file.reset();
    QCOMPARE(p.db().count(QStringLiteral("单位信息")), 1);
}

// Quick find's index beside a file that was read-only: the file opened again for the first
// write keeps noting what is written, so the index stays in use and finds it.
void tst_WritableAgain::quickFindKeepsUpAfterTheReopen()
{
    TestProgram p;
    auto file = twoUnitsReadOnly(p);
    QVERIFY(file->readOnlyNow());
    QVERIFY(p.startData());
    Connection &cn = *p.dm->ADOCn;
    QuickIndex *index = QuickIndex::of(cn);
    QVERIFY(index->buildNow());
    file->makeWritable();

    TfrmQuickFind dlg(nullptr, [] {});
    dlg.show();
    const auto found = [&](const QString &renamed, const QString &typed) {
        cn.BeginTrans();
        Statement(cn, QStringLiteral("update 单位信息 set 单位名称 = '%1' where ID = 2").arg(renamed)).run();
        cn.CommitTrans();
        index->buildNow();
        dlg.edtFind->setText(typed);
        dlg.finishSearch();
        return dlg.search().onIndex() && dlg.lstResult->topLevelItemCount() == 1
            && dlg.lstResult->topLevelItem(0)->text(0) == renamed;
    };
    QVERIFY(found(QStringLiteral("华东公司"), QStringLiteral("华东")));
    QVERIFY(found(QStringLiteral("华中公司"), QStringLiteral("华中")));
    file.reset();
}

QTEST_MAIN(tst_WritableAgain)
#include "tst_writableagain.moc"
