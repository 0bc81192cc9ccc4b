#pragma once

class FileDialog;

// The main window's file commands; each takes the dialog it sets up and shows.
namespace FileCommands {
void backup(FileDialog &SaveDlg);      // N2Click
void restore(FileDialog &OpenDlg);     // N3Click
void exportData(FileDialog &SaveDlg);  // N18Click
void importData(FileDialog &OpenDlg);  // N19Click
} // namespace FileCommands
