#pragma once
// The program's icon (window icon and tray icon), drawn at the usual sizes.
#include <QIcon>

namespace host {
QIcon appIcon();
}
