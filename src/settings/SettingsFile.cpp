/*
 * Asks the IniFile object itself whether a write failed, so callers must pass the same object that
 * did the writing.
 */
#include "settings/SettingsFile.h"

#include "platform/ini/IniFile.h"
#include "platform/shell/Shell.h"

#include <QDir>

namespace SettingsFile {

bool reportWriteFailure(const IniFile &ini)
{
    if (!ini.WriteFailed())
        return true;
    showApplicationError(QStringLiteral("无法写入设置文件 %1：%2\n设置未能保存。")
                             .arg(QDir::toNativeSeparators(ini.FileName()), ini.ErrorString()));
    return false;
}

} // namespace SettingsFile
