/*
 * Turns a finished import plan into a confirmation form, built entirely in the constructor. The
 * plan is only read and no reference to it is kept, so the form shows one fixed state. Labels tell
 * how the file was read, the grid shows the first rows with their fate, and the counts and
 * rejection list cover the rest. The answer leaves through the modal result alone: mrOk from the
 * import button, mrCancel from the other. Nothing is written to the database here.
 */
#include "files/Frm_csvimport.h"

#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>

namespace {

// The parent owns the label. Plain text format matters because file names and CSV headers are
// shown: text resembling HTML would otherwise be rendered as markup.
QLabel *label(QWidget *parent, const char *name, const QRect &where)
{
    auto *l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setGeometry(where);
    l->setWordWrap(true);
    l->setTextFormat(Qt::PlainText);
    return l;
}

} // namespace

// Only a rejected row adds its own reason; the other fates have fixed wording.
QString TfrmCsvImport::fateText(const CsvImport::PlannedRow &row)
{
    switch (row.fate) {
    case CsvImport::RowFate::Add:
        return QStringLiteral("新增");
    case CsvImport::RowFate::Present:
        return QStringLiteral("已有同名单位，不导入");
    case CsvImport::RowFate::Merged:
        return QStringLiteral("与前面同名的行合并");
    case CsvImport::RowFate::Rejected:
        return QStringLiteral("不能导入：") + row.reason;
    }
    return QString();
}

TfrmCsvImport::TfrmCsvImport(const QString &fileName, const CsvImport::Plan &plan, QWidget *parent)
    : FormDialog(parent)
{
    setObjectName(QStringLiteral("frmCsvImport"));
    setWindowTitle(QStringLiteral("从CSV导入单位"));
    SetFormFont(14);

    lblFile = label(this, "lblFile", QRect(12, 10, 736, 20));
    lblFile->setText(QStringLiteral("文件：") + QDir::toNativeSeparators(fileName));
    lblFormat = label(this, "lblFormat", QRect(12, 34, 736, 20));
    lblFormat->setText(QStringLiteral("编码：%1　　分隔符：%2")
                           .arg(CsvFormat::encodingName(plan.encoding), CsvFormat::separatorName(plan.separator)));

    QStringList pairs;
    for (int i = 0; i < plan.headers.size(); ++i) {
        // `columns` runs parallel to `headers`, so it needs an entry for each header; an empty one
        // means the header fills no column.
        const QString &column = plan.columns.at(i);
        if (column.isEmpty())
            continue;
        // A header that matches its column after trimming is shown once; otherwise both appear, so
        // "名称" filling 单位名称 reads "名称 → 单位名称".
        pairs << (plan.headers.at(i).trimmed() == column ? column : plan.headers.at(i).trimmed() + QStringLiteral(" → ") + column);
    }
    lblMapping = label(this, "lblMapping", QRect(12, 58, 736, 40));
    lblMapping->setText(QStringLiteral("导入的列：") + pairs.join(QStringLiteral("，")));
    lblIgnored = label(this, "lblIgnored", QRect(12, 100, 736, 20));
    lblIgnored->setText(plan.ignored.isEmpty() ? QStringLiteral("文件中的每一列都会导入。")
                                               : QStringLiteral("不导入的列（没有对应的栏目）：") + plan.ignored.join(QStringLiteral("，")));

    const QStringList used = plan.usedColumns();
    // Two leading columns hold the line number and the fate, so three used columns make a grid of
    // five. Each row's values must be in the order of `used`, since value c goes to grid column c
    // + 2.
    grdPreview = new QTableWidget(0, int(used.size()) + 2, this);
    grdPreview->setObjectName(QStringLiteral("grdPreview"));
    grdPreview->setGeometry(12, 126, 736, 250);
    grdPreview->setHorizontalHeaderLabels(QStringList{QStringLiteral("行号"), QStringLiteral("处理")} + used);
    grdPreview->verticalHeader()->hide();
    grdPreview->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdPreview->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Tab leaves the grid for the buttons instead of walking through its cells.
    grdPreview->setTabKeyNavigation(false);
    const int shown = int(qMin<qsizetype>(PreviewRows, plan.firstRows.size()));
    grdPreview->setRowCount(shown);
    for (int r = 0; r < shown; ++r) {
        const CsvImport::PlannedRow &row = plan.firstRows.at(r);
        grdPreview->setItem(r, 0, new QTableWidgetItem(QString::number(row.line)));
        grdPreview->setItem(r, 1, new QTableWidgetItem(fateText(row)));
        for (int c = 0; c < row.values.size(); ++c)
            grdPreview->setItem(r, c + 2, new QTableWidgetItem(row.values.at(c)));
    }
    grdPreview->setColumnWidth(0, 50);
    grdPreview->setColumnWidth(1, 150);

    const qint64 adding = plan.toAdd();
    const qint64 present = plan.count(CsvImport::RowFate::Present);
    const qint64 merged = plan.count(CsvImport::RowFate::Merged);
    const qint64 rejected = plan.count(CsvImport::RowFate::Rejected);
    lblCounts = label(this, "lblCounts", QRect(12, 384, 736, 40));
    // The numbers are filled in one after another, lowest placeholder first, so the order of the
    // calls must follow %1 to %5.
    lblCounts->setText(QStringLiteral("共 %1 行数据：将新增 %2 个单位；%3 行的单位已在数据库中，不再导入；"
                                      "%4 行与文件中前面同名的行合并；%5 行不能导入。")
                           .arg(plan.rowCount)
                           .arg(adding)
                           .arg(present)
                           .arg(merged)
                           .arg(rejected));

    memRejected = new QPlainTextEdit(this);
    memRejected->setObjectName(QStringLiteral("memRejected"));
    memRejected->setGeometry(12, 428, 736, 56);
    memRejected->setReadOnly(true);
    QStringList lines;
    // The reason is filled in last, so a percent sign in it is not taken for a placeholder.
    for (const CsvImport::PlannedRow &row : plan.rejected)
        lines << QStringLiteral("第 %1 行：%2").arg(row.line).arg(row.reason);
    // The list may hold fewer rows than were rejected: with 250 rejected and 200 listed, the last
    // line reports 50 more.
    if (rejected > plan.rejected.size())
        lines << QStringLiteral("……（另有 %1 行不能导入）").arg(rejected - plan.rejected.size());
    memRejected->setPlainText(lines.isEmpty() ? QStringLiteral("没有不能导入的行。") : lines.join(QLatin1Char('\n')));

    btnImport = new QPushButton(QStringLiteral("导入(&I)"), this);
    btnImport->setObjectName(QStringLiteral("btnImport"));
    btnImport->setGeometry(576, 494, 82, 26);
    // With no unit to add, only cancelling is left.
    btnImport->setEnabled(adding > 0);
    SetModalResult(btnImport, mrOk);
    btnCancel = new QPushButton(QStringLiteral("取消"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setGeometry(666, 494, 82, 26);
    SetModalResult(btnCancel, mrCancel);

    setTabOrder(grdPreview, memRejected);
    setTabOrder(memRejected, btnImport);
    setTabOrder(btnImport, btnCancel);
    // Positions are fixed: the widgets end at x = 748 and the buttons at y = 520, leaving margins
    // of 12 and 10.
    SetClientSize(760, 530);
}
