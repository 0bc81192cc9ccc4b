#pragma once

#include "platform/widgets/DBGridModel.h"

#include <QList>
#include <QPointer>
#include <QStringList>
#include <QTableView>
#include <QTimer>

class DataSource;
class Dataset;

// A data grid over a data source's dataset: title row, row indicator, column and row lines,
// resizable columns, cells edited in place. The current row is the dataset's current row.
//
// Keys: Tab and Shift+Tab go from cell to cell and on to the next (previous) row; Tab on
// the last cell of the last row, and Down on the last row, append a new row unless the
// current row is a new one with nothing typed in it; Ctrl+Tab and Ctrl+Shift+Tab leave the
// grid for the next (previous) control, as in Qt's own item views; Ctrl+Delete deletes the
// current row after asking. A new row with nothing typed in it is dropped when the focus goes
// to another control of the window. No new row is started for a detail whose master has no
// row to link it to.
//
// With whole rows selected, the current row is always highlighted: keys move the highlight
// with the current row (Shift extends it), and so does the row a deletion leaves current.
class DBGrid : public QTableView
{
    Q_OBJECT
public:
    explicit DBGrid(QWidget *parent = nullptr);
    ~DBGrid() override;

    void SetDataSource(DataSource *source);
    DataSource *GetDataSource() const;
    Dataset *DataSet() const;

    // width -1: the default width. Alignment() means left, vertically centred.
    DBGridColumn *AddColumn(const QString &field, const QString &title = QString(), int width = -1,
                            Qt::Alignment titleAlignment = Qt::Alignment(),
                            Qt::Alignment cellAlignment = Qt::Alignment(),
                            const QStringList &pickList = QStringList());
    DBGridColumn *Column(int i) const;
    int ColumnCount() const;
    int ColumnWidth(int i) const;
    void SetColumnWidth(int i, int width);
    int DefaultColumnWidth() const;
    // The column width at which a cell shows `text` whole, in the grid's font.
    int WidthToShow(const QString &text) const;

    // Read-only: nothing is edited, inserted or deleted through the grid.
    void SetReadOnly(bool on);
    bool ReadOnly() const;
    // Whole rows are selected and highlighted.
    void SetRowSelect(bool on);
    // The widest a column may be made, by dragging, by a double-click on its separator or
    // from a stored width.
    static constexpr int MaxColumnWidth = 1000;
    // Several rows may be highlighted (with Ctrl and Shift); commands still act on the current row.
    void SetMultiSelect(bool on);
    // The highlighted rows, ascending.
    QList<int> SelectedRows() const;

    DBGridModel *GridModel() const { return m_model; }

signals:
    // A double-click anywhere on the grid.
    void DblClick();
    // The focus came into the grid from another control of the window.
    void Enter();
    // The focus left the grid for another control of the window.
    void Exit();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    bool edit(const QModelIndex &index, EditTrigger trigger, QEvent *event) override;
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void selectionChanged(const QItemSelection &selected, const QItemSelection &deselected) override;
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex &index,
                                                         const QEvent *event = nullptr) const override;
    void changeEvent(QEvent *event) override;

private:
    void onFocusChanged(QWidget *old, QWidget *now);
    void followDataset(int row);
    void clickEdit();
    void commitEditor();
    void deleteCurrentRow();
    bool appendAtEnd();
    void highlightCurrentRow();
    // Ctrl+Tab: on to the next (previous) control of the window.
    void leave(bool forward);
    bool untouchedNewRow() const;
    bool inside(QWidget *w) const;

    DBGridModel *m_model;
    bool m_following = false;       // the view is being moved to the dataset's row
    QTimer *m_clickEdit = new QTimer(this); // a click on the selected cell, waiting for a double-click
    bool m_pressedSelected = false;          // the press was on the selected cell
};
