#include "files/CustomerImport.h"

#include "data/Datamodule.h"
#include "files/DataFileCheck.h"
#include "files/UnitNameIndex.h"
#include "platform/db/DataError.h"
#include "platform/shell/FileCopy.h"
#include "platform/shell/LongWork.h"
#include "platform/shell/Shell.h"

#include <QApplication>

#include <sqlite3.h>

#include <exception>
#include <vector>

namespace {

// 单位信息 columns 2 to 28 and the detail tables' columns 3 to 5 are copied by position.
constexpr int kFirstUnitColumn = 2;
constexpr int kLastUnitColumn = 28;
constexpr int kFirstDetailColumn = 3;
constexpr int kLastDetailColumn = 5;

void showImportError(const QString &detail = QString())
{
    QString text = CustomerImport::errorText();
    if (!detail.isEmpty())
        text += QStringLiteral("\n%1\n本次导入的数据已全部撤销。").arg(detail);
    Shell::instance().messageBox(QApplication::activeWindow(), Shell::applicationTitle(), text,
                                 Shell::Icon::None, QMessageBox::Ok);
}

// The engine can no longer be trusted with this transaction: it has ended it, or the disk,
// memory or file failed. Going on would write row after row outside any transaction, or show
// one message per row.
struct Aborted
{
    QString detail;
};

// 取消 in the progress dialog: everything is undone, nothing is said.
struct Cancelled
{
};

bool isFatal(int primaryCode)
{
    switch (primaryCode) {
    case SQLITE_FULL:
    case SQLITE_IOERR:
    case SQLITE_NOMEM:
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_PROTOCOL:
    case SQLITE_PERM:
        return true;
    default:
        return false;
    }
}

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
    bool placeUnit();
    void mergeDetails(Dataset &live, Dataset &imported, const KeyColumns &keys);
    bool hasDetail(Dataset &live, Dataset &imported, const KeyColumns &keys);
    void appendFailed(Dataset &ds, const DataError &e);
    void finish();
    void rollbackQuietly();
    void cleanUp(bool refreshList);

    static int column(Dataset &ds, const char *name);

    TDataMod &m;
    UnitNameIndex m_names;
    LongWork *m_work = nullptr;
    int m_liveName = -1;
    int m_importName = -1;
    KeyColumns m_visitKeys;
    KeyColumns m_saleKeys;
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
    // live file itself, whose commit would then wait for that read to end.
    if (!FileCopy::sameFile(path, m.ADOCn->DataSourcePath()))
        m.importCN->exec("BEGIN");
    if (const QString p = DataFileCheck::forImport(m.importCN->handle()); !p.isEmpty())
        throw DataError(p);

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
    try {
        openAll(path);
        m.ImportTab1->First();
        m.ADOCn->BeginTrans();
    } catch (const DataError &e) {
        // Nothing has been written: the file is refused as it is.
        cleanUp(false);
        showApplicationError(QStringLiteral("无法导入文件“%1”：%2").arg(path, e.text()));
        return;
    }

    try {
        mergeAll();
        finish();
    } catch (const Cancelled &) {
        rollbackQuietly();
    } catch (const Aborted &a) {
        rollbackQuietly();
        showImportError(a.detail);
    } catch (const std::exception &e) {
        // E.g. a row of the imported file that cannot be read: no transaction stays open.
        rollbackQuietly();
        const auto *de = dynamic_cast<const DataError *>(&e);
        showImportError(de ? de->text() : QString::fromLocal8Bit(e.what()));
    } catch (...) {
        rollbackQuietly();
        showImportError(QStringLiteral("未知错误"));
    }
    cleanUp(true);
}

void Import::mergeAll()
{
    // Built once; rows appended by the import are added as they are written.
    m_names.build(*m.Tab2, m_liveName);
    const int units = m.ImportTab1->RecordCount();
    m_work->setTotal(units);
    for (int done = 1; !m.ImportTab1->Eof(); ++done) {
        if (placeUnit()) {
            mergeDetails(*m.Tab3, *m.ImportTab2, m_visitKeys);
            mergeDetails(*m.Tab4, *m.ImportTab3, m_saleKeys);
        }
        m.ImportTab1->Next();
        if (!m_work->step(done, [&] { return QStringLiteral("正在导入客户数据：%1 / %2 个单位……").arg(done).arg(units); }))
            throw Cancelled{};
    }
}

