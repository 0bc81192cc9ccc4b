#pragma once

#include <functional>

// The query commands. `listView` is the main window's list view command, run before the
// filter is set.
namespace QueryCommands {
void queryByName(const std::function<void()> &listView);    // N9Click
void queryByContact(const std::function<void()> &listView); // N10Click
void queryByProduct(const std::function<void()> &listView); // N11Click
void showAll(const std::function<void()> &listView);        // N16Click
} // namespace QueryCommands
