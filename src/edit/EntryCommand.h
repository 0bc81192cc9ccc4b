#pragma once

// The unit entry command (N7Click): the entry dialog inside one transaction.
void runUnitEntry();
