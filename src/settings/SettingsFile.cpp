/*
 * Turns a write failure held by an IniFile into an error shown to the user, and returns true when
 * nothing failed. The background variant goes through the same message but keeps a flag to show it
 * once.
 */
#include "settings/SettingsFile.h"

#include "platform/ini/IniFile.h"
#include "platform/shell/Shell.h"

#include <QDir>

namespace SettingsFile {

namespace {
bool g_backgroundFailureTold = false;
} // namespace

bool reportWriteFailure(const IniFile &ini)
{
    if (!ini.WriteFailed())
        return true;
    showApplicationError(QStringLiteral("无法写入设置文件 %1：%2\n设置未能保存。")
                             .arg(QDir::toNativeSeparators(ini.FileName()), ini.ErrorString()));
    return false;
}

bool reportBackgroundWriteFailure(const IniFile &ini)
{
    if (!ini.WriteFailed())
        return true;
    if (!g_backgroundFailureTold) {
        g_backgroundFailureTold = true;
        reportWriteFailure(ini);
    }
    // Repeats return false too: only the message is held back, not the result.
    return false;
}

void forgetToldForTesting()
{
    g_backgroundFailureTold = false;
}

} // namespace SettingsFile
