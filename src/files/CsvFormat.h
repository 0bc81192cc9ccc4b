#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// CSV as spreadsheets write it (RFC 4180): fields separated by one character, quoted when they
// hold the separator, a quote or a line break, quotes inside doubled, records ended by CRLF.
namespace CsvFormat {

enum class Encoding { Utf8Bom, Utf8, Utf16LE, Utf16BE, Gb18030 };

// How a file was read, for the preview and the messages.
QString encodingName(Encoding e);
QString separatorName(QChar separator);

// One field as written: quoted only when it has to be.
QString quoted(const QString &field, QChar separator = QLatin1Char(','));
// One record with its CRLF.
QString record(const QStringList &fields, QChar separator = QLatin1Char(','));
// The bytes of text in the export encodings: UTF-8 with a BOM, or GB18030.
QByteArray encode(const QString &text, Encoding e);
QByteArray byteOrderMark(Encoding e);

struct Row
{
    int line = 0; // where the record starts in the file, 1-based
    QStringList fields;
};

struct Table
{
    Encoding encoding = Encoding::Utf8;
    QChar separator = QLatin1Char(',');
    QList<Row> rows; // the header first
    QString error;   // why the file cannot be read; rows are then empty
};

// A field longer than this is taken for a damaged or foreign file.
constexpr int maxFieldLength = 1 << 20;

// Decodes the bytes (a BOM for UTF-8 or UTF-16, else valid UTF-8, else GB18030), finds the
// separator among comma, semicolon and tab from the first record, and splits the records.
Table read(const QByteArray &bytes);

} // namespace CsvFormat
