/*
 * Fills a new SQLite customer database with random but repeatable rows, and wraps one in a
 * throw-away installation. create() draws its values from a single generator seeded by the shape,
 * inside one transaction, and writes a unit's sales and visits right after the unit, whose row id
 * they carry. Since the draws form one sequence, adding or removing one changes the values that
 * come after it. Installation makes its folders, points the program's path at them and then calls
 * create().
 */
#include "support/BigDatabase.h"

#include "data/Schema.h"
#include "platform/db/DataError.h"
#include "platform/shell/AppPaths.h"

#include <QDir>
#include <QStringList>

#include <random>

#include <sqlite3.h>

namespace BigDatabase {

namespace {

const QStringList kCities{QStringLiteral("北京"), QStringLiteral("上海"), QStringLiteral("广州"), QStringLiteral("深圳"),
                          QStringLiteral("成都"), QStringLiteral("武汉"), QStringLiteral("西安"), QStringLiteral("杭州")};
// Runs parallel to kCities, index by index: 广州 and 深圳 are both in 广东, hence the repeat. A city
// added there needs its province here.
const QStringList kProvinces{QStringLiteral("北京"), QStringLiteral("上海"), QStringLiteral("广东"), QStringLiteral("广东"),
                             QStringLiteral("四川"), QStringLiteral("湖北"), QStringLiteral("陕西"), QStringLiteral("浙江")};
const QStringList kTrades{QStringLiteral("科技"), QStringLiteral("贸易"), QStringLiteral("机电"), QStringLiteral("化工"),
                          QStringLiteral("电子"), QStringLiteral("建材"), QStringLiteral("医药"), QStringLiteral("印刷")};
const QStringList kSurnames{QStringLiteral("王"), QStringLiteral("李"), QStringLiteral("张"), QStringLiteral("刘"),
                            QStringLiteral("陈"), QStringLiteral("杨"), QStringLiteral("赵"), QStringLiteral("黄")};
const QStringList kGiven{QStringLiteral("伟"), QStringLiteral("芳"), QStringLiteral("娜"), QStringLiteral("敏"),
                         QStringLiteral("静"), QStringLiteral("强"), QStringLiteral("磊"), QStringLiteral("军")};
const QStringList kTitles{QStringLiteral("经理"), QStringLiteral("主任"), QStringLiteral("工程师"), QStringLiteral("采购")};
const QStringList kKinds{QStringLiteral("国有"), QStringLiteral("私营"), QStringLiteral("合资"), QStringLiteral("外资")};
const QStringList kProducts{QStringLiteral("激光打印机"), QStringLiteral("复印纸"), QStringLiteral("硒鼓"),
                            QStringLiteral("扫描仪"), QStringLiteral("投影仪"), QStringLiteral("碎纸机")};
const QStringList kRatings{QStringLiteral("好"), QStringLiteral("较好"), QStringLiteral("一般")};

// Call it right after the SQLite call it judges: the message belongs to the connection and a later
// call may replace it.
void check(sqlite3 *db, int rc)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
        throw DataError(QString::fromUtf8(sqlite3_errmsg(db)));
}

// One prepared statement run for many rows. It must be destroyed before its connection is closed,
// because sqlite3_close refuses while statements are still alive.
class Insert
{
public:
    // If preparing fails the destructor does not run, but SQLite then leaves the statement null,
    // so there is nothing to finalize.
    Insert(sqlite3 *db, const char *sql) : m_db(db) { check(db, sqlite3_prepare_v2(db, sql, -1, &m_st, nullptr)); }
    ~Insert() { sqlite3_finalize(m_st); }
    // A non-negative firstInt takes ?1 and moves the texts up by one: three values with id 7 bind
    // 7 to ?1 and the texts to ?2, ?3 and ?4. Without it the texts start at ?1.
    void run(const QStringList &values, qint64 firstInt = -1)
    {
        int i = 1;
        if (firstInt >= 0)
            sqlite3_bind_int64(m_st, i++, firstInt);
        for (const QString &v : values) {
            const QByteArray u = v.toUtf8();
            // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because `u` dies at
            // the end of each turn, before the step.
            sqlite3_bind_text(m_st, i++, u.constData(), int(u.size()), SQLITE_TRANSIENT);
        }
        check(m_db, sqlite3_step(m_st));
        sqlite3_reset(m_st);
    }

private:
    sqlite3 *m_db;
    sqlite3_stmt *m_st = nullptr;
};

} // namespace

