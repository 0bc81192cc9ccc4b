#pragma once

#include "files/CsvEncoding.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class QIODevice;

// CSV as spreadsheets write it (RFC 4180): fields separated by one character, quoted when they
// hold the separator, a quote or a line break, quotes inside doubled, records ended by CRLF.
namespace CsvFormat {

using Encoding = CsvEncoding::Encoding;

// How a file was read, for the preview and the messages.
QString encodingName(Encoding e);
QString separatorName(QChar separator);

// A text a spreadsheet would take for a formula (it starts with = + - @, a tab or a CR) gets a
// leading ' that makes it plain text there; so does one that starts with ' before such a
// character, so that taking one ' away again always gives the text back.
QString neutralised(const QString &field);
// What neutralised() made of a text, back to the text.
QString restored(const QString &field);

// One field as written: neutralised, and quoted only when it has to be.
QString quoted(const QString &field, QChar separator = QLatin1Char(','));
// One record with its CRLF.
QString record(const QStringList &fields, QChar separator = QLatin1Char(','));
QByteArray byteOrderMark(Encoding e);

struct Row
{
    int line = 0; // where the record starts in the file, 1-based
    QStringList fields;
};

// A field with more characters than this is taken for a damaged or foreign file.
constexpr int maxFieldChars = 1 << 20;

// Reads a file record by record, holding no more of it than the record being read.
class Reader
{
public:
    explicit Reader(QIODevice &in);
    // Finds the encoding (a BOM for UTF-8 or UTF-16, else valid UTF-8, else GB18030, which
    // reads GBK files too; without a BOM this reads the file through once) and the separator
    // among comma, semicolon and tab from the first record.
    bool open();
    Encoding encoding() const { return m_encoding; }
    QChar separator() const { return m_separator; }
    // The next record that is not blank; false at the end of the file or when it cannot be read.
    bool next(Row *row);
    // Why the file cannot be read; empty at a good end.
    QString error() const { return m_error; }

private:
    enum class Step { Record, More, Failed };
    Step parse(Row *row);
    bool fill();
    bool refuse(const QString &text);
    QString badBytes(qint64 offset, const QString &encodingText);
    int lineAt(qint64 offset);
    qint64 firstBadByte(Encoding e);

    QIODevice &m_in;
    Encoding m_encoding = Encoding::Utf8;
    QChar m_separator = QLatin1Char(',');
    qint64 m_start = 0; // after the BOM
    std::optional<CsvEncoding::Decoder> m_decoder;
    QString m_buf;
    qsizetype m_pos = 0;
    int m_line = 1;
    bool m_atEnd = false;
    QString m_error;
};

struct Table
{
    Encoding encoding = Encoding::Utf8;
    QChar separator = QLatin1Char(',');
    QList<Row> rows; // the header first
    QString error;   // why the file cannot be read; rows are then empty
};

// A whole file held in memory, read with a Reader.
Table read(const QByteArray &bytes);

} // namespace CsvFormat
