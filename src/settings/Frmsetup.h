#pragma once

#include <QDialog>

// The settings dialog: the option lists 职务 and 单位性质.
class Tfrm_Setup : public QDialog
{
    Q_OBJECT
public:
    explicit Tfrm_Setup(QWidget *owner = nullptr);
};
