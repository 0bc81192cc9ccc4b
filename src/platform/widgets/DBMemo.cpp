/*
 * Binds a plain-text editor to a field link through two lambdas that read and fill its text.
 */
#include "platform/widgets/DBMemo.h"

DBMemo::DBMemo(QWidget *parent)
    : DataAware(
          parent, [this]() { return toPlainText(); }, [this](const QString &t) { setPlainText(t); })
{
    setTabChangesFocus(true);
    // textChanged also fires when the link fills the editor; userChanged ignores those echoes.
    connect(this, &QPlainTextEdit::textChanged, link(), &FieldLink::userChanged);
}
