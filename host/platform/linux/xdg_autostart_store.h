#pragma once
// The autostart entry as an XDG autostart file: "vorlenta.desktop" in
// $XDG_CONFIG_HOME/autostart (~/.config/autostart when unset), which the desktop
// session starts at log-on.

#include <QString>

#include "host/platform/autostart_store.h"

namespace host::platform {

class XdgAutostartStore : public AutostartStore {
 public:
  // `folder`: the autostart folder (defaultFolder() for the real one).
  explicit XdgAutostartStore(QString folder) : folder_(std::move(folder)) {}

  static QString defaultFolder();
  QString entryPath() const;

  bool isEnabled() const override;
  bool enable(const std::string& exePath) override;
  bool disable() override;

 private:
  QString folder_;
};

}  // namespace host::platform
