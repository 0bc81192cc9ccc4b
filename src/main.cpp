/*
 * Passes the command line on and returns the result as exit code.
 */
#include "app/Startup.h"

int main(int argc, char **argv)
{
    return runOrvane(argc, argv);
}
