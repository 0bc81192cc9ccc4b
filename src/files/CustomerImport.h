#pragma once

#include <QString>

// Merges another database file of ours into the live one: every unit, visit and sale it has
// that the live database lacks is added, all in one transaction on ADOCn; nothing live is
// changed or deleted. In team mode the file is merged into the server by the same rules, in
// one transaction of the server's (ServerDatabase::merge).
namespace CustomerImport {

// The message of every failure the import itself catches.
inline QString errorText() { return QStringLiteral("导入过程中发生错误！"); }

void run(const QString &path);

} // namespace CustomerImport
