#pragma once

#include <QDialog>

class QPushButton;

// A modal dialog in the manner of the program's forms: fixed border and client size,
// results 1 (确认) and 2 (取消, the close box). Enter and Esc alone close nothing: no button
// is the window's default or cancel button (Enter on a focused button still presses it).
class FormDialog : public QDialog
{
    Q_OBJECT
public:
    static constexpr int mrOk = 1;
    static constexpr int mrCancel = 2;

    explicit FormDialog(QWidget *parent = nullptr);

    // Fixed client area, in pixels.
    void SetClientSize(int width, int height);
    // 宋体 at the given pixel height for the dialog and everything in it.
    void SetFormFont(int pixelSize);
    // Clicking the button first takes the focus to it, so that the control being left
    // stores its value; the dialog then closes with `result` unless that control kept the
    // focus (its value was refused).
    void SetModalResult(QPushButton *button, int result);

    void setVisible(bool visible) override;

public slots:
    // The close box: result 2.
    void reject() override;

protected:
    void keyPressEvent(QKeyEvent *event) override;
};
