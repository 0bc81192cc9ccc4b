#include "files/CustomerImport.h"

#include "data/Datamodule.h"
#include "files/DataFileCheck.h"
#include "files/DataFileUse.h"
#include "files/ServerDatabase.h"
#include "files/ServerWork.h"
#include "files/UnitNameIndex.h"
#include "platform/db/Connection.h"
#include "platform/db/DataError.h"
#include "platform/shell/FileCopy.h"
#include "platform/shell/LongWork.h"
#include "platform/shell/Shell.h"

#include <QApplication>

#include <exception>
#include <optional>
#include <vector>

namespace {

// 单位信息 columns 2 to 28 and the detail tables' columns 3 to 5 are copied by position.
constexpr int kFirstUnitColumn = 2;
constexpr int kLastUnitColumn = 28;
constexpr int kFirstDetailColumn = 3;
constexpr int kLastDetailColumn = 5;

// Rows of the file that the import had nowhere to put, said after the rest went in.
void reportLeftOut(const QString &path, const QString &leftOut)
{
    if (leftOut.isEmpty())
        return;
    Shell::instance().messageBox(QApplication::activeWindow(), Shell::applicationTitle(),
                                 QStringLiteral("文件“%1”中的一些记录没有导入：%2。").arg(path, leftOut),
                                 Shell::Icon::Warning, QMessageBox::Ok);
}

void showImportError(const QString &detail)
{
    const QString text = CustomerImport::errorText()
        + QStringLiteral("\n%1\n本次导入的数据已全部撤销。").arg(detail);
    Shell::instance().messageBox(QApplication::activeWindow(), Shell::applicationTitle(), text,
                                 Shell::Icon::None, QMessageBox::Ok);
}

// A row that could not be added. A file that does not merge cleanly is not merged at all:
// the whole import is undone and told once, never a message per row with the rest kept.
struct Failed
{
    QString detail;
};

// 取消 in the progress dialog: everything is undone, nothing is said.
struct Cancelled
{
};

// Pairs of 0-based columns (live, imported) that must hold equal texts for a detail row to
// count as present.
using KeyColumns = std::vector<std::pair<int, int>>;

class Import
{
public:
    explicit Import(TDataMod &dm) : m(dm) {}
    void run(const QString &path);

private:
    void openAll(const QString &path);
    void mergeAll();
    void placeUnit();
    void mergeDetails(Dataset &live, Dataset &imported, const KeyColumns &keys, const QString &what);
    bool hasDetail(Dataset &live, Dataset &imported, const KeyColumns &keys);
    [[noreturn]] void appendFailed(Dataset &ds, const QString &what, const DataError &e);
    void cleanUp(bool refreshList);

    static int column(Dataset &ds, const char *name);

