#pragma once
// The uninstall mode: stop the host, remove the desktop entry, the autostart entry,
// install.ini and the installation folder. The data root stays.

#include <QStringList>

#include "tools/updater/options.h"
#include "tools/updater/report.h"

namespace updater {

// The files removed besides the installation folder.
QStringList uninstallFiles();

int runUninstall(const Options& o, Reporter& reporter);

}  // namespace updater
