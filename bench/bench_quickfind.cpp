// Quick find as a person types: each key of a script of searches typed one at a time into the
// window's field, from the key to the result list shown. The first key of a run also reads the
// rows; the read is timed on its own.
//   build/bench/bench_quickfind   (env ORVANE_BENCH_UNITS, default 100000)
#include "data/Datamodule.h"
#include "find/Frm_quickfind.h"
#include "platform/db/Connection.h"
#include "support/BenchData.h"

#include <QElapsedTimer>
#include <QLineEdit>

#include <benchmark/benchmark.h>

#include <algorithm>

namespace {

TDataMod *module()
{
    return Bench::installation(QStringLiteral("quickfind"), Bench::Shape{Bench::unitCount(), 0, 0}).module();
}

const QStringList &script()
{
    static const QStringList s = {QStringLiteral("北京"), QStringLiteral("bjkj"), QStringLiteral("13900012"),
                                  QStringLiteral("有限公司 12345"), QStringLiteral("zhang wei"), QStringLiteral("6222000")};
    return s;
}

void BM_QuickFind_ReadRows(benchmark::State &state)
{
    TDataMod *dm = module();
    for (auto _ : state) {
        QuickFindRows rows;
        if (!rows.ensureCurrent(*dm->ADOCn))
            state.SkipWithError("cancelled");
        state.counters["units"] = rows.rowCount();
    }
}
BENCHMARK(BM_QuickFind_ReadRows)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_QuickFind_Keystroke(benchmark::State &state)
{
    module();
    std::vector<double> ms;
    for (auto _ : state) {
        TfrmQuickFind dlg(nullptr, [] {});
        dlg.edtFind->setText(QStringLiteral("x")); // the rows are read here, not timed below
        for (const QString &query : script()) {
            dlg.edtFind->clear();
            for (int i = 1; i <= query.size(); ++i) {
                QElapsedTimer t;
                t.start();
                dlg.edtFind->setText(query.left(i));
                ms.push_back(double(t.nsecsElapsed()) / 1e6);
                if (qEnvironmentVariableIsSet("ORVANE_BENCH_VERBOSE"))
                    qInfo("%s %.1f ms", qPrintable(query.left(i)), ms.back());
            }
        }
    }
    std::sort(ms.begin(), ms.end());
    state.counters["keys"] = double(ms.size());
    state.counters["p50_ms"] = ms[ms.size() / 2];
    state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
    state.counters["max_ms"] = ms.back();
}
BENCHMARK(BM_QuickFind_Keystroke)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
