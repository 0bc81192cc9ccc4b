#include "platform/widgets/DBComboBox.h"

#include <QAbstractItemModel>
#include <QLineEdit>

DBComboBox::DBComboBox(QWidget *parent)
    : DataAware(
          parent, [this]() { return currentText(); }, [this](const QString &t) {
              setCurrentIndex(findText(t)); // the list goes on from the shown value
              setEditText(t);
          })
{
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    // What is typed is what is stored: no completion that adds to free text.
    setCompleter(nullptr);
    connect(lineEdit(), &QLineEdit::textEdited, link(), &FieldLink::userChanged);
    connect(this, &QComboBox::activated, link(), [this]() { link()->userChanged(); });
    // Filling the list makes the first item current: the field's value is shown again.
    connect(model(), &QAbstractItemModel::rowsInserted, link(), [this]() {
        if (!FieldModified())
            link()->reload();
    });
}
