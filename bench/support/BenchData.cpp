/*
 * Generates the benchmarks' SQLite databases from unit numbers alone, keeps them in a cache, and
 * sets up throwaway installations of the program on them. makeDatabase() fills a file inside
 * SQLite, cachedDatabase() makes each shape once under a name that spells it out, and an
 * Installation places a copy or hard link of it in its own folder and opens the module on demand.
 * Installations are shared by key until released, and hooks collected by atEnd() run when
 * runAtEnd() is called. The rest measures memory and time, runs other programs, and answers the
 * query dialog.
 */
#include "support/BenchData.h"

#include "data/Datamodule.h"
#include "data/Schema.h"
#include "find/Frm_queryinput.h"
#include "platform/db/DataError.h"
#include "platform/shell/AppPaths.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMap>
#include <QProcess>
#include <QPushButton>
#include <QStorageInfo>
#include <QStringList>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace Bench {

namespace {

// Raise it whenever the generated rows change: cached files of older versions are not reused.
constexpr int kGeneratorVersion = 2;

// ORVANE_BENCH_LINK=1: installations hard-link the cached file instead of copying it (ten
// million units are 18 GB a copy). The steps' writes then land in the cached file; the
// steps that write (the queries' marks) leave it as valid a bench file as before.
bool linkInstallations()
{
    return qgetenv("ORVANE_BENCH_LINK") == "1";
}

// Words are parted by exactly one blank; a doubled or trailing blank would add an empty word and
// shift every position after it.
QStringList words(const char *list)
{
    return QString::fromUtf8(list).split(QLatin1Char(' '));
}

const QStringList &cities()
{
    // The order and number of the cities are part of the generated names, here and in
    // makeDatabase()'s SQL, so a change calls for a new kGeneratorVersion.
    static const QStringList l = words("北京 上海 广州 深圳 成都 武汉 西安 杭州 南京 重庆 天津 苏州 长沙 郑州 青岛 沈阳");
    return l;
}
const QStringList &trades()
{
    static const QStringList l = words("科技 贸易 机电 化工 电子 建材 医药 印刷 食品 纺织 物流 设备");
    return l;
}

// Provinces with a weight each (more units where there is more business): every province of
// the map has some, none has all.
const std::vector<std::pair<const char *, int>> &provinceWeights()
{
    // The weights add up to 107, and makeDatabase() picks entry n * 40503 % 107. The two numbers
    // share no factor, so any 107 units in a row meet each entry once: 14 of them are in 广东 and
    // one in 澳门. Unit 1 gets entry 57, which is 四川. A new total must not share a factor with
    // 40503, or some entries would never be drawn.
    static const std::vector<std::pair<const char *, int>> w = {
        {"广东", 14}, {"江苏", 10}, {"浙江", 9}, {"山东", 7}, {"北京", 6}, {"上海", 6}, {"河南", 5},
        {"四川", 5}, {"湖北", 4}, {"福建", 4}, {"湖南", 3}, {"河北", 3}, {"安徽", 3}, {"辽宁", 2},
        {"陕西", 2}, {"重庆", 2}, {"天津", 2}, {"江西", 2}, {"广西", 2}, {"云南", 2}, {"黑龙江", 1},
        {"吉林", 1}, {"山西", 1}, {"内蒙古", 1}, {"贵州", 1}, {"新疆", 1}, {"甘肃", 1}, {"海南", 1},
        {"宁夏", 1}, {"青海", 1}, {"西藏", 1}, {"台湾", 1}, {"香港", 1}, {"澳门", 1},
    };
    return w;
}

// A thin owner of one SQLite connection: it is closed with the object and cannot be copied, and
// most failures come out as DataError with SQLite's own message.
class Db
{
public:
    explicit Db(const QString &path, int flags = SQLITE_OPEN_READWRITE)
    {
        if (sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db, flags, nullptr) != SQLITE_OK) {
            // SQLite hands back a connection even when opening fails. Its message must be read
            // before the close, and the close is needed here because the destructor does not run
            // when a constructor throws.
            const QString why = QString::fromUtf8(sqlite3_errmsg(m_db));
            sqlite3_close(m_db);
            throw DataError(QStringLiteral("无法打开“") + path + QStringLiteral("”：") + why);
        }
    }
    ~Db() { sqlite3_close(m_db); }
    Db(const Db &) = delete;
    Db &operator=(const Db &) = delete;

