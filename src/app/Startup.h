#pragma once

// Starts the program: application object, long-lived objects in order, message loop.
// Always returns 0, also after an error that escaped start-up or the loop.
int runOrvane(int argc, char **argv);
