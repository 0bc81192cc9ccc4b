#pragma once

#include "platform/widgets/MdiChild.h"
#include <QStringList>

class DBGrid;
class QShowEvent;

// The unit list child window: Tab1 in a read-only grid whose column widths are kept in the
// settings file. Enter on the grid opens the current unit as a double-click does.
class TfrmUnitList : public MdiChild
{
    Q_OBJECT
public:
    explicit TfrmUnitList(QWidget *parent = nullptr);
    ~TfrmUnitList() override;

    // The grid's columns: UnitFields::listed(), left to right.
    static constexpr int ColumnCount = 9;

    DBGrid *DBGrid1 = nullptr;

public slots:
    void FormShow();
    void FormDestroy();
    void DBGrid1DblClick();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The columns without a design width: wide enough for their usual content.
    void setDefaultWidths();

    bool m_shown = false;
};

extern TfrmUnitList *frmUnitList;
