/*
 * Reports only the user's edits as changes, since setText emits no textEdited.
 */
#include "platform/widgets/DBEdit.h"

DBEdit::DBEdit(QWidget *parent)
    : DataAware(
          parent, [this]() { return text(); }, [this](const QString &t) { setText(t); })
{
    connect(this, &QLineEdit::textEdited, link(), &FieldLink::userChanged);
}
