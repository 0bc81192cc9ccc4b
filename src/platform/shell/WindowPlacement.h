#pragma once

class QWidget;

// Places a dialog about to be shown so that its frame is centred on the frame of the window
// that owns it (its parent's window; for a dialog without a parent, the main window), inside
// that window's screen. Qt's own placement
// assumes a frame of 10 x 40 pixels wherever a window reports none, which puts every dialog
// 10 px left of and 40 px above the centre. Without a visible owner nothing is done, and Qt
// centres the dialog on the screen.
void centreOverOwner(QWidget *dialog);

// The program's main window while it is shown, else nullptr.
QWidget *visibleMainWindow();
