#pragma once

#include <QString>

class FileDialog;

// The main window's file commands; each takes the dialog it sets up and shows. In team mode
// (the connection is on a server) backup and export write a snapshot of the server as a
// database file, import merges a file into the server and restore replaces the server's data.
namespace FileCommands {
void backup(FileDialog &SaveDlg);      // N2Click
void restore(FileDialog &OpenDlg);     // N3Click
void exportData(FileDialog &SaveDlg);  // N18Click
void importData(FileDialog &OpenDlg);  // N19Click

// The restore's own checks and copy, from a file already chosen; true when it was put in place.
// In team mode it replaces the server's data, keeping what was there beside `source`, and
// says where; the caller has asked first.
bool restoreFrom(const QString &source);
// What restore asks in team mode before anything is done.
QString serverRestoreQuestion();
// Where a restore keeps the file it replaced.
QString replacedFileName();

// Removes the unfinished copies that a restore cut off (a kill, a power cut) left in the data
// folder; those of a copy still running are left. At start and before each copy.
void removeLeftovers();
} // namespace FileCommands
