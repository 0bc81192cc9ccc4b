// Many people on one team database at once:
//   build/bench/bench_teamconcurrency [--benchmark_filter=...]
// 10 and 50 clients, each a thread with its own connection (its own login role in the team's
// group) and its own datasets, as a copy of the program has them, for 60 s each (env
// ORVANE_BENCH_SECONDS) on a server loaded with 100,000 units x 5 visits x 5 sales (env
// ORVANE_BENCH_UNITS): the server of ORVANE_PG_TEST, or a private one started for the run.
// Each client, without pause, does one of:
//   open   a unit opened as the detail dialog opens it (the three datasets, the unit by key, the
//          transaction begun) and cancelled;
//   edit   the same, one field changed (a unit's 备用1..3 or its first sale's 备注: the value as
//          read with a token of the client's own added, typed for 50..250 ms) and 确认 (the
//          pending rows written and committed); half of the edits go to 5 hot units, so that colleagues collide. A
//          conflict the program reports is answered with 取消, as a careful user would;
//   name / contact / product: the three queries as their commands run them on the list (the
//          product query left out with ORVANE_BENCH_PRODUCT_QUERY=0);
//   list   the unit list read again and its first screen shown.
// Reported: confirmed edits per second; p50 / p99 (ms) of 确认, of opening a unit and of each
// query and the list; conflicts reported, lock waits that ran out, deadlocks; and lost updates,
// counted from the final state: every token whose 确认 succeeded must be in the field it was
// written to (lost_updates), and none whose edit was cancelled (phantoms).
#include "support/BenchData.h"
#include "support/BenchServer.h"

#include "platform/db/Connection.h"
#include "platform/db/DataError.h"
#include "platform/db/DataSource.h"
#include "platform/db/Dataset.h"
#include "platform/db/Filter.h"
#include "platform/db/PgConnection.h"

#include <QElapsedTimer>
#include <QHash>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace {

constexpr int kHotUnits = 5;
// How long a user types between opening a unit and 确认, in ms: the window a colleague's save
// can fall into.
constexpr int kTypingMinMs = 50;
constexpr int kTypingSpanMs = 200;
const QStringList kSpares = {QStringLiteral("备用1"), QStringLiteral("备用2"), QStringLiteral("备用3")};
constexpr int kSaleRemark = 3; // the field number of a sale's 备注 among the edited fields

// ORVANE_BENCH_PRODUCT_QUERY=0 leaves the product query out (its share goes to the list).
bool withProductQuery()
{
    return qgetenv("ORVANE_BENCH_PRODUCT_QUERY") != "0";
}

int runSeconds()
{
    const QByteArray v = qgetenv("ORVANE_BENCH_SECONDS");
    return v.isEmpty() ? 60 : v.toInt();
}

Bench::Shape shape()
{
    return Bench::Shape{Bench::unitCount(), 5, 5};
}

struct Samples
{
    std::vector<double> ms;
    void add(double v) { ms.push_back(v); }
    void merge(const Samples &o) { ms.insert(ms.end(), o.ms.begin(), o.ms.end()); }
    double at(double p)
    {
        if (ms.empty())
            return 0;
        std::sort(ms.begin(), ms.end());
        return ms[std::min(ms.size() - 1, size_t(p * double(ms.size())))];
    }
};

// A field an edit wrote its token into: a unit's spare field, or a sale's 备注.
struct Token
{
    qint64 id;
    int field;
    QString text;
};

struct Tally
{
    Samples open, confirm, name, contact, product, list;
    long confirmed = 0, conflicts = 0, lockWaits = 0, deadlocks = 0, failures = 0;
    QString firstFailure;
    std::vector<Token> kept;    // 确认 succeeded
    std::vector<Token> dropped; // cancelled after a failure

    void merge(const Tally &o)
    {
        open.merge(o.open);
        confirm.merge(o.confirm);
        name.merge(o.name);
        contact.merge(o.contact);
        product.merge(o.product);
        list.merge(o.list);
        confirmed += o.confirmed;
        conflicts += o.conflicts;
        lockWaits += o.lockWaits;
        deadlocks += o.deadlocks;
        failures += o.failures;
        if (firstFailure.isEmpty())
            firstFailure = o.firstFailure;
        kept.insert(kept.end(), o.kept.begin(), o.kept.end());
        dropped.insert(dropped.end(), o.dropped.begin(), o.dropped.end());
    }
};

