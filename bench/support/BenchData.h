#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>

class TDataMod;
namespace benchmark {
class State;
}

// Large customer databases and throw-away installations for the benchmarks.
namespace Bench {

// What a generated file holds: units numbered firstUnit .. firstUnit + units - 1, each with
// exactly visitsPerUnit visits and salesPerUnit sales. A unit's values depend on its number
// only, so two files that share a number share that unit (and its visits and sales).
struct Shape
{
    int units = 1000;
    int visitsPerUnit = 5;
    int salesPerUnit = 5;
    int firstUnit = 1;
    // > 0: every unit whose number is a multiple of it is gone again (deleted before its visits
    // and sales were made), as units deleted over the years leave gaps in a real file's keys.
    int gapEvery = 0;
    // Whether unit number n is in the file.
    bool has(int n) const { return gapEvery <= 0 || n % gapEvery != 0; }
};

// The name of unit number n, as the generator writes it.
QString unitName(int n);

// Writes a new file of our schema at `path` (replacing it), filled set-wise. Throws DataError.
void makeDatabase(const QString &path, const Shape &shape);

// About how large the file of `shape` is on disk.
qint64 estimatedBytes(const Shape &shape);

// A generated file kept between runs in the temporary folder, named by the shape and by the
// generator's version, so a changed generator never reuses files of an older one. Before it
// makes one it says how much disk that takes, and refuses when there is not room for the
// file and one installation's copy.
QString cachedDatabase(const Shape &shape);

// <dir>/bin/orvane and <dir>/data/kdx.dat (a copy of the cached file of `shape`); the
// program's paths point there while it lives. Its data module goes before the paths.
class Installation
{
public:
    explicit Installation(const Shape &shape);
    ~Installation();
    Installation(const Installation &) = delete;
    Installation &operator=(const Installation &) = delete;

    QString dir() const { return m_dir.path(); }
    QString databasePath() const { return m_dir.path() + QStringLiteral("/data/kdx.dat"); }

    // The program's data module on the live file, made and opened on first use.
    TDataMod *module();
    // Puts a copy of `file` in place of the live file and opens a new data module on it.
    void startOn(const QString &file);
    void closeModule();

private:
    QTemporaryDir m_dir;
    std::unique_ptr<TDataMod> m_dm;
};

// Installations shared by a program's benchmarks, made on first use under `key`; the bench
// main releases them all while Qt's database layer is still there.
Installation &installation(const QString &key, const Shape &shape);
void release(const QString &key);
void releaseAll();

// Runs after the benchmarks, before the installations are released (e.g. a summary).
bool atEnd(std::function<void()> fn);
void runAtEnd();

// env ORVANE_BENCH_UNITS, else `fallback`.
int unitCount(int fallback = 100000);
// Peak resident memory of this process so far, and now, in MiB.
double peakRssMiB();
double rssMiB();
// Starts a new peak: the kernel's high-water mark drops to what is resident now.
void resetPeak();
// That high-water mark (VmHWM) in MiB: the peak since the last resetPeak().
double highWaterMiB();
// Wall-clock seconds of one shell command (e.g. the sqlite3 CLI on the same file).
double timeCommand(const QString &command);
// Runs a program to its end (feeding it `input`; its output in `out`, or discarded when
// null); false with its complaint in `why` when it could not start or failed.
bool runProgram(const QString &program, const QStringList &args, QByteArray *out, QString *why, const QByteArray &input = {});
// Runs a program to its end (feeding it `input`); a failure makes the benchmark fail.
void runOrFail(benchmark::State &state, const QString &program, const QStringList &args, const QByteArray &input = {});
// Answers the next query dialog (按名称/联系人/产品查询) with `text` and 确认 as soon as it is up.
void answerQueryNext(const QString &text);
// Runs SQL on a file straight through the engine. Throws DataError.
void execSql(const QString &path, const QString &sql);
// Rows of a table, counted straight through the engine; -1 when it cannot be read.
long long count(const QString &path, const QString &table);

} // namespace Bench
