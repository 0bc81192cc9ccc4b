#pragma once

#include "platform/db/DataSource.h"
#include "platform/db/Dataset.h"

#include <QAbstractTableModel>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class DBGridModel;

// One column of a data grid: which field it shows and how.
class DBGridColumn
{
public:
    DBGridColumn(DBGridModel *model, const QString &field) : m_model(model), m_field(field) {}

    QString FieldName() const { return m_field; }
    QString Title() const { return m_title.isEmpty() ? m_field : m_title; }
    void SetTitle(const QString &title);
    // Alignment() means the default: left, vertically centred.
    Qt::Alignment TitleAlignment() const { return m_titleAlignment; }
    void SetTitleAlignment(Qt::Alignment a);
    Qt::Alignment Alignment() const { return m_alignment; }
    void SetAlignment(Qt::Alignment a);
    // Items offered by a drop-down editor; any other text may still be typed.
    QStringList PickList() const { return m_pickList; }
    void SetPickList(const QStringList &items) { m_pickList = items; }
    // The input method is switched off while a cell of this column is edited.
    bool ImeOff() const { return m_imeOff; }
    void SetImeOff(bool off) { m_imeOff = off; }

private:
    DBGridModel *m_model;
    QString m_field;
    QString m_title;
    Qt::Alignment m_titleAlignment;
    Qt::Alignment m_alignment;
    QStringList m_pickList;
    bool m_imeOff = false;
};

// A table model that reads a dataset's presented rows in place: nothing is copied, so a
// grid over thousands of rows costs no more than the rows on screen. The vertical header
// carries the row indicator (IndicatorRole).
class DBGridModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Indicator { NoIndicator = 0, CurrentRow, EditingRow, InsertingRow };
    static constexpr int IndicatorRole = Qt::UserRole + 1;

    explicit DBGridModel(QObject *parent = nullptr);
    ~DBGridModel() override;

    void setDataSource(DataSource *source);
    DataSource *dataSource() const { return m_source; }
    Dataset *dataset() const;

    DBGridColumn *addColumn(const QString &field);
    // Without columns of its own, the grid shows every field of the dataset.
    int definedColumns() const { return int(m_columns.size()); }
    DBGridColumn *column(int i) const;
    // The dataset's field behind a grid column, -1 if none.
    int fieldIndex(int column) const;

    void setReadOnly(bool on);
    bool readOnly() const { return m_readOnly; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    void columnChanged(DBGridColumn *column);
    // True while the view is told of rows inserted, removed or read anew: current-row news
    // of the view then stem from the model, not from the user.
    bool changingRows() const;

signals:
    // The dataset's current row changed (moved, or rows read anew).
    void currentRowChanged(int row);

private:
    void onReset();
    void onRowsInserted(int first, int last);
    void onRowsRemoved(int first, int last);
    void onRecordChanged();
    void onStateChanged();
    void onScrolled();
    int datasetRow(int row) const;
    void rowChanged(int row);
    void indicatorChanged();

    QPointer<DataSource> m_source;
    std::vector<std::unique_ptr<DBGridColumn>> m_columns;
    QStringList m_defaultFields; // the dataset's fields when no columns are defined
    int m_rows = 0;              // rows as the view knows them
    int m_indicatorRow = -1;
    bool m_readOnly = false;
    // While the view is told about rows the dataset has already inserted or removed, rows
    // at and after `m_shiftFrom` are `m_shift` rows further on in the dataset.
    int m_shiftFrom = -1;
    int m_shift = 0;
    int m_changing = 0;
};