double msSince(const QElapsedTimer &t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

// One copy of the program: its connection and the datasets the list and the detail dialog use.
class Client
{
public:
    Client(const QString &conninfo, const QString &tag, int units, unsigned seed)
        : m_tag(tag), m_unitCount(units), m_rng(seed)
    {
        m_cn.SetServer(conninfo);
        m_cn.Open();
        for (Dataset *d : {&m_units, &m_list})
            d->SetTableName(QStringLiteral("单位信息"));
        m_visits.SetTableName(QStringLiteral("拜访记录"));
        m_sales.SetTableName(QStringLiteral("销售记录"));
        for (Dataset *d : {&m_units, &m_visits, &m_sales, &m_list})
            d->SetConnection(&m_cn);
        m_unitsSource.SetDataSet(&m_units);
        for (Dataset *d : {&m_visits, &m_sales}) {
            d->SetIndexFieldNames(QStringLiteral("单位ID"));
            d->SetMasterFields(QStringLiteral("ID"));
            d->SetMasterSource(&m_unitsSource);
        }
        m_list.Open(); // the list the program shows from its start
    }

    void run(const std::atomic<bool> &stop)
    {
        while (!stop.load()) {
            const int dice = int(m_rng() % 100);
            try {
                if (dice < 40)
                    openAndCancel();
                else if (dice < 70)
                    edit();
                else if (dice < 78)
                    nameQuery();
                else if (dice < 86)
                    contactQuery();
                else if (dice < 87 && m_productQuery)
                    productQuery();
                else
                    showList();
            } catch (const DataError &e) {
                count(e);
                leaveUnit();
            }
        }
    }

    Tally tally;

private:
    qint64 pickUnit(bool hot)
    {
        return hot ? qint64(1 + m_rng() % kHotUnits) : qint64(1 + m_rng() % unsigned(m_unitCount));
    }

    void count(const DataError &e)
    {
        if (e.kind() == DataError::Kind::Conflict) {
            ++tally.conflicts;
        } else if (e.kind() == DataError::Kind::RowLocked) {
            if (e.engineText().contains(QLatin1String("deadlock")))
                ++tally.deadlocks;
            else
                ++tally.lockWaits;
        } else {
            ++tally.failures;
            if (tally.firstFailure.isEmpty())
                tally.firstFailure = e.text();
        }
    }

    // As the detail dialog opens: the datasets, the unit found by its key (its visits and
    // sales follow once), the transaction; then what the dialog shows is read.
    void openUnit(qint64 id)
    {
        QElapsedTimer t;
        t.start();
        m_units.SetActive(true);
        m_visits.SetActive(true);
        m_sales.SetActive(true);
        m_units.DisableControls();
        m_units.MoveToKey(id);
        m_units.EnableControls();
        m_cn.BeginTrans();
        for (int c = 1; c <= m_units.FieldCount(); ++c)
            (void)m_units.FieldByNumber(c).AsString();
        for (Dataset *d : {&m_visits, &m_sales}) {
            for (int r = 0; r < d->RecordCount(); ++r)
                (void)d->DisplayValue(r, 2);
        }
        tally.open.add(msSince(t));
    }

    // 取消, or the way out after a failure: nothing pending, rolled back, the datasets closed.
    void leaveUnit()
    {
        for (Dataset *d : {&m_sales, &m_visits, &m_units}) {
            try {
                d->Cancel();
            } catch (const DataError &) {
            }
        }
        try {
            if (m_cn.InTransaction())
                m_cn.RollbackTrans();
        } catch (const DataError &) {
        }
        for (Dataset *d : {&m_units, &m_visits, &m_sales}) {
            try {
                d->SetActive(false);
            } catch (const DataError &) {
            }
        }
    }

    void openAndCancel()
    {
        openUnit(pickUnit(m_rng() % 2 == 0));
        leaveUnit();
    }

    void edit()
    {
        openUnit(pickUnit(m_rng() % 2 == 0));
        const int field = int(m_rng() % 4);
        Token token{0, field, QStringLiteral("%1n%2;").arg(m_tag).arg(++m_edits)};
        if (field == kSaleRemark) {
            if (m_sales.RecordCount() == 0) {
                leaveUnit();
                return;
            }
            m_sales.First();
            token.id = *m_sales.CurrentKey();
            const Field remark = m_sales.FieldByName(QStringLiteral("备注"));
            remark.SetAsString(remark.AsString() + token.text);
        } else {
            token.id = *m_units.CurrentKey();
            const Field spare = m_units.FieldByName(kSpares.at(field));
            spare.SetAsString(spare.AsString() + token.text);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kTypingMinMs + int(m_rng() % kTypingSpanMs)));
        QElapsedTimer t;
        t.start();
        try {
            // 确认: the pending rows in the session's order, then the commit.
            for (Dataset *d : {&m_units, &m_visits, &m_sales})
                d->UpdateBatch();
            m_cn.CommitTrans();
        } catch (const DataError &e) {
            tally.confirm.add(msSince(t));
            tally.dropped.push_back(token);
            count(e);
            leaveUnit(); // 取消
            return;
        }
        tally.confirm.add(msSince(t));
        ++tally.confirmed;
        tally.kept.push_back(token);
        leaveUnit();
    }

    // The list filtered as the query commands filter it, and its first screen shown.
    void filterList(const QString &filter)
    {
        m_list.SetFiltered(false);
        m_list.SetFilter(filter);
        m_list.SetFiltered(true);
        showFirstScreen();
    }

    void showFirstScreen()
    {
        for (int r = 0; r < std::min(40, m_list.RecordCount()); ++r)
            (void)m_list.DisplayValue(r, 1);
    }

    void nameQuery()
    {
        QElapsedTimer t;
        t.start();
        filterList(QStringLiteral("单位名称 like ") + Filter::quote(QStringLiteral("%有限公司%1%").arg(1000 + m_rng() % 9000)));
        tally.name.add(msSince(t));
    }

    void contactQuery()
    {
        QElapsedTimer t;
        t.start();
        const QString lit = Filter::quote(QStringLiteral("%王伟%"));
        filterList(QStringLiteral("联系人 like ") + lit + QStringLiteral(" or 联系人1 like ") + lit
                   + QStringLiteral(" or 联系人2 like ") + lit);
        tally.contact.add(msSince(t));
    }

    // As its command runs it on a server: the buyers' IDs read, and the list read again showing
    // their units.
    void productQuery()
    {
        QElapsedTimer t;
        t.start();
        Dataset buyers;
        buyers.SetConnection(&m_cn);
        buyers.SQLAdd(QStringLiteral("select distinct 单位ID from 销售记录 where filter_like(产品, ?)"));
        const QString pattern = QStringLiteral("扫描仪");
        buyers.AddParameter(pattern);
        buyers.Open();
        std::vector<qint64> keys;
        const Field id = buyers.FieldByNumber(1);
        for (buyers.First(); !buyers.Eof(); buyers.Next())
            keys.push_back(id.AsString().toLongLong());
        buyers.Close();
        m_list.RequeryKeys(QStringLiteral("产品 like ") + Filter::quote(pattern), std::move(keys), true);
        showFirstScreen();
        tally.product.add(msSince(t));
    }

    void showList()
    {
        QElapsedTimer t;
        t.start();
        m_list.SetFiltered(false);
        m_list.Refresh();
        showFirstScreen();
        tally.list.add(msSince(t));
    }

    QString m_tag;
    int m_unitCount;
    bool m_productQuery = withProductQuery();
    std::mt19937 m_rng;
    long m_edits = 0;
    Connection m_cn;
    Dataset m_units, m_visits, m_sales, m_list;
    DataSource m_unitsSource;
};

