#include "files/ListExport.h"

#include "data/Datamodule.h"
#include "files/CsvUnencodable.h"
#include "files/UnitColumns.h"
#include "platform/db/Command.h"
#include "platform/db/Connection.h"
#include "platform/db/DataError.h"
#include "platform/db/Dataset.h"
#include "platform/db/RowReader.h"
#include "platform/fs/AtomicFile.h"
#include "platform/fs/PosixFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>

#include <xlsxwriter.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

namespace {

constexpr int kExcelTextLimit = 32767; // characters in one cell
// Progress is reported, and a wish to cancel noticed, once in this many rows.
constexpr qint64 kProgressEvery = 2000;

// Keeps one entry for each name, also for a field that is not found; the exports write an empty
// cell for a negative index, so the values stay under their headers.
QList<int> columnIndexes(const Dataset &ds, const QStringList &names)
{
    QList<int> out;
    for (const QString &n : names)
        out.append(ds.FieldIndex(n));
    return out;
}

// Excel's column width is in characters of its default font; CJK characters take two.
int displayWidth(const QString &text)
{
    // For example, ID单位 gives 1 + 1 + 2 + 2 = 6.
    int w = 0;
    for (const QChar c : text)
        w += c.unicode() >= 0x1100 ? 2 : 1;
    return w;
}

// The text as the workbook stores it: a line break as LF alone (a CR would be written as the
// escape _x000D_, which not every reader turns back), and the underscore of a text that looks
// like such an escape escaped itself, so that readers show the text and not a character.
QString forWorkbook(const QString &value)
{
    static const QRegularExpression escapeLike(QStringLiteral("_(x[0-9A-Fa-f]{4}_)"));
    QString text = value;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    text.replace(escapeLike, QStringLiteral("_x005F_\\1"));
    return text;
}

class Sheet
{
public:
    Sheet(lxw_workbook *wb, const QString &name, const QStringList &header, lxw_format *headerFormat,
          lxw_format *textFormat)
        : m_ws(workbook_add_worksheet(wb, name.toUtf8().constData())), m_text(textFormat),
          m_widths(size_t(header.size()), 0)
    {
        for (int c = 0; c < header.size(); ++c)
            write(0, c, header.at(c), headerFormat);
        m_row = 1;
    }

    // One record; false with `error` set when Excel cannot hold it.
    bool add(const QStringList &values, QString *error)
    {
        // m_row is the next free row, counted from 0. The header takes row 0, so of Excel's
        // 1048576 rows 1048575 are left for records.
        if (m_row >= LXW_ROW_MAX) {
            *error = QStringLiteral("记录超过 Excel 一张工作表的行数上限（%1 行）。").arg(LXW_ROW_MAX);
            return false;
        }
        for (int c = 0; c < values.size(); ++c)
            write(m_row, c, values.at(c), m_text);
        ++m_row;
        return true;
    }

    void finish()
    {
        worksheet_freeze_panes(m_ws, 1, 0);
        const int lastColumn = int(m_widths.size()) - 1;
        // The filter reaches to the last row written; with no records m_row is 1 and it covers the
        // header alone.
        worksheet_autofilter(m_ws, 0, 0, lxw_row_t(m_row - 1), lxw_col_t(lastColumn));
        for (int c = 0; c <= lastColumn; ++c) {
            // Two characters of room, within 6 to 60: a longest text of 3 gives 5 and is raised to
            // 6, 20 gives 22, and 60 gives 62 and is cut to 60.
            const double width = qBound(6, m_widths[size_t(c)] + 2, 60);
            // Empty values are not written as cells, so the column's own format is what makes
            // those places text too.
            worksheet_set_column(m_ws, lxw_col_t(c), lxw_col_t(c), width, m_text);
        }
    }

    int truncated() const { return m_truncated; }

private:
    void write(lxw_row_t row, int column, const QString &value, lxw_format *format)
    {
        QString text = value;
        if (text.size() > kExcelTextLimit) {
            text.truncate(kExcelTextLimit);
            ++m_truncated;
        }
        m_widths[size_t(column)] = std::max(m_widths[size_t(column)], std::min(displayWidth(text), 60));
        if (!text.isEmpty())
            worksheet_write_string(m_ws, row, lxw_col_t(column), forWorkbook(text).toUtf8().constData(), format);
    }

