#pragma once

#include "common/TestEnv.h"
#include "platform/db/Dataset.h"

#include <QStringList>

// The names of the units a dataset presents, in its order.
inline QStringList namesOf(Dataset *t)
{
    QStringList out;
    const int col = t->FieldIndex(QStringLiteral("单位名称"));
    for (int i = 0; i < t->RecordCount(); ++i)
        out << t->DisplayValue(i, col);
    return out;
}

// The names of the units the file (or the server) holds, in key order.
inline QStringList namesInFile(SqlFile &f)
{
    QStringList out;
    for (const QStringList &row : f.rows(QStringLiteral("SELECT 单位名称 FROM 单位信息 ORDER BY ID")))
        out << row.value(0);
    return out;
}
