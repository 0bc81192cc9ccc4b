#pragma once

#include <QString>

class DatabaseInspector;

// Checks that a file from elsewhere is a database of this program before it is used.
// Each returns an empty text when the file passes, else the reason it does not.
namespace DataFileCheck {

// For a restore, which puts the file in place of ours: a database in rollback-journal mode,
// built exactly as ours is (the three tables with our columns in our order, our declared
// types, our keys and links, ordinary tables, no constraints of its own, no triggers and no
// views; indexes may differ as long as they only speed things up), and every page sound.
QString forRestore(const QString &path);

// For an import, which only reads the file by column name and position: quick_check passes,
// and the three tables are tables with our columns in our order and our declared types.
QString forImport(DatabaseInspector &file);

} // namespace DataFileCheck
