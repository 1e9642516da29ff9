#include "host/host_application.h"

#include <exception>
#include <string>

#include "engine/engine.h"
#include "host/native_log.h"

namespace host {

bool HostApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& e) {
    NativeLog("[SYS] uncaught exception in an event handler: %s", e.what());
    if (engine::dispatchUncaughtError(e.what())) return false;
    throw;  // nobody took it: it ends the process as before, still in flight
  } catch (...) {
    NativeLog("[SYS] uncaught exception in an event handler");
    if (engine::dispatchUncaughtError("unknown exception")) return false;
    throw;
  }
}

}  // namespace host
