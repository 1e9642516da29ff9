/*
 * Passes each line to the debug log and then to an optional observer kept in a mutex-guarded
 * static.
 */
#include "app/core/security/secret_log.h"

#include <mutex>

#include "app/core/foundation/debug_log.h"

namespace app::seclog {
namespace {
std::mutex& observerMutex() {
  static std::mutex m;
  return m;
}
std::function<void(const QString&)>& observerSlot() {
  static std::function<void(const QString&)> f;
  return f;
}
}  // namespace

void write(const QString& line) {
  app::dlog(line);
  // The lock is held during the call, so the observer must not call write or setObserver itself.
  std::lock_guard<std::mutex> lock(observerMutex());
  if (observerSlot()) observerSlot()(line);
}

void setObserver(std::function<void(const QString&)> observer) {
  std::lock_guard<std::mutex> lock(observerMutex());
  observerSlot() = std::move(observer);
}

}  // namespace app::seclog
