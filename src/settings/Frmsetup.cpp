#include "settings/Frmsetup.h"

Tfrm_Setup::Tfrm_Setup(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("frm_Setup"));
    setWindowTitle(QStringLiteral("系统设置"));
}
