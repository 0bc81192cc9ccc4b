#pragma once

#include <QString>
#include <QTemporaryDir>

// Large customer databases for benchmarks: made from the schema and filled in one
// transaction with plausible Chinese values (the same for the same seed).
namespace BigDatabase {

struct Shape
{
    int units = 1000;
    int salesPerUnit = 0;  // each unit gets 0 .. 2 * salesPerUnit sales, salesPerUnit on average
    int visitsPerUnit = 0; // likewise
    unsigned seed = 1;
};

// Makes the file (which must not exist yet). Throws DataError.
void create(const QString &path, const Shape &shape);

// A throw-away installation: <dir>/bin/orvane for the executable, <dir>/data/kdx.dat
// made with `shape`; the program's paths point there while it lives.
class Installation
{
public:
    explicit Installation(const Shape &shape);
    ~Installation();
    Installation(const Installation &) = delete;
    Installation &operator=(const Installation &) = delete;

    QString dir() const;
    QString databasePath() const;

private:
    QTemporaryDir m_dir;
};

} // namespace BigDatabase
