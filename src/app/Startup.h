#pragma once

class Application;

// Start-up, step by step (tests run the steps on their own application object):
// the title, fonts and icon of the application object,
void initialiseApplication(Application &app);
// then frmMain, DataMod (a database that cannot be opened is reported and the program runs
// on without data), frmReport, QRkhlist, QRkhnews1 and QRkhnews, all owned by `app`,
void createLongLivedObjects(Application &app);
// then the main window, maximised; showing it creates the map window. Once it is up, the
// day's safety copy begins (DailyCopy), beside whatever the user does.
void showMainWindow();

// Loads the dialogs' face ahead of the first dialog (showMainWindow schedules it).
void warmUpDialogFace();

// The whole program: the steps above, the message loop, and the owned objects destroyed,
// the last created first. Always returns 0, also after an error that escaped start-up or
// the loop (it is shown first).
int runOrvane(int argc, char **argv);
