#pragma once

// The values of the row being edited, not yet written: each column's text (what bound controls
// show and write), the exact bytes where a column was given as stored bytes (a copy between
// files), which columns were set, whether anything changed, and the row as read when its
// editing began (what a shared server's write check compares with).

#include <QBitArray>
#include <QByteArray>
#include <QHash>
#include <QString>
#include <QVector>

class Statement;

class PendingRow
{
public:
    // A new row's editing begins: every column empty and unset (what was read stays).
    void begin(int columns);
    // A stored row's editing begins with its values as read.
    void beginFrom(const QByteArray &cells, int columns);
    // Editing is over (written, dropped or cancelled): nothing pending.
    void end();

    bool modified() const { return m_modified; }
    bool changed(int column) const { return m_changed.testBit(column); }
    QString text(int column) const { return m_text.value(column); }
    // The bytes the column is to store: given as such, else its text's UTF-8.
    QByteArray stored(int column) const;
    const QByteArray &asRead() const { return m_asRead; }
    void setAsRead(const QByteArray &cells) { m_asRead = cells; }

    // False when the column was set to this very text already.
    bool setText(int column, const QString &text);
    void setStored(int column, const QByteArray &bytes);
    // A new detail row's link to its master: set, though it alone does not make the row modified.
    void setLink(int column, const QString &key);
    void bind(Statement &st, int index, int column) const;

private:
    QVector<QString> m_text;
    QHash<int, QByteArray> m_stored; // values given as stored bytes, by column
    QBitArray m_changed;
    bool m_modified = false;
    QByteArray m_asRead;
};
