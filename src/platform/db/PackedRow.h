#pragma once

// How a dataset keeps a row: its key and its values packed into one byte array, per column a
// varint (0 = NULL, else length + 1) followed by the bytes. A hundred thousand rows of a dozen
// short columns then cost little more than their text.

#include "platform/Varint.h"

#include <QByteArray>
#include <QtGlobal>

#include <utility>
#include <vector>

struct PackedRow
{
    qint64 key = 0;
    bool isNew = false;
    bool loaded = true;   // false: the values are in the file, not yet (or no longer) here
    bool partial = false; // only the read columns are here, the others NULL
    QByteArray cells;
};

// Text, bytes (-1: NULL) of each column, packed as a row keeps them.
QByteArray packCells(const std::vector<std::pair<const char *, int>> &values);
void appendCell(QByteArray &cells, const char *data, int len, bool isNull);

// One column's bytes, pointing into `cells` (valid while they are); NULL comes back empty.
// Inline: grids and filters call it for every value they read.
inline QByteArray packedCell(const QByteArray &cells, int column, bool *isNull)
{
    const char *p = cells.constData();
    for (int i = 0;; ++i) {
        const quint32 n = Varint::get(p);
        if (i == column) {
            if (isNull)
                *isNull = (n == 0);
            if (n == 0)
                return QByteArray();
            return QByteArray::fromRawData(p, int(n - 1));
        }
        if (n > 0)
            p += n - 1;
    }
}