    // One statement; integers bound to ?1, ?2, ... (never pasted into the text).
    void run(const QString &sql, const std::vector<long long> &ints = {})
    {
        const QByteArray text = sql.toUtf8();
        sqlite3_stmt *st = nullptr;
        check(sqlite3_prepare_v2(m_db, text.constData(), int(text.size()), &st, nullptr));
        // SQLite counts parameters from 1, the vector from 0.
        for (size_t i = 0; i < ints.size(); ++i)
            sqlite3_bind_int64(st, int(i + 1), ints[i]);
        // The result is kept and checked only after the statement is finalized, so that a throw
        // does not leak it.
        const int rc = sqlite3_step(st);
        sqlite3_finalize(st);
        check(rc);
    }
    // For text with several statements and no parameters. The message is copied before
    // sqlite3_free, since SQLite allocated it.
    void script(const QString &sql)
    {
        char *err = nullptr;
        if (sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &err) != SQLITE_OK) {
            const QString why = QString::fromUtf8(err ? err : "?");
            sqlite3_free(err);
            throw DataError(why);
        }
    }
    // Does not throw: a statement that fails or returns no row gives -1, and a NULL value reads as
    // 0.
    long long scalar(const QString &sql)
    {
        const QByteArray text = sql.toUtf8();
        sqlite3_stmt *st = nullptr;
        long long v = -1;
        if (sqlite3_prepare_v2(m_db, text.constData(), int(text.size()), &st, nullptr) == SQLITE_OK
            && sqlite3_step(st) == SQLITE_ROW)
            v = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
        return v;
    }
    // The first column of every row, read completely before returning, so the caller may change
    // the schema while going through the result.
    QStringList column(const QString &sql)
    {
        const QByteArray text = sql.toUtf8();
        sqlite3_stmt *st = nullptr;
        check(sqlite3_prepare_v2(m_db, text.constData(), int(text.size()), &st, nullptr));
        QStringList out;
        while (sqlite3_step(st) == SQLITE_ROW)
            out << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
        sqlite3_finalize(st);
        return out;
    }
    // A temporary word table w_<name>(k, v) for lookups by number.
    void wordTable(const QString &name, const QStringList &values)
    {
        script(QStringLiteral("CREATE TEMP TABLE w_") + name + QStringLiteral("(k INTEGER PRIMARY KEY, v TEXT)"));
        const QByteArray sql = (QStringLiteral("INSERT INTO w_") + name + QStringLiteral(" VALUES (?1, ?2)")).toUtf8();
        sqlite3_stmt *st = nullptr;
        check(sqlite3_prepare_v2(m_db, sql.constData(), -1, &st, nullptr));
        // Positions start at 0 to match the remainders that w() looks up. SQLITE_TRANSIENT makes
        // SQLite copy the text, as v is gone at the end of each round.
        for (int k = 0; k < values.size(); ++k) {
            const QByteArray v = values.at(k).toUtf8();
            sqlite3_bind_int64(st, 1, k);
            sqlite3_bind_text(st, 2, v.constData(), int(v.size()), SQLITE_TRANSIENT);
            const int rc = sqlite3_step(st);
            sqlite3_reset(st);
            if (rc != SQLITE_DONE) {
                sqlite3_finalize(st);
                check(rc);
            }
        }
        sqlite3_finalize(st);
    }

private:
    // A plain call succeeds with OK, a step with DONE or ROW; any other code throws.
    void check(int rc)
    {
        if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
            throw DataError(QString::fromUtf8(sqlite3_errmsg(m_db)));
    }
    sqlite3 *m_db = nullptr;
};

// w(name, expr): the word of list `name` at position expr % its size.
QString w(const char *name, int size, const char *expr)
{
    // w("phrase", 12, "n + j") becomes (SELECT v FROM w_phrase WHERE k = (n + j) % 12); the inner
    // brackets keep the sum whole before the remainder is taken. The size must be the table's row
    // count: a larger one would look up missing words, and one NULL turns the whole joined text
    // into NULL.
    return QStringLiteral("(SELECT v FROM w_") + QLatin1String(name) + QStringLiteral(" WHERE k = (")
        + QLatin1String(expr) + QStringLiteral(") % ") + QString::number(size) + QLatin1Char(')');
}