    lxw_worksheet *m_ws;
    lxw_format *m_text;
    std::vector<int> m_widths;
    lxw_row_t m_row = 0;
    int m_truncated = 0;
};

// Why the workbook could not be finished: the disk's own answer where the library met one
// (it leaves errno as the failed write set it), else the library's text.
QString closeFailure(lxw_error rc, int err)
{
    switch (err) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
    case EIO:
    case EROFS: return PosixFile::reason(err);
    default: return QString::fromUtf8(lxw_strerror(rc));
    }
}

// The exported units' IDs in list order, in a temporary table the sheet queries join on.
void fillExportedIds(Dataset &units, Connection &cn)
{
    Command cmd;
    cmd.SetConnection(&cn);
    // The table may still be there from an earlier export on this connection whose drop did not
    // succeed, so it is created only if missing and then emptied.
    cmd.SetCommandText(QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS 导出单位 (序号 INTEGER PRIMARY KEY, 单位ID INTEGER)"));
    cmd.Execute();
    // Unqualified, the temporary table is found first on either engine.
    cmd.SetCommandText(QStringLiteral("DELETE FROM 导出单位"));
    cmd.Execute();
    // Many rows a statement: a server answers each statement over the network.
    constexpr int kRowsPerInsert = 250;
    const int idColumn = units.FieldIndex(QStringLiteral("ID"));
    const int n = units.RecordCount();
    // 600 units go in three statements of 250, 250 and 100 rows, with two parameters a row. An
    // empty list inserts nothing, and the detail sheets then have only their headers.
    for (int first = 0; first < n; first += kRowsPerInsert) {
        const int end = std::min(n, first + kRowsPerInsert);
        QString sql = QStringLiteral("INSERT INTO 导出单位 (序号, 单位ID) VALUES ");
        cmd.ClearParameters();
        for (int r = first; r < end; ++r) {
            sql += r == first ? QStringLiteral("(?, ?)") : QStringLiteral(", (?, ?)");
            // The position in the list, from 1; the detail queries sort by it.
            cmd.AddParameter(QString::number(r + 1));
            cmd.AddParameter(units.DisplayValue(r, idColumn));
        }
        cmd.SetCommandText(sql);
        cmd.Execute();
    }
}

// Runs from a scope guard, where an escaping exception could end the program, so a failed drop is
// swallowed. A closed connection has already taken its temporary table with it.
void dropExportedIds(Connection &cn)
{
    if (!cn.Connected())
        return;
    Command cmd;
    cmd.SetConnection(&cn);
    cmd.SetCommandText(QStringLiteral("DROP TABLE IF EXISTS 导出单位"));
    try {
        cmd.Execute();
    } catch (const DataError &) {
    }
}

} // namespace

