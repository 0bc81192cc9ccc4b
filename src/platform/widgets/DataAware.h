#pragma once

#include "platform/widgets/FieldLink.h"

#include <QFocusEvent>
#include <QString>

class DataSource;

// What every single-column data-aware control has: its data source and field, and storing
// its value when it loses the focus. `Control` is the Qt widget it is built on.
template<typename Control>
class DataAware : public Control
{
public:
    DataAware(QWidget *parent, FieldLink::TextGetter text, FieldLink::TextSetter setText)
        : Control(parent), m_link(new FieldLink(this, std::move(text), std::move(setText)))
    {
    }

    void SetDataSource(DataSource *source) { m_link->setDataSource(source); }
    DataSource *GetDataSource() const { return m_link->dataSource(); }
    void SetDataField(const QString &field) { m_link->setField(field); }
    QString DataField() const { return m_link->field(); }

    // The user changed the value and it has not been stored into the row yet.
    bool FieldModified() const { return m_link->modified(); }
    // Stores a pending change into the row now.
    void UpdateRecord() { m_link->store(); }

protected:
    void focusOutEvent(QFocusEvent *event) override
    {
        Control::focusOutEvent(event);
        m_link->focusLost(event->reason());
    }

    FieldLink *link() const { return m_link; }

private:
    FieldLink *m_link;
};