QMap<QString, Installation *> &installations()
{
    // Owns the installations through plain pointers; release() is what deletes them.
    static QMap<QString, Installation *> m;
    return m;
}

std::vector<std::function<void()>> &endHooks()
{
    // A static inside the function, because atEnd() is called while other source files initialise
    // their own globals, possibly before those of this one.
    static std::vector<std::function<void()>> h;
    return h;
}

} // namespace

// Must give the same text as the INSERT in makeDatabase(). For n = 17 the city is 17 % 16 = 1, 上海,
// and the trade 17 / 16 = 1, 贸易, so the name is 上海贸易有限公司17.
QString unitName(int n)
{
    return cities().at(n % cities().size()) + trades().at((n / cities().size()) % trades().size())
        + QStringLiteral("有限公司") + QString::number(n);
}

// Builds the file from nothing in one transaction: schema, word tables, units, gaps, visits and
// sales, indexes, and last the check for distinct keys. No random numbers are used, so the same
// shape gives the same rows each time.
void makeDatabase(const QString &path, const Shape &shape)
{
    QFile::remove(path);
    Schema::createEmptyDatabase(path);
    Db db(path);
    // Without a journal or syncing the load is fast but cannot be rolled back; a failure half-way
    // leaves a file that must not be used, which is why cachedDatabase() works under a temporary
    // name.
    db.script(QStringLiteral("PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; BEGIN;"));
    // Indexes are built once at the end, not row by row.
    const QStringList indexes = db.column(QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL"));
    // The CREATE texts were saved above because dropping an index removes its text as well.
    // Indexes without a text belong to UNIQUE or PRIMARY KEY constraints, and SQLite does not let
    // them be dropped.
    for (const QString &name : db.column(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL")))
        db.script(QStringLiteral("DROP INDEX \"") + name + QStringLiteral("\";"));

    // Each province is repeated as often as its weight, so that an even pick from the list is a
    // weighted pick of provinces.
    QStringList provinces;
    for (const auto &[name, weight] : provinceWeights())
        for (int i = 0; i < weight; ++i)
            provinces << QString::fromUtf8(name);
    const QStringList surnames = words("王 李 张 刘 陈 杨 赵 黄 周 吴 徐 孙 胡 朱 高 林");
    const QStringList given = words("伟 芳 娜 敏 静 强 磊 军 洋 勇 艳 杰 涛 明 超 霞");
    const QStringList kinds = words("国有 私营 合资 外资 集体");
    const QStringList titles = words("经理 主任 工程师 采购 总经理 财务");
    const QStringList streets = words("人民 解放 建设 中山 和平 新华 胜利 东风 长江 黄河");
    const QStringList banks = words("工商银行 农业银行 中国银行 建设银行 交通银行 招商银行");
    const QStringList products = words("激光打印机 复印纸 硒鼓 扫描仪 投影仪 碎纸机 传真机 墨盒 装订机 条码打印机 考勤机 电子白板");
    const QStringList ratings = words("很好 好 一般 差");
    const QStringList remarks = words("送货上门 款到发货 月结 含安装 含税 分期付款");
    // The blank after each sentence is the separator for words(); the last one has none, which
    // keeps the list at twelve.
    const QStringList phrases = words(
        "介绍了新到的几款机型，客户对价格比较敏感。 "
        "采购部门下月有一批设备要更新，希望我们先报价。 "
        "客户反映上次送来的耗材有一箱包装破损，已答应补发。 "
        "约好下周带样机上门演示，技术部门也会参加。 "
        "财务提出年底前结清旧账，需再确认发票抬头。 "
        "新来的主任对售后服务很看重，问了保修年限。 "
        "客户正在比较三家供货商，我们的交货期占优势。 "
        "送去了新的产品目录，并留下了促销活动的说明。 "
        "老设备故障率高，客户有意整体更换。 "
        "谈了长期合作的折扣，对方要向总经理请示。 "
        "客户对上季度的服务表示满意，答应继续订货。 "
        "对方资金紧张，订单可能推迟到下个季度。");
    // Temporary tables belong to this connection, so none of them ends up in the generated file.
    db.wordTable(QStringLiteral("city"), cities());
    db.wordTable(QStringLiteral("trade"), trades());
    db.wordTable(QStringLiteral("prov"), provinces);
    db.wordTable(QStringLiteral("surname"), surnames);
    db.wordTable(QStringLiteral("given"), given);
    db.wordTable(QStringLiteral("kind"), kinds);
    db.wordTable(QStringLiteral("title"), titles);
    db.wordTable(QStringLiteral("street"), streets);
    db.wordTable(QStringLiteral("bank"), banks);
    db.wordTable(QStringLiteral("product"), products);
    db.wordTable(QStringLiteral("rating"), ratings);
    db.wordTable(QStringLiteral("remark"), remarks);
    db.wordTable(QStringLiteral("phrase"), phrases);

    // unitName() and the statement below divide by the same 16 cities.
    Q_ASSERT(cities().size() == 16);
    const int nc = int(cities().size()), nt = int(trades().size()), np = int(provinces.size());
    const int ns = int(surnames.size()), ng = int(given.size());
    // A surname picked by a, a given name by b, and a second given name by c when c divides by 3.
    // For n = 21 with "n", "n / 5" and "n / 7" the positions are 5, 4 and 3, and as 3 % 3 = 0 the
    // name has three parts: 杨静敏.
    const auto person = [&](const char *a, const char *b, const char *c) {
        return w("surname", ns, a) + QStringLiteral(" || ") + w("given", ng, b)
            + QStringLiteral(" || CASE WHEN (") + QLatin1String(c) + QStringLiteral(") % 3 = 0 THEN ")
            + w("given", ng, c) + QStringLiteral(" ELSE '' END");
    };
    // Units: every value from the unit's number n alone.
    db.run(QStringLiteral("WITH RECURSIVE s(n) AS (SELECT ?1 UNION ALL SELECT n + 1 FROM s WHERE n < ?2) "
                          "INSERT INTO 单位信息 (单位名称, 单位性质, 地址, 省市, 邮编, 联系人, 职务, 手机, 联系人1, 职务1, "
                          "手机1, 联系人2, 职务2, 手机2, 电话, 传真, 开户行, 账号, 税务登记号) SELECT ")
               + w("city", nc, "n") + QStringLiteral(" || ") + w("trade", nt, "n / 16")
               + QStringLiteral(" || '有限公司' || n, ") + w("kind", int(kinds.size()), "n * 7")
               + QStringLiteral(", prov || ") + w("street", int(streets.size()), "n / 3")
               + QStringLiteral(" || '路' || (1 + n * 13 % 999) || '号', prov, printf('%06d', 100000 + n * 7919 % 900000), ")
               + person("n", "n / 5", "n / 7") + QStringLiteral(", ") + w("title", int(titles.size()), "n")
               + QStringLiteral(", '139' || printf('%08d', n % 100000000), ")
               + person("n / 3", "n / 11", "n / 13") + QStringLiteral(", ") + w("title", int(titles.size()), "n / 2")
               + QStringLiteral(", '138' || printf('%08d', n * 3 % 100000000), "
                                "CASE WHEN n % 4 = 0 THEN ")
               + person("n / 17", "n / 19", "n / 23") + QStringLiteral(" ELSE '' END, CASE WHEN n % 4 = 0 THEN ")
               + w("title", int(titles.size()), "n / 3")
               + QStringLiteral(" ELSE '' END, CASE WHEN n % 4 = 0 THEN '137' || printf('%08d', n * 7 % 100000000) ELSE '' END, "
                                "'0' || (10 + n % 90) || '-' || printf('%08d', 60000000 + n * 37 % 40000000), "
                                "'0' || (10 + n % 90) || '-' || printf('%08d', 60000000 + n * 41 % 40000000), ")
               + w("city", nc, "n") + QStringLiteral(" || ") + w("bank", int(banks.size()), "n / 2")
               + QStringLiteral(", '6222' || printf('%015d', n), '91' || printf('%06d', 110000 + n % 540000) || printf('%010d', n) "
                                "FROM (SELECT n, ")
               + w("prov", np, "n * 40503") + QStringLiteral(" AS prov FROM s)"),
           {shape.firstUnit, shape.firstUnit + shape.units - 1});
    // IDs count from 1 in a new file whatever the first unit is: with firstUnit 50,001 the offset
    // is 50,000 and ID 1 is unit 50,001.
    const long long offset = shape.firstUnit - 1;
    long long deleted = 0;
    // Gaps go by unit number, not by ID, so files that overlap lack the same units. They are made
    // before the details, so no visit or sale is left without its unit.
    if (shape.gapEvery > 0) {
        db.run(QStringLiteral("DELETE FROM 单位信息 WHERE (ID + ?1) % ?2 = 0"), {offset, shape.gapEvery});
        // changes() tells of the latest INSERT, UPDATE or DELETE on this connection, so it has to
        // be read before the next one.
        deleted = db.scalar(QStringLiteral("SELECT changes()"));
    }
    // Details: unit number n is its ID plus the offset, so a unit's details are the same in
    // every file that holds it. They go in unit by unit, as the program adds them.
    if (shape.visitsPerUnit > 0)
        db.run(QStringLiteral("WITH RECURSIVE k(j) AS (SELECT 1 UNION ALL SELECT j + 1 FROM k WHERE j < ?1) "
                              "INSERT INTO 拜访记录 (单位ID, 日期, 评定, 拜访小结) SELECT id, "
                              "'20' || (18 + (n + j) % 8) || '-' || printf('%02d', 1 + (n * j) % 12) || '-' "
                              "|| printf('%02d', 1 + (n + 3 * j) % 28), ")
                   + w("rating", int(ratings.size()), "n + j") + QStringLiteral(", ")
                   + w("phrase", int(phrases.size()), "n + j") + QStringLiteral(" || ")
                   + w("phrase", int(phrases.size()), "n * 3 + j * 5 + 1") + QStringLiteral(" || ")
                   + w("phrase", int(phrases.size()), "n * 7 + j * 11 + 2")
                   + QStringLiteral(" FROM (SELECT ID AS id, ID + ?2 AS n FROM 单位信息 NOT INDEXED) CROSS JOIN k"),
               {shape.visitsPerUnit, offset});
    // Within a unit the products follow one another in the list of twelve, so up to twelve sales
    // have different products. Sale 1 of unit 1 takes position 8, 装订机, at 100 + (31 + 17) % 9900 =
    // 148.00.
    if (shape.salesPerUnit > 0)
        db.run(QStringLiteral("WITH RECURSIVE k(j) AS (SELECT 1 UNION ALL SELECT j + 1 FROM k WHERE j < ?1) "
                              "INSERT INTO 销售记录 (单位ID, 产品, 价格, 备注) SELECT id, ")
                   + w("product", int(products.size()), "n * 7 + j")
                   + QStringLiteral(", (100 + (n * 31 + j * 17) % 9900) || '.00', ")
                   + w("remark", int(remarks.size()), "n + j")
                   + QStringLiteral(" FROM (SELECT ID AS id, ID + ?2 AS n FROM 单位信息 NOT INDEXED) CROSS JOIN k"),
               {shape.salesPerUnit, offset});
    for (const QString &sql : indexes)
        db.script(sql);
    // Figures on data where every unit looks alike would mislead: the keys must be distinct.
    const long long distinct = db.scalar(QStringLiteral(
        "SELECT min(count(DISTINCT 单位名称), count(DISTINCT 账号), count(DISTINCT 税务登记号)) FROM 单位信息"));
    // The query gives the smallest of the three distinct counts, so one repeated value in any of
    // the columns makes it fall short. A query that failed gives -1 and is caught here too.
    if (distinct != shape.units - deleted)
        throw DataError(QStringLiteral("生成的单位有重复的名称、账号或税务登记号。"));
    db.script(QStringLiteral("COMMIT;"));
}

qint64 estimatedBytes(const Shape &shape)
{
    // Measured on generated files: about 300 bytes a unit with its indexes, 150 a visit or sale.
    return qint64(shape.units) * (300 + 150 * qint64(shape.visitsPerUnit + shape.salesPerUnit));
}

// Returns the path of a file shared by all runs, generating it only when it is not there yet.
// Callers should copy it rather than write to it.
QString cachedDatabase(const Shape &shape)
{
    const QString dir = QDir::tempPath() + QStringLiteral("/orvane-bench-cache");
    QDir().mkpath(dir);
    // A shape of 100,000 units, 5 visits and 5 sales from unit 1 is g2-u100000-v5-s5-f1.dat. Any
    // new field that changes the rows must go into the name too, or a file of another shape would
    // be taken for this one.
    const QString path = dir + QStringLiteral("/g") + QString::number(kGeneratorVersion) + QStringLiteral("-u")
        + QString::number(shape.units) + QStringLiteral("-v") + QString::number(shape.visitsPerUnit)
        + QStringLiteral("-s") + QString::number(shape.salesPerUnit) + QStringLiteral("-f")
        + QString::number(shape.firstUnit)
        + (shape.gapEvery > 0 ? QStringLiteral("-gap") + QString::number(shape.gapEvery) : QString()) + QStringLiteral(".dat");
    if (QFileInfo::exists(path))
        return path;
    // Said before it starts: at ten million units the file alone is some 18 GB, and every
    // installation holds a copy of it.
    const qint64 needed = estimatedBytes(shape);
    const QStorageInfo disk(dir);
    std::fprintf(stderr, "generating %d units x %d visits x %d sales in %s: about %.1f GB for the file, "
                 "as much again for each installation's copy; %.1f GB free\n",
                 shape.units, shape.visitsPerUnit, shape.salesPerUnit, qPrintable(dir), needed / 1e9,
                 disk.bytesAvailable() / 1e9);
    // A hard link needs no room of its own, a copy needs as much again. When the disk cannot be
    // queried, the check is passed over.
    const qint64 withCopy = linkInstallations() ? needed : 2 * needed;
    if (disk.isValid() && disk.bytesAvailable() < withCopy)
        throw DataError(QStringLiteral("磁盘空间不够生成测试文件：需要约 %1 GB，只有 %2 GB。")
                            .arg(withCopy / 1e9, 0, 'f', 1)
                            .arg(disk.bytesAvailable() / 1e9, 0, 'f', 1));
    // Made under another name first: a run stopped half-way leaves no file that looks done.
    const QString part = path + QStringLiteral(".part") + QString::number(QCoreApplication::applicationPid());
    makeDatabase(part, shape);
    if (!QFile::rename(part, path))
        throw DataError(QStringLiteral("无法保存“") + path + QStringLiteral("”。"));
    resetPeak(); // the generator's memory is not the program's
    return path;
}

Installation::Installation(const Shape &shape)
{
    QDir(m_dir.path()).mkpath(QStringLiteral("bin"));
    QDir(m_dir.path()).mkpath(QStringLiteral("data"));
    const QString cached = cachedDatabase(shape);
    // A hard link works only within one file system, so with linking on, the cache and the
    // installation's folder must share one.
    const bool placed = linkInstallations()
        ? ::link(QFile::encodeName(cached).constData(), QFile::encodeName(databasePath()).constData()) == 0
        : QFile::copy(cached, databasePath());
    if (!placed)
        throw DataError(QStringLiteral("无法复制数据库到“") + databasePath() + QStringLiteral("”。"));
    // The setting holds for the whole process: the installation made last decides where the
    // program believes it is, and the destructor of any of them clears it.
    AppPaths::setExecutablePathForTesting(m_dir.path() + QStringLiteral("/bin/orvane"));
}

Installation::~Installation()
{
    // The module goes first, while the path and the folder it works in still exist.
    closeModule();
    AppPaths::setExecutablePathForTesting(QString());
}

// Opened on first use and owned by the installation; the pointer is good until closeModule() or
// startOn().
TDataMod *Installation::module()
{
    if (!m_dm) {
        m_dm = std::make_unique<TDataMod>();
        m_dm->DataModuleCreate();
    }
    return m_dm.get();
}

// Puts a copy of the given file in place of the database and opens the module on it.
void Installation::startOn(const QString &file)
{
    closeModule();
    // The empty suffix is the database itself, which QFile::copy would not overwrite. A journal
    // left from the old file must go as well, since SQLite could try to play it back into the new
    // one. Where the database was a hard link, only the link is removed and the cached file stays.
    for (const char *side : {"", "-journal", ".bak"})
        QFile::remove(databasePath() + QLatin1String(side));
    QFile::copy(file, databasePath());
    module();
}

void Installation::closeModule()
{
    m_dm.reset();
}

// The shape counts only when the key is new; later calls get the existing installation whatever
// shape they pass. If making it throws, the entry stays null and the next call tries again.
Installation &installation(const QString &key, const Shape &shape)
{
    Installation *&in = installations()[key];
    if (!in)
        in = new Installation(shape);
    return *in;
}

void release(const QString &key)
{
    // take() gives null for an unknown key, and deleting null does nothing.
    delete installations().take(key);
}

void releaseAll()
{
    // keys() is a list of its own, so release() can take entries out of the map during the loop.
    for (const QString &key : installations().keys())
        release(key);
}

// Returns true only so that it can initialise a constant at namespace level, which registers the
// hook before main starts.
bool atEnd(std::function<void()> fn)
{
    endHooks().push_back(std::move(fn));
    return true;
}

void runAtEnd()
{
    // Hooks run in the order they were registered; between source files that order is not fixed,
    // so no hook should count on another file's.
    for (const auto &fn : endHooks())
        fn();
}

int unitCount(int fallback)
{
    // An unset or empty variable gives the fallback; text that is not a number gives 0.
    const QByteArray v = qgetenv("ORVANE_BENCH_UNITS");
    return v.isEmpty() ? fallback : v.toInt();
}

double peakRssMiB()
{
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    // Linux reports ru_maxrss in KiB.
    return double(ru.ru_maxrss) / 1024.0;
}

// Writing 5 to clear_refs makes Linux set the process's peak back to its present resident size. If
// the file cannot be opened, the old peak stands and later figures include earlier work.
void resetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

double highWaterMiB()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n')) {
        // The line reads like "VmHWM:   204800 kB"; past the six characters of the label the first
        // word is 204800, which makes 200 MiB. Without such a line the result is -1.
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

double rssMiB()
{
    long pages = 0, resident = 0;
    // The second number in statm is the resident size in pages, counted here as 4096 bytes each:
    // 25,600 pages are 100 MiB.
    if (FILE *f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return double(resident) * 4096.0 / (1024.0 * 1024.0);
}

// Seconds for the command run through the shell, the shell's own start included; the exit code
// plays no part.
double timeCommand(const QString &command)
{
    QElapsedTimer t;
    t.start();
    const int rc = std::system(command.toUtf8().constData());
    (void)rc;
    return double(t.nsecsElapsed()) / 1e9;
}

void execSql(const QString &path, const QString &sql)
{
    Db(path).script(sql);
}

long long count(const QString &path, const QString &table)
{
    // Both a file that cannot be opened and a query that fails end as -1, so a caller can tell
    // them from an empty table.
    try {
        return Db(path, SQLITE_OPEN_READONLY).scalar(QStringLiteral("SELECT count(*) FROM ") + table);
    } catch (const DataError &) {
        return -1;
    }
}

// Feeds input to the program and waits for its end without a time limit; false, with the reason in
// why, if it does not start, crashes or exits with a code other than 0.
bool runProgram(const QString &program, const QStringList &args, QByteArray *out, QString *why, const QByteArray &input)
{
    QProcess p;
    // Output nobody asked for goes to the null device, so that collecting it does not add to a
    // measured time.
    if (!out)
        p.setStandardOutputFile(QProcess::nullDevice());
    p.start(program, args);
    if (!p.waitForStarted(-1)) {
        if (why)
            *why = program + QStringLiteral(": ") + p.errorString();
        return false;
    }
    p.write(input);
    // Programs that read commands from standard input, such as psql and sqlite3, go on waiting
    // until it is closed.
    p.closeWriteChannel();
    p.waitForFinished(-1);
    if (out)
        *out = p.readAllStandardOutput();
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        if (why)
            *why = program + QLatin1Char(' ') + QString::fromUtf8(p.readAllStandardError()).trimmed();
        return false;
    }
    return true;
}

void runOrFail(benchmark::State &state, const QString &program, const QStringList &args, const QByteArray &input)
{
    QString why;
    if (!runProgram(program, args, nullptr, &why, input))
        state.SkipWithError(qPrintable(why));
}

// Call it before opening the dialog: a modal dialog blocks its caller, and the zero timer then
// fires inside the dialog's own event loop.
void answerQueryNext(const QString &text)
{
    QTimer::singleShot(0, [text]() {
        auto *dlg = qobject_cast<TfrmQuery_Input *>(QApplication::activeModalWidget());
        if (!dlg) {
            // The dialog is not up yet, so the answer is put off to the next turn of the event
            // loop, again and again until it shows.
            answerQueryNext(text);
            return;
        }
        dlg->txtData->setText(text);
        dlg->Button1->click();
    });
}

} // namespace Bench
