/*
 * Selects the program names for the target system at compile time and returns one shared table,
 * built on first use.
 */
#include "common/platform.h"

namespace vorlenta::platform {

const Constants& current() {
#if defined(_WIN32)
  static const Constants c{"windows", "vorlenta.exe", "vorlenta-updater.exe", "--uninstall"};
#else
  static const Constants c{"linux", "vorlenta", "vorlenta-updater", "--uninstall"};
#endif
  return c;
}

}  // namespace vorlenta::platform
