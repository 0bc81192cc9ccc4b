// The one main of every benchmark program: a Qt application on the offscreen platform, the
// benchmarks, then the installations released while Qt's database layer is still there, then
// the team-mode servers' databases.
#include "support/BenchData.h"
#include "support/BenchServer.h"

#include "platform/shell/Fonts.h"

#include <QApplication>

#include <benchmark/benchmark.h>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Fonts::installSubstitutions();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    Bench::runAtEnd();
    benchmark::Shutdown();
    Bench::releaseAll();
    Bench::stopServers();
    return 0;
}
