#pragma once

#include <QtGlobal>

// Unsigned integers in 7-bit groups, low group first, the high bit marking "more follows":
// small numbers (lengths, indexes) take one byte.
namespace Varint {

constexpr int maxBytes = 5;

// Writes `v` at `out` and returns the end of what was written.
inline char *put(char *out, quint32 v)
{
    while (v >= 0x80) {
        *out++ = char((v & 0x7f) | 0x80);
        v >>= 7;
    }
    *out++ = char(v);
    return out;
}

// How many bytes put() writes for `v`.
inline int size(quint32 v)
{
    int n = 1;
    while (v >= 0x80) {
        v >>= 7;
        ++n;
    }
    return n;
}

// Reads one value at `p` and moves `p` past it.
inline quint32 get(const char *&p)
{
    quint32 v = 0;
    int shift = 0;
    while (true) {
        const auto b = quint8(*p++);
        v |= quint32(b & 0x7f) << shift;
        if (!(b & 0x80))
            return v;
        shift += 7;
    }
}

} // namespace Varint
