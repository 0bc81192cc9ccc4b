#pragma once

#include <QString>

class Connection;

// Checks that a file from elsewhere is a database of this program before it is used.
// Each returns an empty text when the file passes, else the reason it does not.
namespace DataFileCheck {

// Visits and sales that belong to none of the file's units: a refusal, or left behind.
enum class Details { MustBelong, MayBeLeftBehind };

// For a restore, which puts the file in place of ours: a database in rollback-journal mode,
// built exactly as ours is (the three tables with our columns in our order, our declared
// types, our keys and links, ordinary tables, no constraints of its own, no triggers and no
// views; indexes may differ as long as they only speed things up; the engine's own key
// counters), every page sound, and room for new IDs (DataFileUse); with MustBelong, every
// visit and sale belongs to a unit of the file.
QString forRestore(const QString &path, Details details = Details::MustBelong);

// The check every start makes of the live file before its daily copy: the file opened as the
// live file is opened (after the engine has rolled back whatever a crash left in a hot
// journal), and quick_check.
QString asLiveFile(const QString &path);

// For the file a restore is about to put in place of the live one (a copy of ours): both of
// the above, so that nothing restored fails the next start's check.
QString forRestoreInPlace(const QString &path);

// For an import, which only reads the file by column name and position: quick_check passes,
// and the three tables are tables with our columns in our order and our declared types.
QString forImport(Connection &file);

} // namespace DataFileCheck
