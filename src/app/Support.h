#pragma once

#include <QString>

// Where users get help: shown in the About box and handed to the desktop as links.
namespace Support {

inline QString email() { return QStringLiteral("support@orvane.example"); }
inline QString webPage() { return QStringLiteral("https://www.orvane.example/support"); }

} // namespace Support
