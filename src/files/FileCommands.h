#pragma once

class FileDialog;

// The main window's file commands; each takes the dialog it sets up and shows.
namespace FileCommands {
void backup(FileDialog &SaveDlg);      // N2Click
void restore(FileDialog &OpenDlg);     // N3Click
void exportData(FileDialog &SaveDlg);  // N18Click
void importData(FileDialog &OpenDlg);  // N19Click

// Removes the unfinished copies that a restore cut off (a kill, a power cut) left in the data
// folder; those of a copy still running are left. At start and before each copy.
void removeLeftovers();
} // namespace FileCommands
