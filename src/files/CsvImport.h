#pragma once

#include "files/CsvFormat.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class Connection;
class QIODevice;

// Units from a CSV file with a header row, merged into the database by unit name: a name the
// database has already is not added again, and rows of the file with one name become one unit.
//
// The file is read once, record by record, into a scratch database beside nothing of the
// user's; the merge is done there, and the import reads the units to add from it. Memory
// stays small whatever the size of the file.
namespace CsvImport {

enum class RowFate { Add, Present, Merged, Rejected };

struct PlannedRow
{
    int line = 0;
    RowFate fate = RowFate::Add;
    QString reason;      // for a rejected row
    QStringList values;  // in the order of Plan::columns; for a unit to add, merged values included
};

class Scratch;

struct Plan
{
    QString error; // the file cannot be imported at all; nothing else is set then
    CsvFormat::Encoding encoding = CsvFormat::Encoding::Utf8;
    QChar separator = QLatin1Char(',');
    QStringList headers;      // as the file has them
    QStringList columns;      // for each header, the column it fills ("" when ignored)
    QStringList ignored;      // headers no column takes

    static constexpr int PreviewRows = 20;
    static constexpr int KeptRejected = 1000;
    qint64 rowCount = 0;          // every record after the header
    qint64 fateCount[4] = {};     // by RowFate
    QList<PlannedRow> firstRows;  // the first PreviewRows records, in file order
    QList<PlannedRow> rejected;   // the first KeptRejected rejected records

    std::shared_ptr<Scratch> scratch; // every record, for apply()

    qint64 count(RowFate fate) const { return fateCount[int(fate)]; }
    qint64 toAdd() const { return count(RowFate::Add); }
    // The columns filled, in header order.
    QStringList usedColumns() const;
    // Every record in file order (for checking a plan; reads the scratch database).
    QList<PlannedRow> allRows() const;
};

// Hands each name of the database's units, as a key (UnitNameIndex), to `take`.
using NameSource = std::function<void(const std::function<void(const QByteArray &key)> &take)>;
NameSource namesIn(Connection &cn);
NameSource namesOf(const QSet<QByteArray> &keys);

// Told how many bytes of the file are read; false stops the reading (the plan then has an error).
using ReadProgress = std::function<bool(qint64 done, qint64 total)>;

// Reads the file against the names the database has.
Plan plan(QIODevice &file, const NameSource &existing, const ReadProgress &progress = {});
Plan plan(const QByteArray &bytes, const QSet<QByteArray> &existing);

// Adds the planned units inside one transaction on `cn`; everything or nothing. `progress`
// returns false to stop, which rolls back; the result says whether it was committed. Throws
// DataError on failure (rolled back).
bool apply(const Plan &plan, Connection &cn, const std::function<bool(int done, int total)> &progress = {});

} // namespace CsvImport
