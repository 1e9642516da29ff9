#pragma once
// Start at log-on for the current user: one entry that starts the host with the
// autostart flag. The Linux back-end keeps an XDG autostart entry.

#include <memory>
#include <string>

namespace host::platform {

class AutostartStore {
 public:
  virtual ~AutostartStore() = default;
  // True when the entry exists and is in effect.
  virtual bool isEnabled() const = 0;
  // Stores (or replaces) the entry for the executable `exePath` (UTF-8); false
  // when it could not be stored.
  virtual bool enable(const std::string& exePath) = 0;
  // Removes the entry; an entry that does not exist counts as removed.
  virtual bool disable() = 0;
};

// The store of this platform for the current user.
std::unique_ptr<AutostartStore> createAutostartStore();

}  // namespace host::platform
