#pragma once

#include <QObject>
#include <QPointer>

class Dataset;

// Binds controls to a dataset: it passes on the dataset's news (rows read anew, row moved,
// values changed, state changed) and its request that controls store their values before
// a post. Controls connect to these signals; they never hold rows of their own.
class DataSource : public QObject
{
    Q_OBJECT
public:
    explicit DataSource(QObject *parent = nullptr) : QObject(parent) {}

    void SetDataSet(Dataset *ds);
    Dataset *DataSet() const;

signals:
    void dataSetChanged();
    void scrolled();
    void recordChanged();
    void stateChanged();
    void rowsInserted(int first, int last);
    void rowsRemoved(int first, int last);
    void updateDataRequested();
    void keyChanged();
    void activeChanged(bool active);

private:
    QPointer<Dataset> m_ds;
};