// Puts Tab2 on the first live unit of the imported unit's name, adding the unit when there
// is none. False when adding failed: its visits and sales then have no unit to go to.
bool Import::placeUnit()
{
    const QString name = m.ImportTab1->FieldByNumber(m_importName + 1).AsString();
    const int row = m_names.find(name);
    if (row >= 0) {
        m.Tab2->MoveTo(row);
        return true;
    }
    try {
        m.Tab2->Append();
        for (int c = kFirstUnitColumn; c <= kLastUnitColumn; ++c)
            m.Tab2->FieldByNumber(c).SetAsString(m.ImportTab1->FieldByNumber(c).AsString());
        m.Tab2->Post();
    } catch (const DataError &e) {
        appendFailed(*m.Tab2, e);
        return false;
    }
    m_names.add(name, m.Tab2->RecNo());
    return true;
}

// Looks through the live unit's rows from the first; rows appended a moment ago count too.
bool Import::hasDetail(Dataset &live, Dataset &imported, const KeyColumns &keys)
{
    std::vector<QString> wanted;
    wanted.reserve(keys.size());
    for (const auto &k : keys)
        wanted.push_back(imported.FieldByNumber(k.second + 1).AsString());
    for (live.First(); !live.Eof(); live.Next()) {
        bool same = true;
        for (size_t i = 0; same && i < keys.size(); ++i)
            same = live.FieldByNumber(keys[i].first + 1).AsString() == wanted[i];
        if (same)
            return true;
    }
    return false;
}

void Import::mergeDetails(Dataset &live, Dataset &imported, const KeyColumns &keys)
{
    for (imported.First(); !imported.Eof(); imported.Next()) {
        if (hasDetail(live, imported, keys))
            continue;
        try {
            live.Append();
            for (int c = kFirstDetailColumn; c <= kLastDetailColumn; ++c)
                live.FieldByNumber(c).SetAsString(imported.FieldByNumber(c).AsString());
            live.Post();
        } catch (const DataError &e) {
            appendFailed(live, e);
        }
    }
}

// One row could not be added: it is dropped, the message shown, and the import goes on;
// unless the failure ends the whole import.
void Import::appendFailed(Dataset &ds, const DataError &e)
{
    sqlite3 *db = m.ADOCn->handle();
    const int code = db ? (sqlite3_errcode(db) & 0xff) : SQLITE_MISUSE;
    const bool transactionLost = !db || e.transactionEnded() || sqlite3_get_autocommit(db);
    try {
        ds.Cancel();
    } catch (...) {
    }
    if (transactionLost || isFatal(code))
        throw Aborted{db ? e.text() : QStringLiteral("数据库连接已断开")};
    showImportError();
}

void Import::finish()
{
    try {
        m.Tab2->UpdateBatch();
        m.Tab3->UpdateBatch();
        m.Tab4->UpdateBatch();
        m.ADOCn->CommitTrans();
    } catch (const std::exception &) {
        rollbackQuietly();
        showImportError();
    }
}

void Import::rollbackQuietly()
{
    try {
        if (m.ADOCn->Connected() && m.ADOCn->InTransaction())
            m.ADOCn->RollbackTrans();
    } catch (...) {
        // The engine may have ended the transaction itself; then there is nothing to undo.
    }
}

void Import::cleanUp(bool refreshList)
{
    m.Tab2->SetFiltered(false);
    for (Dataset *d : {m.Tab4, m.Tab3, m.Tab2, m.ImportTab1, m.ImportTab2, m.ImportTab3})
        d->Close();
    m.importCN->SetKeepConnection(false);
    if (m.importCN->Connected() && !sqlite3_get_autocommit(m.importCN->handle())) {
        try {
            m.importCN->exec("COMMIT");
        } catch (const DataError &) {
        }
    }
    m.importCN->Close();
    if (refreshList && m.Tab1->Active())
        m.Tab1->Refresh();
}

} // namespace

namespace CustomerImport {

void run(const QString &path)
{
    if (!DataMod)
        return;
    Import(*DataMod).run(path);
}

} // namespace CustomerImport
