#pragma once

#include <QString>

// Merges another database file of ours into the live one: every unit, visit and sale it has
// that the live database lacks is added, all in one transaction on ADOCn; nothing live is
// changed or deleted. In team mode the file is merged into the server by the same rule, in
// one transaction of the server's (ServerDatabase::merge, set-wise SQL rather than this walk).
//
// The rule, for both: the file's units are taken in ID order. A unit whose name is live
// (MatchRule::equal: Latin letters A-Z without case, everything else exactly, no wildcard;
// NULL as an empty name) is not written; its visits and sales go to the first live unit of
// that name. Any other unit is added, and later units of its name go to it. A visit is
// present when its unit has one of the same 日期 and 评定, a sale when it has one of the same
// 产品, compared exactly (rows added by this import count); a row that is not present is
// added, the file's first of several equal ones. One table of cases runs both forms.
namespace CustomerImport {

// The message of every failure the import itself catches.
inline QString errorText() { return QStringLiteral("导入过程中发生错误！"); }

void run(const QString &path);

} // namespace CustomerImport
