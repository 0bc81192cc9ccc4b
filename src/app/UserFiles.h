#pragma once

#include <QString>

// An installed program (its folder not writable) keeps the user's database and settings file
// in the XDG folders. On its first start there this makes the folders and puts the packaged
// empty database in place. Returns what went wrong, naming the path; empty when all is well
// or when the program is not installed (nothing is done then).
QString prepareUserFiles();
