#pragma once

#include <QDialog>

class QGroupBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTabWidget;
class QWidget;

// The settings dialog: the option lists 职务 and 单位性质 of the settings file. The lists live
// only in the two list boxes; 确认 writes both, 取消, Esc and the close box write nothing.
class Tfrm_Setup : public QDialog
{
    Q_OBJECT
public:
    explicit Tfrm_Setup(QWidget *owner = nullptr);

    QTabWidget *PageControl1 = nullptr;
    QWidget *TabSheet1 = nullptr;
    QGroupBox *GroupBox1 = nullptr;
    QGroupBox *GroupBox2 = nullptr;
    QListWidget *listZW = nullptr;
    QListWidget *listDWZZ = nullptr;
    QLineEdit *Edit1 = nullptr;
    QLineEdit *Edit2 = nullptr;
    QPushButton *Button1 = nullptr;
    QPushButton *Button2 = nullptr;
    QPushButton *Button6 = nullptr;
    QPushButton *Button7 = nullptr;
    QPushButton *Button8 = nullptr;
    QPushButton *Button9 = nullptr;
    QPushButton *Button12 = nullptr;
    QPushButton *Button13 = nullptr;
    QPushButton *Button10 = nullptr;
    QPushButton *Button11 = nullptr;

public slots:
    void FormCreate();
    void Button1Click();
    void Button2Click();
    void Button6Click();
    void Button7Click();
    void Button8Click();
    void Button9Click();
    void Button12Click();
    void Button13Click();
    // Saves both lists and closes with OK. When the file cannot be written (which it shows),
    // the dialog stays open with the user's lists, to try again or cancel.
    void Button10Click();

public:
    // Centred on its owner's frame when shown.
    void setVisible(bool visible) override;

private:
    struct Group
    {
        QGroupBox *box;
        QListWidget *list;
        QLineEdit *edit;
        QPushButton *add;
        QPushButton *up;
        QPushButton *down;
        QPushButton *remove;
    };
    Group makeGroup(QWidget *page, int x, const char *const names[7], const QString &title);
};
