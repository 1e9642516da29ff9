#pragma once
// The channels the host serves on the main engine, made in one fixed order, each by
// the factory of its feature folder (host/host_channel.h), and released in the
// reverse order:
//   the plugin channels (file selector, screen retriever, URL launcher, window
//   manager); the crypto channel; "vorlenta/system", "vorlenta/file_icons" and
//   "vorlenta/shell_menu"; the native channels "vorlenta/audio", "vorlenta/saveImage",
//   "vorlenta/clipboard", "vorlenta/cursor" and "vorlenta/reminder_main";
//   "vorlenta/screenshot_hotkey", "vorlenta/hotkey" and "vorlenta/keyboard";
//   "vorlenta/screenshot"; "vorlenta/app_lifecycle"; "vorlenta/launch_args";
//   "vorlenta/autostart".
// Once the last is registered, the line "[SYS] all native channels registered" is
// logged.

#include <memory>
#include <vector>

#include "host/host_channel.h"

namespace host {

class MainEngineChannels {
 public:
  explicit MainEngineChannels(const ChannelContext& context);
  ~MainEngineChannels();
  MainEngineChannels(const MainEngineChannels&) = delete;
  MainEngineChannels& operator=(const MainEngineChannels&) = delete;

  // The object behind a channel made by ownChannel; null when none is of type T.
  template <class T>
  T* find() const {
    for (const auto& channel : channels_)
      if (const auto* owned = dynamic_cast<const OwnedChannel<T>*>(channel.get())) return owned->get();
    return nullptr;
  }

 private:
  std::vector<std::unique_ptr<HostChannel>> channels_;
};

}  // namespace host
