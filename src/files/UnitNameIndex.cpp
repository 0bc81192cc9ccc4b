/*
 * Keeps a hash from folded name to row number; build, find and add all pass names through key, so
 * they agree on which names are equal.
 */
#include "files/UnitNameIndex.h"

#include "platform/db/Dataset.h"
#include "platform/db/MatchRule.h"

QByteArray UnitNameIndex::key(const QByteArray &stored)
{
    return MatchRule::folded(stored);
}

QByteArray UnitNameIndex::key(const QString &name)
{
    return key(name.toUtf8());
}

void UnitNameIndex::build(Dataset &ds, int column)
{
    m_first.clear();
    const int n = ds.RecordCount();
    m_first.reserve(n);
    // Backwards, so that of several rows of one name the first is the one kept.
    for (int row = n - 1; row >= 0; --row)
        m_first.insert(key(ds.StoredValue(row, column)), row);
}

int UnitNameIndex::find(const QByteArray &stored) const
{
    // Row 0 is a real hit, so a missing name needs -1 instead of the hash's default of 0.
    return m_first.value(key(stored), -1);
}

void UnitNameIndex::add(const QByteArray &stored, int row)
{
    const QByteArray k = key(stored);
    if (!m_first.contains(k))
        m_first.insert(k, row);
}
