#pragma once

#include "platform/widgets/DataAware.h"

#include <QPlainTextEdit>

// A multi-line text bound to one column (remarks, visit summaries). Tab moves on to the
// next control; Enter starts a new line.
class DBMemo : public DataAware<QPlainTextEdit>
{
    Q_OBJECT
public:
    explicit DBMemo(QWidget *parent = nullptr);
};
