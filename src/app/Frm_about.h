#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

// The About box: the program's name and version, and the support e-mail address as a link.
class TfrmAbout : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmAbout(QWidget *parent = nullptr);

    // The link a click on the address hands to the desktop.
    static QString mailLink();

    // Centred on its owner's frame when shown.
    void setVisible(bool visible) override;

    QLabel *Image1;
    QLabel *Label1;
    QLabel *Label2;
    QLabel *Label4;
    QLabel *Label5;
    QPushButton *Button1;

public slots:
    void Label5Click();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};
