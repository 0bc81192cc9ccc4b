#pragma once

#include "platform/widgets/DataAware.h"

#include <QComboBox>

// An editable combo box bound to one column: its items are suggestions, any text may be
// typed. Picking an item counts as the user's change like typing does.
class DBComboBox : public DataAware<QComboBox>
{
    Q_OBJECT
public:
    explicit DBComboBox(QWidget *parent = nullptr);
};
