/*
 * Keeps a control's text and one field of the current row in step. Signals of the data source lead
 * to reload(), which puts the row's value into the control; userChanged() starts editing in the
 * dataset and sets m_modified, and store() writes the text back and clears it. While the link
 * itself fills the control or works on the dataset, m_filling and m_busy silence the reactions to
 * its own doing.
 */
#include "platform/widgets/FieldLink.h"

#include "platform/db/DataError.h"
#include "platform/db/DataSource.h"
#include "platform/db/Dataset.h"
#include "platform/widgets/DataErrorDisplay.h"

#include <QScopedValueRollback>
#include <QWidget>

namespace {

bool editing(const Dataset *ds)
{
    return ds && (ds->State() == DataSetState::Edit || ds->State() == DataSetState::Insert);
}

} // namespace

// The control is also the QObject parent, so Qt deletes the link together with it.
FieldLink::FieldLink(QWidget *control, TextGetter text, TextSetter setText)
    : QObject(control), m_control(control), m_text(std::move(text)), m_setText(std::move(setText))
{
}

Dataset *FieldLink::dataset() const
{
    return m_source ? m_source->DataSet() : nullptr;
}

bool FieldLink::canEdit() const
{
    Dataset *ds = dataset();
    return ds && ds->Active() && !m_field.isEmpty() && ds->FieldIndex(m_field) >= 0;
}

void FieldLink::setDataSource(DataSource *source)
{
    // Setting the same source again must not reload, which would drop unstored typing.
    if (m_source == source)
        return;
    if (m_source)
        disconnect(m_source, nullptr, this, nullptr);
    m_source = source;
    if (source) {
        connect(source, &DataSource::dataSetChanged, this, &FieldLink::onRowMoved);
        connect(source, &DataSource::activeChanged, this, &FieldLink::onRowMoved);
        connect(source, &DataSource::scrolled, this, &FieldLink::onRowMoved);
        connect(source, &DataSource::recordChanged, this, &FieldLink::onRecordChanged);
        connect(source, &DataSource::stateChanged, this, &FieldLink::onStateChanged);
        connect(source, &DataSource::updateDataRequested, this, &FieldLink::store);
    }
    reload();
}

void FieldLink::setField(const QString &name)
{
    m_field = name;
    reload();
}

void FieldLink::setControlText(const QString &text)
{
    const QScopedValueRollback filling(m_filling, true);
    m_setText(text);
}

void FieldLink::reload()
{
    m_modified = false;
    QString text;
    if (canEdit()) {
        Dataset *ds = dataset();
        text = ds->DisplayValue(ds->RecNo(), ds->FieldIndex(m_field));
    }
    setControlText(text);
}

void FieldLink::userChanged()
{
    if (m_filling || m_busy)
        return;
    // Nothing to edit (or a detail row that could link to nothing): the keystroke does not
    // stay, as in a read-only control.
    if (!canEdit() || (!m_modified && !editing(dataset()) && dataset()->RecordCount() == 0 && !dataset()->CanAppend())) {
        reload();
        return;
    }
    if (m_modified)
        return;
    Dataset *ds = dataset();
    // Another control may already have started editing this row; then marking the change is
    // enough.
    if (!editing(ds)) {
        const QString typed = m_text();
        try {
            const QScopedValueRollback busy(m_busy, true);
            ds->BeginUserEdit(); // may append a row: that row's news must not wipe the typing
        } catch (const DataError &e) {
            // Takes the refused typing out before the message appears.
            reload();
            showDataError(e);
            return;
        }
        if (m_text() != typed)
            setControlText(typed);
    }
    m_modified = true;
}

void FieldLink::store()
{
    if (!m_modified || m_busy)
        return;
    if (!canEdit()) {
        m_modified = false;
        return;
    }
    {
        // Without m_busy, news of this store could reload the control midway. If SetAsString()
        // throws, m_modified stays set and the text remains pending.
        const QScopedValueRollback busy(m_busy, true);
        dataset()->FieldByName(m_field).SetAsString(m_text());
    }
    m_modified = false;
}

void FieldLink::focusLost(int reason)
{
    // Opening a popup or switching windows does not leave the control.
    if (reason == Qt::PopupFocusReason || reason == Qt::ActiveWindowFocusReason)
        return;
    try {
        store();
    } catch (const DataError &e) {
        // The focus goes back before the message is shown. The change is still pending, so leaving
        // the control again repeats the attempt.
        m_control->setFocus(Qt::OtherFocusReason);
        showDataError(e);
    }
}

// Unlike the two handlers below, this drops an unstored change even while the dataset is editing,
// because the text belonged to the previous row.
void FieldLink::onRowMoved()
{
    if (m_busy)
        return;
    reload();
}

void FieldLink::onRecordChanged()
{
    if (m_busy)
        return;
    // Another control stored its value: an unstored change of ours stays until we store it.
    if (m_modified && editing(dataset()))
        return;
    reload();
}

void FieldLink::onStateChanged()
{
    if (m_busy)
        return;
    if (m_modified && editing(dataset()))
        return;
    reload(); // posted or cancelled: show the row as it now is
}
