#include "platform/db/DatabaseFile.h"

#include "platform/db/Connection.h"
#include "platform/db/DataError.h"

#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

namespace {

// The engine names its side files after the path it was given, and after the real file
// where that path goes through a link.
QStringList namesOf(const QString &path)
{
    QStringList names{path};
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (!canonical.isEmpty() && canonical != path)
        names.append(canonical);
    return names;
}

QString existingSide(const QString &path, std::initializer_list<const char *> suffixes)
{
    for (const QString &b : namesOf(path)) {
        for (const char *suffix : suffixes) {
            const QString side = b + QLatin1String(suffix);
            if (QFileInfo::exists(side))
                return side;
        }
    }
    return QString();
}

// The first 100 bytes; a null array when the file cannot be read.
QByteArray headerOf(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    QByteArray head = f.read(100);
    return head.isNull() ? QByteArray("") : head;
}

QString inUseText(const QString &path, const QString &side)
{
    return QStringLiteral("数据库文件“%1”旁有未处理完的日志文件“%2”：有其他程序正在使用数据库。"
                          "此时复制出的文件可能不完整。")
        .arg(path, side);
}

} // namespace

namespace DatabaseFile {

QString kindProblem(const QString &path)
{
    const QByteArray head = headerOf(path);
    if (head.isNull())
        return QStringLiteral("无法读取文件");
    if (head.size() < 100 || !head.startsWith(QByteArrayLiteral("SQLite format 3\0")))
        return QStringLiteral("这不是本程序的数据文件");
    // Bytes 18 and 19: 1 for a rollback journal, 2 for write-ahead.
    if (head.at(18) != 1 || head.at(19) != 1)
        return QStringLiteral("数据文件使用了本程序不支持的日志模式");
    return QString();
}

bool writeAheadMode(const QString &path)
{
    const QByteArray head = headerOf(path);
    return head.size() == 100 && (head.at(18) == 2 || head.at(19) == 2);
}

QString sideFile(const QString &path)
{
    return existingSide(path, {"-journal", "-wal"});
}

QString settle(const QString &path)
{
    Connection cn;
    cn.SetConnectionString(QStringLiteral("Data Source=") + path);
    cn.Open();
    // A writer of another program finishes in moments; one that holds on past the
    // connection's wait for a lock is at work.
    // Ours are kept with a rollback journal, so that the closed main file is all of it; one
    // that another program switched to write-ahead is switched back (its -wal emptied into it).
    if (writeAheadMode(path))
        cn.exec("PRAGMA journal_mode = DELETE");
    try {
        // Taking the write lock reads the file first, and reading rolls back a journal that
        // the engine finds hot.
        cn.BeginTrans();
    } catch (const DataError &e) {
        cn.Close();
        const QString side = existingSide(path, {"-journal", "-wal"});
        if (!side.isEmpty())
            return inUseText(path, side);
        return QStringLiteral("数据库文件“%1”正被其他程序使用：%2").arg(path, e.text());
    }
    // With the write lock held nobody else is writing, and a hot journal is gone: a journal
    // still here is one the engine ignores (cut off before its first write reached the disk).
    for (const QString &b : namesOf(path))
        QFile::remove(b + QStringLiteral("-journal"));
    cn.RollbackTrans();
    cn.Close();
    // The engine reads a write-ahead file beside a file in rollback mode only when it holds
    // something, and then removes it at the close; an empty one it ignores, and so may we.
    if (!writeAheadMode(path)) {
        for (const QString &b : namesOf(path)) {
            const QFileInfo wal(b + QStringLiteral("-wal"));
            if (wal.exists() && wal.size() == 0) {
                QFile::remove(wal.filePath());
                QFile::remove(b + QStringLiteral("-shm"));
            }
        }
    }
    // A write-ahead file outlives the close only while another connection still has it.
    if (const QString side = existingSide(path, {"-journal", "-wal"}); !side.isEmpty())
        return inUseText(path, side);
    return QString();
}

QString unfinishedSideFile(const QString &path)
{
    if (const QString wal = existingSide(path, {"-wal"}); !wal.isEmpty())
        return wal;
    const QString journal = existingSide(path, {"-journal"});
    if (journal.isEmpty())
        return QString();
    // Read-only, the engine refuses a file whose journal it would roll back; one it ignores
    // does not matter.
    try {
        Connection cn;
        cn.SetReadOnly(true);
        cn.SetConnectionString(QStringLiteral("Data Source=") + path);
        cn.Open();
    } catch (const DataError &) {
        return journal;
    }
    return QString();
}

void removeSideFiles(const QString &path)
{
    for (const QString &b : namesOf(path)) {
        for (const char *suffix : {"-journal", "-wal", "-shm"})
            QFile::remove(b + QLatin1String(suffix));
    }
}

void createFromScript(const QString &path, const QString &script)
{
    sqlite3 *db = nullptr;
    const QByteArray name = QFile::encodeName(path);
    if (sqlite3_open_v2(name.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        const QString err = QString::fromUtf8(sqlite3_errmsg(db));
        sqlite3_close(db);
        throw DataError(QStringLiteral("无法创建“%1”：%2").arg(path, err));
    }
    char *err = nullptr;
    const QByteArray utf8 = script.toUtf8();
    const int rc = sqlite3_exec(db, utf8.constData(), nullptr, nullptr, &err);
    const QString text = err ? QString::fromUtf8(err) : QString();
    sqlite3_free(err);
    sqlite3_close(db);
    if (rc != SQLITE_OK) {
        QFile::remove(path);
        throw DataError(QStringLiteral("无法创建数据库结构：%1").arg(text));
    }
}

} // namespace DatabaseFile
