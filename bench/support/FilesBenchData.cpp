/*
 * Writes database files whose unit values follow from the unit number alone, so files with
 * overlapping ranges share units, and counts rows in such files. makeUnits() starts from an empty
 * schema and fills it in one transaction through three prepared statements. Its failures are
 * thrown as std::runtime_error, whereas count() reports them as -1.
 */
#include "support/FilesBenchData.h"

#include "data/Schema.h"

#include <QByteArray>
#include <QFile>

#include <sqlite3.h>

#include <stdexcept>

namespace {

void check(sqlite3 *db, int rc)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
        throw std::runtime_error(sqlite3_errmsg(db));
}

// Resetting a statement keeps its bound values, so a row must bind again whatever differs from the
// row before.
struct Insert
{
    sqlite3 *db;
    sqlite3_stmt *st = nullptr;
    Insert(sqlite3 *d, const char *sql) : db(d) { check(db, sqlite3_prepare_v2(db, sql, -1, &st, nullptr)); }
    ~Insert() { sqlite3_finalize(st); }
    // SQLite copies the bytes here, which lets callers pass temporaries.
    void text(int i, const QByteArray &v) { sqlite3_bind_text(st, i, v.constData(), int(v.size()), SQLITE_TRANSIENT); }
    void run()
    {
        check(db, sqlite3_step(st));
        sqlite3_reset(st);
    }
};

} // namespace

namespace FilesBenchData {

void makeUnits(const QString &path, int from, int to, int visits, int sales)
{
    // An earlier file must go first, or its rows could mix with the new ones.
    QFile::remove(path);
    Schema::createEmptyDatabase(path);
    sqlite3 *db = nullptr;
    check(db, sqlite3_open(QFile::encodeName(path).constData(), &db));
    check(db, sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr));
    {
        // The inner block finalizes the three statements before the close below, which would
        // otherwise refuse. ?5 serves as both phone and fax, ?6 as both account and tax number.
        Insert unit(db, "INSERT INTO 单位信息 (单位名称, 单位性质, 地址, 省市, 邮编, 联系人, 职务, 手机, 电话, 传真, 开户行, 账号, 税务登记号) "
                        "VALUES (?1, '企业', ?2, '北京', '100000', ?3, '经理', ?4, ?5, ?5, '工商银行', ?6, ?6)");
        Insert visit(db, "INSERT INTO 拜访记录 (单位ID, 日期, 评定, 拜访小结) VALUES (?1, ?2, '好', ?3)");
        Insert sale(db, "INSERT INTO 销售记录 (单位ID, 产品, 价格, 备注) VALUES (?1, ?2, ?3, '')");
        // `to` is excluded: 1 to 4 writes units 1, 2 and 3, and an equal pair leaves just the
        // empty schema.
        for (int n = from; n < to; ++n) {
            const QByteArray num = QByteArray::number(n);
            unit.text(1, "单位" + num);
            unit.text(2, "某市某区某路" + num + "号");
            unit.text(3, "联系人" + num);
            // The added base keeps the length constant: n = 42 gives 13910000042, eleven digits.
            unit.text(4, "139" + QByteArray::number(10000000 + n));
            unit.text(5, "010-" + QByteArray::number(60000000 + n));
            unit.text(6, "6222" + QByteArray::number(100000000LL + n));
            unit.run();
            const sqlite3_int64 id = sqlite3_last_insert_rowid(db);
            for (int v = 0; v < visits; ++v) {
                sqlite3_bind_int64(visit.st, 1, id);
                // v = 0 gives 2024-01-01, v = 1 gives 2024-02-01.
                visit.text(2, "2024-" + QByteArray::number(v + 1).rightJustified(2, '0') + "-01");
                visit.text(3, "第" + QByteArray::number(v) + "次拜访，谈了新的订单。");
                visit.run();
            }
            for (int s = 0; s < sales; ++s) {
                sqlite3_bind_int64(sale.st, 1, id);
                sale.text(2, "产品" + QByteArray::number(s));
                sale.text(3, QByteArray::number(100 + s));
                sale.run();
            }
        }
    }
    check(db, sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr));
    sqlite3_close(db);
}

long long count(const QString &path, const char *table)
{
    sqlite3 *db = nullptr;
    // A failed open is not tested here; the prepare below then fails and the result stays -1,
    // while an empty table gives 0.
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    // The table name is joined in because SQL parameters cannot stand for identifiers.
    const QByteArray sql = QByteArray("SELECT count(*) FROM ") + table;
    sqlite3_stmt *st = nullptr;
    long long n = -1;
    if (sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
        n = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    sqlite3_close(db);
    return n;
}

} // namespace FilesBenchData
