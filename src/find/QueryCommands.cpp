#include "find/QueryCommands.h"

namespace QueryCommands {
void queryByName(const std::function<void()> &) {}
void queryByContact(const std::function<void()> &) {}
void queryByProduct(const std::function<void()> &) {}
void showAll(const std::function<void()> &listView) { listView(); }
} // namespace QueryCommands
