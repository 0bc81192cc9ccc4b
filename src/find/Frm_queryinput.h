#pragma once

#include "platform/widgets/FormDialog.h"

class QLabel;
class QLineEdit;
class QPushButton;

// The one-line input of the query commands. Closed only by its two buttons or its close
// box (which counts as 取消): Enter in the edit box and Esc do nothing.
class TfrmQuery_Input : public FormDialog
{
    Q_OBJECT
public:
    explicit TfrmQuery_Input(QWidget *parent = nullptr);

    QLabel *Label1 = nullptr;
    QLineEdit *txtData = nullptr;
    QLabel *Label2 = nullptr;
    QPushButton *Button1 = nullptr;
    QPushButton *Button2 = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
};
