#pragma once

#include "common/TestEnv.h"

#include <QList>
#include <QStringList>

// Files of many pages, so that a copy of one takes many small steps, and what such a file holds.
namespace ManyUnits {

inline void fill(SqlFile &db, int units)
{
    db.exec(QStringLiteral("BEGIN"));
    for (int i = 0; i < units; ++i)
        db.addUnit(QStringLiteral("一个名字相当长的单位，为了让文件有好几页%1").arg(i));
    db.exec(QStringLiteral("COMMIT"));
}

inline QList<QStringList> unitsIn(const QString &path)
{
    SqlFile f(path);
    return f.rows(QStringLiteral("SELECT ID, 单位名称 FROM 单位信息 ORDER BY ID"));
}

} // namespace ManyUnits
