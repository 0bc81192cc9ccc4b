#pragma once

#include "platform/widgets/DataAware.h"

#include <QLineEdit>

// A one-line edit bound to one column of a data source's current row:
// SetDataSource(DataSource *), SetDataField(const QString &).
class DBEdit : public DataAware<QLineEdit>
{
    Q_OBJECT
public:
    explicit DBEdit(QWidget *parent = nullptr);
};
