#pragma once

#include "platform/widgets/FormDialog.h"

class QLabel;
class QPushButton;
class QTableWidget;

// 工具 > 自动备份…: the daily safety copies with what each holds, and restoring one of them
// through the same checks as 数据恢复.
class TfrmAutoBackup : public FormDialog
{
    Q_OBJECT
public:
    explicit TfrmAutoBackup(QWidget *parent = nullptr);

    QLabel *lblFolder;
    QTableWidget *lstCopies;
    QPushButton *btnRestore;
    QPushButton *btnClose;

public slots:
    void btnRestoreClick();
    // Reads the folder again.
    void LoadCopies();

protected:
    void showEvent(QShowEvent *event) override;

private:
    QString m_folder;
};
