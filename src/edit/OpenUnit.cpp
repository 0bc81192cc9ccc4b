#include "edit/OpenUnit.h"

void openUnitDetail(const QString &) {}
