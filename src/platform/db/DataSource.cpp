/*
 * Relays one dataset's signals to the controls by connecting signal to signal, so arguments pass
 * through unchanged.
 */
#include "platform/db/DataSource.h"

#include "platform/db/Dataset.h"

Dataset *DataSource::DataSet() const
{
    return m_ds.data();
}

void DataSource::SetDataSet(Dataset *ds)
{
    // Without this, setting the same dataset twice would deliver each signal twice, and a replaced
    // one would still be heard.
    if (m_ds)
        disconnect(m_ds, nullptr, this, nullptr);
    m_ds = ds;
    // Null just detaches; no signal is emitted here.
    if (!ds)
        return;
    connect(ds, &Dataset::dataSetChanged, this, &DataSource::dataSetChanged);
    connect(ds, &Dataset::scrolled, this, &DataSource::scrolled);
    connect(ds, &Dataset::recordChanged, this, &DataSource::recordChanged);
    connect(ds, &Dataset::stateChanged, this, &DataSource::stateChanged);
    connect(ds, &Dataset::rowsInserted, this, &DataSource::rowsInserted);
    connect(ds, &Dataset::rowsRemoved, this, &DataSource::rowsRemoved);
    connect(ds, &Dataset::updateDataRequested, this, &DataSource::updateDataRequested);
    connect(ds, &Dataset::keyChanged, this, &DataSource::keyChanged);
    connect(ds, &Dataset::activeChanged, this, &DataSource::activeChanged);
}
