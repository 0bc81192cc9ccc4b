#pragma once

#include "find/Frm_quickfind.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QLineEdit>

#include <QStringList>

#include <algorithm>
#include <string>
#include <vector>

// What the quick find benchmarks type, one key at a time, and how they sum the keys up.
namespace Bench {

inline const QStringList &script()
{
    static const QStringList s = {
        QStringLiteral("北京"),       QStringLiteral("上海科技"),   QStringLiteral("bjkj"),       QStringLiteral("beijing"),
        QStringLiteral("zhangwei"),   QStringLiteral("wangfang"),   QStringLiteral("13900012"),   QStringLiteral("138-0001"),
        QStringLiteral("6222000000001"), QStringLiteral("有限公司 12345"), QStringLiteral("人民路"), QStringLiteral("四川 人民"),
        QStringLiteral("李伟"),       QStringLiteral("liwei"),      QStringLiteral("91110001"),   QStringLiteral("011-6000"),
        QStringLiteral("广州"),       QStringLiteral("gzkj"),       QStringLiteral("重庆医药"),   QStringLiteral("张伟 北京"),
    };
    return s;
}

inline double percentile(std::vector<double> v, int p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, v.size() * size_t(p) / 100)];
}

inline void report(benchmark::State &state, const char *name, const std::vector<double> &ms)
{
    state.counters[std::string(name) + "_p50_ms"] = percentile(ms, 50);
    state.counters[std::string(name) + "_p99_ms"] = percentile(ms, 99);
    state.counters[std::string(name) + "_max_ms"] = percentile(ms, 100);
}

// Types the script into the window: each key's time to its first results shown, and (on every
// key, or every tenth) to the search complete. ORVANE_BENCH_VERBOSE=1 prints every key.
inline void typeScript(TfrmQuickFind &dlg, bool allComplete, std::vector<double> &shown, std::vector<double> &complete)
{
    const bool verbose = qEnvironmentVariableIsSet("ORVANE_BENCH_VERBOSE");
    int key = 0;
    for (const QString &query : script()) {
        dlg.edtFind->clear();
        for (int i = 1; i <= query.size(); ++i, ++key) {
            QElapsedTimer t;
            t.start();
            dlg.edtFind->setText(query.left(i));
            shown.push_back(double(t.nsecsElapsed()) / 1e6);
            if (allComplete || key % 10 == 0) {
                dlg.finishSearch();
                complete.push_back(double(t.nsecsElapsed()) / 1e6);
            }
            if (verbose)
                qInfo("%s shown %.1f ms, complete %.1f ms, %d found", qPrintable(query.left(i)), shown.back(),
                      complete.empty() ? 0.0 : complete.back(), dlg.search().count());
        }
    }
}

} // namespace Bench