void create(const QString &path, const Shape &shape)
{
    Schema::createEmptyDatabase(path);
    sqlite3 *db = nullptr;
    // Opened without the create flag, so a missing file is an error instead of a new one without
    // tables.
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        // SQLite usually hands out a handle even when opening fails, and it has to be closed.
        sqlite3_close(db);
        throw DataError(QStringLiteral("无法打开“%1”。").arg(path));
    }
    // The standard fixes this engine's output, and plain remainders are used below because the
    // library's distributions may differ between implementations.
    std::mt19937 rng(shape.seed);
    // The list must not be empty, as its size is the divisor.
    const auto pick = [&](const QStringList &l) { return l.at(int(rng() % unsigned(l.size()))); };
    const auto digits = [&](int n) {
        QString s;
        for (int i = 0; i < n; ++i)
            s.append(QLatin1Char(char('0' + rng() % 10)));
        return s;
    };
    // About half the names get a second given character, so they are two or three characters long.
    const auto person = [&] { return pick(kSurnames) + pick(kGiven) + (rng() % 2 ? pick(kGiven) : QString()); };
    try {
        // Without one transaction around the rows, each insert would commit on its own and be far
        // slower.
        check(db, sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr));
        Insert unit(db, "INSERT INTO 单位信息 (单位名称, 单位性质, 地址, 省市, 邮编, 联系人, 职务, 手机, 联系人1, 职务1, 手机1, "
                        "电话, 传真, 开户行, 账号) VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,?15)");
        Insert sale(db, "INSERT INTO 销售记录 (单位ID, 产品, 价格, 备注) VALUES (?1, ?2, ?3, ?4)");
        Insert visit(db, "INSERT INTO 拜访记录 (单位ID, 日期, 评定, 拜访小结) VALUES (?1, ?2, ?3, ?4)");
        for (int u = 1; u <= shape.units; ++u) {
            // Drawn once per unit so that name, address, bank and province agree: 4 gives 成都 and
            // 四川.
            const int c = int(rng() % unsigned(kCities.size()));
            const QString city = kCities.at(c);
            // The running number keeps unit names distinct even when city and trade repeat.
            unit.run({city + pick(kTrades) + QStringLiteral("有限公司第%1分公司").arg(u),
                      pick(kKinds),
                      city + QStringLiteral("市") + pick(kTrades) + QStringLiteral("路%1号").arg(1 + rng() % 999),
                      kProvinces.at(c), digits(6), person(), pick(kTitles), QStringLiteral("13") + digits(9),
                      person(), pick(kTitles), QStringLiteral("13") + digits(9),
                      QStringLiteral("0") + digits(2) + QLatin1Char('-') + digits(8),
                      QStringLiteral("0") + digits(2) + QLatin1Char('-') + digits(8),
                      city + QStringLiteral("工商银行"), digits(16)});
            // Read before the sales go in, since each further insert changes the last row id.
            const qint64 id = sqlite3_last_insert_rowid(db);
            // With salesPerUnit = 3 the remainder by 7 gives 0 to 6, 3 on average. Zero draws
            // nothing, which also shifts the values of later units.
            const int sales = shape.salesPerUnit ? int(rng() % unsigned(2 * shape.salesPerUnit + 1)) : 0;
            for (int i = 0; i < sales; ++i)
                sale.run({pick(kProducts), QString::number(100 + rng() % 9900), QStringLiteral("送货上门")}, id);
            const int visits = shape.visitsPerUnit ? int(rng() % unsigned(2 * shape.visitsPerUnit + 1)) : 0;
            // Days stop at 28 so that they exist in every month; padding gives dates such as
            // 2023-03-07.
            for (int i = 0; i < visits; ++i)
                visit.run({QStringLiteral("2023-%1-%2").arg(1 + rng() % 12, 2, 10, QLatin1Char('0'))
                               .arg(1 + rng() % 28, 2, 10, QLatin1Char('0')),
                           pick(kRatings), QStringLiteral("介绍新产品，客户有意向")},
                          id);
        }
        check(db, sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr));
    } catch (...) {
        // The statements are already finalized by leaving the try block. Closing rolls the open
        // transaction back, so no partial rows remain.
        sqlite3_close(db);
        throw;
    }
    sqlite3_close(db);
}

Installation::Installation(const Shape &shape)
{
    // Folders come first, because SQLite creates files but not the directories above them.
    QDir(m_dir.path()).mkpath(QStringLiteral("bin"));
    QDir(m_dir.path()).mkpath(QStringLiteral("data"));
    AppPaths::setExecutablePathForTesting(m_dir.path() + QStringLiteral("/bin/orvane"));
    create(databasePath(), shape);
}

Installation::~Installation()
{
    // Runs before m_dir is destroyed, so the path is changed while the folder still exists.
    AppPaths::setExecutablePathForTesting(QString());
}

QString Installation::dir() const { return m_dir.path(); }
QString Installation::databasePath() const { return m_dir.path() + QStringLiteral("/data/kdx.dat"); }

} // namespace BigDatabase
