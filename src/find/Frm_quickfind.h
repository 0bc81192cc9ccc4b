#pragma once

#include "find/QuickFind.h"

#include <QHash>
#include "platform/widgets/FormDialog.h"

#include <functional>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;

// 工具 > 快速查找: finds units as the user types, in any of their searched fields, and opens
// the chosen one or puts all that matched into the unit list.
class TfrmQuickFind : public FormDialog
{
    Q_OBJECT
public:
    // `listView` is the main window's list view command, run before the list shows the result.
    TfrmQuickFind(QWidget *parent, std::function<void()> listView);

    // At most this many matches are listed; a line says how many more there are.
    static constexpr int shownMatches = 200;
    // Item data of the 匹配字段 column: the marked part of its text.
    static constexpr int MarkStartRole = Qt::UserRole + 1;
    static constexpr int MarkLengthRole = Qt::UserRole + 2;
    // Item data of every row: the unit's key.
    static constexpr int KeyRole = Qt::UserRole;

    QLineEdit *edtFind;
    QTreeWidget *lstResult;
    QLabel *lblCount;
    // What the side index is doing while it is prepared.
    QLabel *lblIndex;
    QPushButton *btnToList;
    QPushButton *btnClose;

    const QuickFindSearch &search() const { return m_search; }
    // Runs the rest of the current search at once (tests, benchmarks).
    void finishSearch();

public slots:
    // Searches again for the text in the field.
    void edtFindChange();
    // Opens the chosen unit in the unit detail dialog.
    void OpenChosen();
    // 显示到列表: every match in the unit list.
    void btnToListClick();

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void runSlice();
    void showHits();
    void showIndexState();
    // The values of a unit as listed, read when it is first listed.
    const QStringList &unitValues(qint64 key);
    void readUnitValues(const std::vector<qint64> &keys);

    std::function<void()> m_listView;
    QuickFindSearch m_search;
    int m_generation = 0; // a key typed meanwhile makes a waiting slice void
    QHash<qint64, QStringList> m_values;
    std::vector<qint64> m_shownKeys;
    bool m_listStale = true; // a new search: the list is made again whatever it finds
};