namespace ListExport {

QStringList unitHeader()
{
    return UnitColumns::exported();
}

QString toXlsx(const QString &path, Dataset &units, Connection &cn, const Progress &progress, int *truncatedCells)
{
    const QStringList header = unitHeader();
    const QList<int> columns = columnIndexes(units, header);
    const qint64 unitCount = units.RecordCount();

    // The workbook is written under the new file's name and takes the target's at the end.
    AtomicFile out(path);
    if (!out.open())
        return QStringLiteral("无法写入文件“%1”：%2").arg(QDir::toNativeSeparators(path), out.errorString());
    const QString scratch = out.stagedPath();
    lxw_workbook_options options = {};
    options.constant_memory = LXW_TRUE;
    options.use_zip64 = LXW_TRUE;
    const QByteArray tmpdir = QFile::encodeName(QFileInfo(path).absolutePath());
    options.tmpdir = const_cast<char *>(tmpdir.constData());
    lxw_workbook *wb = workbook_new_opt(QFile::encodeName(scratch).constData(), &options);
    if (!wb)
        return QStringLiteral("无法建立文件“%1”。").arg(QDir::toNativeSeparators(path));
    bool closed = false;
    auto cleanUp = qScopeGuard([&] {
        if (!closed)
            workbook_close(wb);
    });

    lxw_format *headerFormat = workbook_add_format(wb);
    format_set_bold(headerFormat);
    format_set_num_format(headerFormat, "@");
    lxw_format *text = workbook_add_format(wb);
    format_set_num_format(text, "@");

    // In constant memory a sheet is written row by row and each row is final once the next begins.
    QString error;
    Sheet unitSheet(wb, Tables::units(), header, headerFormat, text);
    qint64 done = 0;
    // Every record is counted once for the progress: units, then sales and visits.
    const qint64 total = unitCount * 3;
    for (int r = 0; r < unitCount; ++r) {
        QStringList values;
        values.reserve(columns.size());
        for (int c : columns)
            values.append(c >= 0 ? units.DisplayValue(r, c) : QString());
        if (!unitSheet.add(values, &error))
            return error;
        if (progress && ++done % kProgressEvery == 0 && !progress(done, total))
            return QStringLiteral("已取消。");
    }
    unitSheet.finish();

    fillExportedIds(units, cn);
    const auto dropIds = qScopeGuard([&] { dropExportedIds(cn); });
    const struct
    {
        QString table;
        QStringList columns;
    } details[] = {
        {Tables::sales(), {QStringLiteral("产品"), QStringLiteral("价格"), QStringLiteral("备注")}},
        {Tables::visits(), {QStringLiteral("日期"), QStringLiteral("评定"), QStringLiteral("拜访小结")}},
    };
    int truncated = unitSheet.truncated();
    for (const auto &d : details) {
        Sheet sheet(wb, d.table, QStringList{QStringLiteral("单位名称")} + d.columns, headerFormat, text);
        QString select = QStringLiteral("SELECT u.单位名称");
        for (const QString &c : d.columns)
            select += QStringLiteral(", d.") + c;
        select += QStringLiteral(" FROM 导出单位 x JOIN \"%1\" d ON d.单位ID = x.单位ID"
                                 " JOIN 单位信息 u ON u.ID = x.单位ID ORDER BY x.序号, d.ID")
                      .arg(d.table);
        RowReader rows(cn, select);
        qint64 inSheet = 0;
        while (rows.next()) {
            QStringList values;
            for (int c = 0; c <= d.columns.size(); ++c)
                values.append(rows.text(c));
            if (!sheet.add(values, &error))
                return error;
            // Detail rows move the bar by their share of the units.
            if (progress && ++inSheet % kProgressEvery == 0 && !progress(done, total))
                return QStringLiteral("已取消。");
        }
        sheet.finish();
        truncated += sheet.truncated();
        done += unitCount;
        if (progress && !progress(done, total))
            return QStringLiteral("已取消。");
    }

    closed = true;
    errno = 0;
    const lxw_error rc = workbook_close(wb);
    if (rc != LXW_NO_ERROR)
        return QStringLiteral("无法写入文件“%1”：%2").arg(QDir::toNativeSeparators(path), closeFailure(rc, errno));
    if (!out.commit())
        return QStringLiteral("无法写入文件“%1”：%2").arg(QDir::toNativeSeparators(path), out.errorString());
    if (truncatedCells)
        *truncatedCells = truncated;
    return QString();
}

QString toCsv(const QString &path, Dataset &units, CsvFormat::Encoding encoding, const Progress &progress)
{
    const QStringList header = unitHeader();
    const QList<int> columns = columnIndexes(units, header);
    const int n = units.RecordCount();

    AtomicFile out(path);
    if (!out.open())
        return QStringLiteral("无法写入文件“%1”：%2").arg(QDir::toNativeSeparators(path), out.errorString());
    out.write(CsvFormat::byteOrderMark(encoding));
    Unencodable lost(encoding, header);
    QByteArray chunk;
    CsvEncoding::encode(CsvFormat::record(header), encoding, &chunk);
    for (int r = 0; r < n; ++r) {
        QStringList values;
        values.reserve(columns.size());
        for (int c : columns)
            values.append(c >= 0 ? units.DisplayValue(r, c) : QString());
        if (!CsvEncoding::encode(CsvFormat::record(values), encoding, &chunk))
            lost.note(values);
        if (chunk.size() > (1 << 16)) {
            if (lost.none())
                out.write(chunk);
            chunk.clear();
        }
        if (progress && (r + 1) % kProgressEvery == 0 && !progress(r + 1, n)) {
            out.cancelWriting();
            return QStringLiteral("已取消。");
        }
    }
    if (!lost.none()) {
        out.cancelWriting();
        return lost.text();
    }
    out.write(chunk);
    if (!out.commit())
        return QStringLiteral("无法写入文件“%1”：%2").arg(QDir::toNativeSeparators(path), out.errorString());
    return QString();
}

} // namespace ListExport
