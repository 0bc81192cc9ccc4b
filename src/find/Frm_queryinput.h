#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

// The one-line input of the query commands. Closed only by its two buttons or its close
// box (which counts as 取消): Enter and Esc do nothing.
class TfrmQuery_Input : public QDialog
{
    Q_OBJECT
public:
    // Modal results, as the commands test them.
    enum Result { ResultOk = 1, ResultCancel = 2 };

    explicit TfrmQuery_Input(QWidget *parent = nullptr);

    QLabel *Label1 = nullptr;
    QLineEdit *txtData = nullptr;
    QLabel *Label2 = nullptr;
    QPushButton *Button1 = nullptr;
    QPushButton *Button2 = nullptr;

public slots:
    void Button1Click();
    void Button2Click();
    void reject() override;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
};
