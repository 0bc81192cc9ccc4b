#include "edit/EntryCommand.h"

void runUnitEntry() {}
