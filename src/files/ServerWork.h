#pragma once

#include "files/ServerDatabase.h"

#include <QString>

class LongWork;

// The file commands' work on the team's server, as the user follows it.
namespace ServerWork {

// Thrown out of the work when the user chose 取消; the server keeps nothing of it.
struct Cancelled
{
};

// Tells `work` what ServerDatabase is doing ("<stem>：单位信息 1000 / 5000 行……", or
// "<stem>：<step>……" for a step without rows to count); throws
// Cancelled once the user has chosen 取消.
ServerDatabase::Progress progressOf(LongWork &work, const QString &stem);

// The program's datasets read the server again after a command; `failure`, when there is one,
// is told afterwards, also when reading fails.
void readAgain(const QString &failure = QString());

} // namespace ServerWork
