#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

class Dataset;

// Finds the first unit of a name among the rows a dataset presents, without scanning them:
// names compare as the unit name filter compares them (MatchRule::equal), on the bytes the
// file stores, so the row found is the one a filter `单位名称 = 'name'` would stand on first.
// Names stored in another encoding are told apart by their bytes, not all taken for the same
// undecodable text.
class UnitNameIndex
{
public:
    // Reads every presented row of `ds` once; `column` is the 0-based name column.
    void build(Dataset &ds, int column);
    // The first presented row of that stored name, or -1.
    int find(const QByteArray &stored) const;
    // A row added at `row`; an earlier row of the same name stays the first.
    void add(const QByteArray &stored, int row);

    // The form names are compared in.
    static QByteArray key(const QString &name);
    static QByteArray key(const QByteArray &stored);

private:
    QHash<QByteArray, int> m_first;
};
