// Packing and reading a row's values (see PackedRow.h).
#include "platform/db/PackedRow.h"

#include "platform/Varint.h"

#include <cstring>

namespace {

inline void putVarint(QByteArray &out, quint32 v)
{
    char buf[Varint::maxBytes];
    out.append(buf, Varint::put(buf, v) - buf);
}

} // namespace

QByteArray packCells(const std::vector<std::pair<const char *, int>> &values)
{
    // Measured first, then written once into a row of exactly its size.
    qsizetype size = 0;
    for (const auto &[text, len] : values)
        size += Varint::size(len < 0 ? 0 : quint32(len) + 1) + qMax(len, 0);
    QByteArray cells(size, Qt::Uninitialized);
    char *out = cells.data();
    for (const auto &[text, len] : values) {
        out = Varint::put(out, len < 0 ? 0 : quint32(len) + 1);
        if (len > 0) {
            std::memcpy(out, text, size_t(len));
            out += len;
        }
    }
    return cells;
}

void appendCell(QByteArray &cells, const char *data, int len, bool isNull)
{
    if (isNull) {
        putVarint(cells, 0);
        return;
    }
    putVarint(cells, quint32(len) + 1);
    cells.append(data, len);
}