// A login role per client, in the team's group, as docs/team-roles.sql makes them.
void makeRoles(const QString &conninfo, int clients)
{
    PgConnection admin;
    admin.open(conninfo);
    admin.execScript(QStringLiteral(
        "DO $$ BEGIN IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'orvane_users') THEN "
        "CREATE ROLE orvane_users NOLOGIN; END IF; END $$;"
        "GRANT SELECT, INSERT, UPDATE, DELETE ON 单位信息, 拜访记录, 销售记录 TO orvane_users;"
        "GRANT USAGE ON SEQUENCE 单位信息_id_seq, 拜访记录_id_seq, 销售记录_id_seq TO orvane_users;"));
    admin.execScript(QStringLiteral("DO $$ BEGIN FOR i IN 1..%1 LOOP "
                                    "IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'orvane_bench_c' || i) THEN "
                                    "EXECUTE format('CREATE ROLE %I LOGIN IN ROLE orvane_users', 'orvane_bench_c' || i); "
                                    "END IF; END LOOP; END $$;")
                         .arg(clients));
}

// The final state against what each client was told: kept tokens missing (lost), cancelled
// tokens present (phantoms).
void checkTokens(const QString &conninfo, const std::vector<Token> &kept, const std::vector<Token> &dropped,
                 long *lost, long *phantoms)
{
    QStringList unitIds, saleIds;
    for (const auto *tokens : {&kept, &dropped}) {
        for (const Token &t : *tokens)
            (t.field == kSaleRemark ? saleIds : unitIds) << QString::number(t.id);
    }
    PgConnection pg;
    pg.open(conninfo);
    QHash<qint64, QStringList> units, sales;
    for (const QStringList &r : pg.rows(QStringLiteral("SELECT id, coalesce(备用1, ''), coalesce(备用2, ''), coalesce(备用3, '') "
                                                       "FROM 单位信息 WHERE id = ANY($1::bigint[])"),
                                        {QLatin1Char('{') + unitIds.join(QLatin1Char(',')) + QLatin1Char('}')}))
        units.insert(r.at(0).toLongLong(), r.mid(1));
    for (const QStringList &r : pg.rows(QStringLiteral("SELECT id, coalesce(备注, '') FROM 销售记录 WHERE id = ANY($1::bigint[])"),
                                        {QLatin1Char('{') + saleIds.join(QLatin1Char(',')) + QLatin1Char('}')}))
        sales.insert(r.at(0).toLongLong(), r.mid(1));
    auto holds = [&](const Token &t) {
        const QStringList values = t.field == kSaleRemark ? sales.value(t.id) : units.value(t.id);
        const int at = t.field == kSaleRemark ? 0 : t.field;
        return at < values.size() && values.at(at).contains(t.text);
    };
    *lost = long(std::count_if(kept.begin(), kept.end(), [&](const Token &t) { return !holds(t); }));
    *phantoms = long(std::count_if(dropped.begin(), dropped.end(), holds));
}

