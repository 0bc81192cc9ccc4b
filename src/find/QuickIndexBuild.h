#pragma once

#include "find/QuickShards.h"

#include <QString>

#include <atomic>

// Builds quick find's side index of the data file `source` from nothing: the units are split
// by key into shards (QuickShards::shardUnits a shard, at most maxShards), each read, folded
// and indexed on a thread of its own into "<its file>-new", flushed to the disk. Returns the
// layout (the files are still the "-new" ones; the caller puts them in place). Throws
// DataError, also when `cancel` was set, or when less than `roomKept` bytes would be left on
// the disk beside the index (the user's saves and the day's copy need that room more).
QuickShards buildQuickIndex(const QString &source, const QString &side, const std::atomic<bool> &cancel,
                            std::atomic<int> &percent, qint64 roomKept);
