#pragma once

#include "files/CsvFormat.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

class Connection;

// Units from a CSV file with a header row, merged into the database by unit name: a name the
// database has already is not added again, and rows of the file with one name become one unit.
namespace CsvImport {

enum class RowFate { Add, Present, Merged, Rejected };

struct PlannedRow
{
    int line = 0;
    RowFate fate = RowFate::Add;
    QString reason;      // for a rejected row
    QStringList values;  // in the order of Plan::columns
};

struct Plan
{
    QString error; // the file cannot be imported at all; nothing else is set then
    CsvFormat::Encoding encoding = CsvFormat::Encoding::Utf8;
    QChar separator = QLatin1Char(',');
    QStringList headers;      // as the file has them
    QStringList columns;      // for each header, the column it fills ("" when ignored)
    QStringList ignored;      // headers no column takes
    QList<PlannedRow> rows;   // every record after the header, in file order
    QList<int> toAdd;         // indexes into rows: the units to add, merged values included

    int count(RowFate fate) const;
    // The columns filled, in header order.
    QStringList usedColumns() const;
};

// Reads the file's bytes against the names the database has (keys as UnitNameIndex makes them).
Plan plan(const QByteArray &bytes, const QSet<QByteArray> &existingNames);

// The names of the units in the database, as keys.
QSet<QByteArray> existingNames(Connection &cn);

// Adds the planned units inside one transaction on `cn`; everything or nothing. `progress`
// returns false to stop, which rolls back; the result says whether it was committed. Throws
// DataError on failure (rolled back).
bool apply(const Plan &plan, Connection &cn, const std::function<bool(int done, int total)> &progress = {});

} // namespace CsvImport