void BM_TeamConcurrency(benchmark::State &state)
{
    const int clients = int(state.range(0));
    QString conninfo;
    try {
        conninfo = Bench::serverDatabase(shape());
        makeRoles(conninfo, clients);
    } catch (const DataError &e) {
        state.SkipWithError(qPrintable(QStringLiteral("team database: ") + e.text()));
        return;
    }
    static int runs = 0;
    const QString run = QStringLiteral("r%1").arg(++runs);
    for (auto _ : state) {
        std::atomic<bool> stop{false};
        std::atomic<int> ready{0};
        std::vector<Tally> tallies(static_cast<size_t>(clients));
        std::vector<QString> startFailures(static_cast<size_t>(clients));
        std::vector<std::thread> threads;
        for (int i = 0; i < clients; ++i) {
            threads.emplace_back([&, i] {
                try {
                    Client c(conninfo + QStringLiteral(" user=orvane_bench_c%1").arg(i + 1),
                             QStringLiteral("%1c%2").arg(run).arg(i + 1), shape().units, unsigned(1000 * runs + i));
                    ++ready;
                    while (ready.load() < clients && !stop.load())
                        std::this_thread::yield();
                    c.run(stop);
                    tallies[size_t(i)] = std::move(c.tally);
                } catch (const DataError &e) {
                    startFailures[size_t(i)] = e.text();
                    ++ready;
                }
            });
        }
        while (ready.load() < clients)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        QElapsedTimer clock;
        clock.start();
        std::this_thread::sleep_for(std::chrono::seconds(runSeconds()));
        stop = true;
        for (std::thread &t : threads)
            t.join();
        const double seconds = double(clock.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        for (const QString &f : startFailures) {
            if (!f.isEmpty()) {
                state.SkipWithError(qPrintable(QStringLiteral("a client did not start: ") + f));
                return;
            }
        }
        Tally all;
        for (const Tally &t : tallies)
            all.merge(t);
        long lost = 0, phantoms = 0;
        try {
            checkTokens(conninfo, all.kept, all.dropped, &lost, &phantoms);
        } catch (const DataError &e) {
            state.SkipWithError(qPrintable(e.text()));
            return;
        }
        state.counters["edits_per_s"] = double(all.confirmed) / seconds;
        state.counters["confirmed"] = double(all.confirmed);
        state.counters["conflicts"] = double(all.conflicts);
        state.counters["lock_waits_out"] = double(all.lockWaits);
        state.counters["deadlocks"] = double(all.deadlocks);
        state.counters["other_failures"] = double(all.failures);
        state.counters["lost_updates"] = double(lost);
        state.counters["phantoms"] = double(phantoms);
        struct Named
        {
            const char *name;
            Samples *samples;
        };
        for (const Named &n : {Named{"confirm", &all.confirm}, Named{"open", &all.open}, Named{"name", &all.name},
                               Named{"contact", &all.contact}, Named{"product", &all.product},
                               Named{"list", &all.list}}) {
            state.counters[std::string(n.name) + "_n"] = double(n.samples->ms.size());
            state.counters[std::string(n.name) + "_p50_ms"] = n.samples->at(0.50);
            state.counters[std::string(n.name) + "_p99_ms"] = n.samples->at(0.99);
        }
        if (!all.firstFailure.isEmpty())
            state.SetLabel(all.firstFailure.left(200).toStdString());
    }
}
BENCHMARK(BM_TeamConcurrency)->Arg(10)->Arg(50)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);

} // namespace