    TDataMod &m;
    UnitNameIndex m_names;
    LongWork *m_work = nullptr;
    int m_liveName = -1;
    int m_importName = -1;
    KeyColumns m_visitKeys;
    KeyColumns m_saleKeys;
    QString m_leftOut; // the file's visits and sales that no unit of it has
};

int Import::column(Dataset &ds, const char *name)
{
    const int c = ds.FieldIndex(QString::fromUtf8(name));
    if (c < 0)
        throw DataError(QStringLiteral("表“%1”没有字段“%2”。").arg(ds.TableName(), QString::fromUtf8(name)));
    return c;
}

void Import::openAll(const QString &path)
{
    m.importCN->Close();
    m.importCN->SetReadOnly(true);
    m.importCN->SetConnectionString(QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + path
                                    + QStringLiteral(";Persist Security Info=False"));
    m.importCN->SetKeepConnection(true);
    m.importCN->Open();
    // One read of the file from the check to the end: everything the import sees of it is one
    // consistent state, however another program may write to it meanwhile. Not when it is the
    // live file itself, whose commit would then wait for that read to end. Closing the
    // connection ends it.
    if (!FileCopy::sameFile(path, m.ADOCn->DataSourcePath()))
        m.importCN->BeginTrans();
    if (const QString p = DataFileCheck::forImport(*m.importCN); !p.isEmpty())
        throw DataError(p);
    // Past the last ID every add would fail, told as a full disk.
    if (const QString p = DataFileUse::keysProblem(*m.ADOCn); !p.isEmpty())
        throw DataError(QStringLiteral("本程序的数据库文件中") + p);
    m_leftOut = DataFileUse::strayDetails(*m.importCN);

    m.ImportTab1->Open();
    m.ImportTab2->Open();
    m.ImportTab3->Open();
    // The whole unit table: the names are looked up in it, not filtered out of it.
    m.Tab2->SetFiltered(false);
    m.Tab2->Open();
    m.Tab3->Open();
    m.Tab4->Open();

    m_liveName = column(*m.Tab2, "单位名称");
    m_importName = column(*m.ImportTab1, "单位名称");
    m_visitKeys = {{column(*m.Tab3, "日期"), column(*m.ImportTab2, "日期")},
                   {column(*m.Tab3, "评定"), column(*m.ImportTab2, "评定")}};
    m_saleKeys = {{column(*m.Tab4, "产品"), column(*m.ImportTab3, "产品")}};
    for (Dataset *d : {m.Tab2, m.ImportTab1}) {
        if (d->FieldCount() < kLastUnitColumn)
            throw DataError(QStringLiteral("表“%1”的字段不足 %2 个。").arg(d->TableName()).arg(kLastUnitColumn));
    }
    for (Dataset *d : {m.Tab3, m.Tab4, m.ImportTab2, m.ImportTab3}) {
        if (d->FieldCount() < kLastDetailColumn)
            throw DataError(QStringLiteral("表“%1”的字段不足 %2 个。").arg(d->TableName()).arg(kLastDetailColumn));
    }
}

void Import::run(const QString &path)
{
    LongWork work(QStringLiteral("正在导入客户数据……"), 0, LongWork::Cancel::Allowed);
    m_work = &work;
    std::optional<TransactionGuard> transaction;
    try {
        openAll(path);
        m.ImportTab1->First();
        transaction.emplace(*m.ADOCn);
    } catch (const DataError &e) {
        // Nothing has been written: the file is refused as it is.
        cleanUp(false);
        showApplicationError(QStringLiteral("无法导入文件“%1”：%2").arg(path, e.text()));
        return;
    }

    QString failure;
    bool committed = false;
    try {
        mergeAll();
        m.Tab2->UpdateBatch();
        m.Tab3->UpdateBatch();
        m.Tab4->UpdateBatch();
        transaction->commit();
        committed = true;
    } catch (const Cancelled &) {
        transaction.reset(); // undone, and nothing to say
    } catch (const Failed &f) {
        failure = f.detail;
    } catch (const DataError &e) {
        // E.g. a row of the imported file that cannot be read, or the commit.
        failure = e.text();
    } catch (const std::exception &e) {
        failure = QString::fromLocal8Bit(e.what());
    } catch (...) {
        failure = QStringLiteral("未知错误");
    }
    if (!failure.isEmpty()) {
        transaction.reset(); // rolled back before the message, so the file is as it was
        showImportError(failure);
    }
    cleanUp(true);
    if (committed)
        reportLeftOut(path, m_leftOut);
}

void Import::mergeAll()
{
    // Built once; rows appended by the import are added as they are written.
    m_names.build(*m.Tab2, m_liveName);
    const int units = m.ImportTab1->RecordCount();
    m_work->setTotal(units);
    for (int done = 1; !m.ImportTab1->Eof(); ++done) {
        placeUnit();
        const QString unit = m.ImportTab1->FieldByNumber(m_importName + 1).AsString();
        mergeDetails(*m.Tab3, *m.ImportTab2, m_visitKeys, QStringLiteral("单位“%1”的拜访记录").arg(unit));
        mergeDetails(*m.Tab4, *m.ImportTab3, m_saleKeys, QStringLiteral("单位“%1”的销售记录").arg(unit));
        m.ImportTab1->Next();
        if (!m_work->step(done, [&] { return QStringLiteral("正在导入客户数据：%1 / %2 个单位……").arg(done).arg(units); }))
            throw Cancelled{};
    }
}

// Puts Tab2 on the first live unit of the imported unit's name, adding the unit when there
// is none. Names are matched, and values copied, as the files store them.
void Import::placeUnit()
{
    const QByteArray name = m.ImportTab1->FieldByNumber(m_importName + 1).AsStored();
    const int row = m_names.find(name);
    if (row >= 0) {
        m.Tab2->MoveTo(row);
        return;
    }
    try {
        m.Tab2->Append();
        for (int c = kFirstUnitColumn; c <= kLastUnitColumn; ++c)
            m.Tab2->FieldByNumber(c).SetAsStored(m.ImportTab1->FieldByNumber(c).AsStored());
        m.Tab2->Post();
    } catch (const DataError &e) {
        appendFailed(*m.Tab2, QStringLiteral("单位“%1”").arg(QString::fromUtf8(name)), e);
    }
    m_names.add(name, m.Tab2->RecNo());
}

// Looks through the live unit's rows from the first; rows appended a moment ago count too.
bool Import::hasDetail(Dataset &live, Dataset &imported, const KeyColumns &keys)
{
    std::vector<QByteArray> wanted;
    wanted.reserve(keys.size());
    for (const auto &k : keys)
        wanted.push_back(imported.FieldByNumber(k.second + 1).AsStored());
    for (live.First(); !live.Eof(); live.Next()) {
        bool same = true;
        for (size_t i = 0; same && i < keys.size(); ++i)
            same = live.FieldByNumber(keys[i].first + 1).AsStored() == wanted[i];
        if (same)
            return true;
    }
    return false;
}

void Import::mergeDetails(Dataset &live, Dataset &imported, const KeyColumns &keys, const QString &what)
{
    for (imported.First(); !imported.Eof(); imported.Next()) {
        if (hasDetail(live, imported, keys))
            continue;
        try {
            live.Append();
            for (int c = kFirstDetailColumn; c <= kLastDetailColumn; ++c)
                live.FieldByNumber(c).SetAsStored(imported.FieldByNumber(c).AsStored());
            live.Post();
        } catch (const DataError &e) {
            appendFailed(live, what, e);
        }
    }
}

void Import::appendFailed(Dataset &ds, const QString &what, const DataError &e)
{
    try {
        ds.Cancel();
    } catch (...) {
    }
    throw Failed{QStringLiteral("%1无法添加：%2").arg(what, e.text())};
}

void Import::cleanUp(bool refreshList)
{
    m.Tab2->SetFiltered(false);
    for (Dataset *d : {m.Tab4, m.Tab3, m.Tab2, m.ImportTab1, m.ImportTab2, m.ImportTab3})
        d->Close();
    m.importCN->SetKeepConnection(false);
    m.importCN->Close();
    if (refreshList && m.Tab1->Active())
        m.Tab1->Refresh();
}

// Team mode: the file's rows go to the server and are merged there by the same rules, in
// one transaction of the server's.
void runOnServer(const QString &path)
{
    QString refused;
    QString failure;
    QString leftOut;
    {
        LongWork work(QStringLiteral("正在导入客户数据……"), 0, LongWork::Cancel::Allowed);
        try {
            leftOut = ServerDatabase::merge(DataMod->ADOCn->Server(), path,
                                            ServerWork::progressOf(work, QStringLiteral("正在导入客户数据")),
                                            DataMod->ADOCn->LockWait())
                          .leftOut;
        } catch (const ServerWork::Cancelled &) {
            // undone on the server, and nothing to say
        } catch (const ServerDatabase::FileRefused &e) {
            refused = e.text();
        } catch (const DataError &e) {
            failure = e.text();
        } catch (const std::exception &e) {
            failure = QString::fromLocal8Bit(e.what());
        }
    }
    if (!refused.isEmpty()) {
        showApplicationError(QStringLiteral("无法导入文件“%1”：%2").arg(path, refused));
        return;
    }
    if (!failure.isEmpty())
        showImportError(failure);
    ServerWork::readAgain();
    reportLeftOut(path, leftOut);
}

} // namespace

namespace CustomerImport {

void run(const QString &path)
{
    if (!DataMod)
        return;
    if (DataMod->ADOCn->OnServer())
        runOnServer(path);
    else
        Import(*DataMod).run(path);
}

} // namespace CustomerImport
