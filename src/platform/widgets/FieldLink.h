#pragma once

#include "platform/db/DataSource.h"
#include "platform/db/Dataset.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QWidget;

// The tie between one data-aware control and one column of a data source's dataset.
// The control reports what the user did; the link shows the current row's value, starts
// editing on the user's first change and stores the control's text into the row when the
// control loses the focus or the dataset asks before a post. A value set by the program
// (following the dataset) never counts as the user's change.
class FieldLink : public QObject
{
    Q_OBJECT
public:
    using TextGetter = std::function<QString()>;
    using TextSetter = std::function<void(const QString &)>;

    FieldLink(QWidget *control, TextGetter text, TextSetter setText);

    void setDataSource(DataSource *source);
    DataSource *dataSource() const { return m_source; }
    void setField(const QString &name);
    QString field() const { return m_field; }
    Dataset *dataset() const;
    // The dataset is open and has the column: the control may be edited.
    bool canEdit() const;

    // The control's text was changed by the user (typing, pasting, picking an item).
    void userChanged();
    // Stores the control's text into the row if the user changed it since the last store.
    void store();
    // The control lost the focus: store, unless the focus merely went to a popup or
    // another window; a refused value is shown and the focus returns to the control.
    void focusLost(int reason);
    bool modified() const { return m_modified; }
    // Shows the current row's value again, dropping an unstored change.
    void reload();

private:
    void onRecordChanged();
    void onStateChanged();
    void onRowMoved();
    void setControlText(const QString &text);

    QWidget *m_control;
    TextGetter m_text;
    TextSetter m_setText;
    QPointer<DataSource> m_source;
    QString m_field;
    bool m_modified = false;
    bool m_busy = false;  // our own store or edit start is running: ignore the echoes
    bool m_filling = false; // the program is setting the control's text
};
