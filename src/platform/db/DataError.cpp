/*
 * Builds the Chinese text a user reads for an engine failure: composeText joins the action with
 * the reason for its kind, then adds the engine's own words through bracketed. Errors made with
 * told() bring a finished sentence and skip this.
 */
#include "platform/db/DataError.h"

QString DataError::reason(Kind kind)
{
    // With no default label, a compiler that checks enum switches can report a kind added without
    // a text.
    switch (kind) {
    case Kind::Program: return QString();
    case Kind::Busy: return QStringLiteral("数据库文件正被另一个程序锁定，等候几秒后仍未释放");
    case Kind::Locked: return QStringLiteral("数据表正被本程序的另一项操作占用");
    case Kind::Full: return QStringLiteral("磁盘已满（或数据库文件已达到允许的大小）");
    case Kind::ReadOnly: return QStringLiteral("数据库文件是只读的，不能写入");
    case Kind::IoError: return QStringLiteral("读写数据库文件时发生输入/输出错误");
    case Kind::Corrupt: return QStringLiteral("数据库文件已损坏");
    case Kind::NotADatabase: return QStringLiteral("该文件不是数据库文件");
    case Kind::Constraint: return QStringLiteral("数据不符合数据库的约束条件");
    case Kind::Engine: return QStringLiteral("数据库引擎报告了错误");
    case Kind::RowLocked: return QStringLiteral("该单位正由其他用户修改");
    case Kind::Disconnected: return QStringLiteral("与数据库服务器的连接已断开");
    case Kind::Denied: return QStringLiteral("数据库服务器不允许当前用户这样做");
    case Kind::Conflict: return QStringLiteral("这条记录在读取之后已由其他用户修改或删除");
    case Kind::Cancelled: return QStringLiteral("这项操作已按用户的要求取消");
    case Kind::TimedOut: return QStringLiteral("数据库服务器没有在规定的时间内完成这项操作");
    }
    return QString();
}

QString DataError::bracketed(const QString &engineText)
{
    // Empty in, empty out: callers can append the result unchecked without showing an empty pair
    // of brackets.
    return engineText.isEmpty() ? QString() : QStringLiteral("（%1）").arg(engineText);
}

QString DataError::composeText(Kind kind, const QString &action, const QString &engineText)
{
    // Both values go in by one arg() call, so a "%2" inside the action stays as it is.
    QString text = QStringLiteral("%1失败：%2。").arg(action, reason(kind));
    // Tested here too, since the line break would otherwise be left dangling.
    if (!engineText.isEmpty())
        text += QLatin1Char('\n') + bracketed(engineText);
    return text;
}
