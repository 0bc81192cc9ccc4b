#pragma once

#include "files/CsvFormat.h"

#include <QString>

#include <functional>

class Connection;
class Dataset;

// The units a list presents (after its filter, in its order), written for spreadsheets.
namespace ListExport {

// Told how far the work is; returns false to stop it (the target is then left as it was).
using Progress = std::function<bool(qint64 done, qint64 total)>;

// An .xlsx workbook with the sheets 单位信息, 销售记录 and 拜访记录 (each record with its unit's
// name first). Every cell is text, the header row bold and frozen, with an autofilter and
// column widths fitted to the text. Returns an empty text, or what went wrong. Texts longer
// than a cell holds (32767 characters) are cut; `truncatedCells` says how many.
QString toXlsx(const QString &path, Dataset &units, Connection &cn, const Progress &progress = {},
               int *truncatedCells = nullptr);

// One CSV of the units: a header row, RFC 4180 quoting, CRLF; UTF-8 with a BOM or GB18030.
QString toCsv(const QString &path, Dataset &units, CsvFormat::Encoding encoding, const Progress &progress = {});

// The unit sheet's header: the exported columns.
QStringList unitHeader();

} // namespace ListExport
