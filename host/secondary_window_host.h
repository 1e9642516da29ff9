#pragma once
// The host of the secondary windows: reminder pop-ups and update windows, each a
// top-level window of its own with an engine of its own (entry points
// reminderWindowMain and updateWindowMain). The main engine opens, closes and
// drives them on "vorlenta/reminder_main" (common/channels/secondary_window.h); each
// window's engine gets its start data with `getInit` and reports on its per-window
// channel, and the host relays those reports to the main engine.
//
// Windows are never destroyed from inside one of their own handlers or events
// (their channels, their close request): such a close takes the window out of the
// map at once and destroys it on a later turn of the event loop.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/method_channel.h"
#include "host/host_channel.h"
#include "host/platform/work_area.h"
#include "host/secondary_window.h"

namespace host {

class SecondaryWindowHost {
 public:
  explicit SecondaryWindowHost(std::unique_ptr<platform::WorkAreaSource> workAreas);
  // Closes what is still open (nothing is destroyed once the application is gone).
  ~SecondaryWindowHost();
  SecondaryWindowHost(const SecondaryWindowHost&) = delete;
  SecondaryWindowHost& operator=(const SecondaryWindowHost&) = delete;

  // Serves "vorlenta/reminder_main" on the main engine's messenger (replacing an
  // earlier registration) and starts window engines from `library` with `project`'s
  // assets (no entry-point arguments, no plugins). Answers the channel, which stays
  // until the next registration or ReleaseMainChannel.
  const engine::MethodChannel* RegisterMainChannel(engine::BinaryMessenger& mainMessenger, engine::AppLibrary* library,
                                                   const engine::EngineProject& project);
  // Stops serving `channel` when it is still the main channel.
  void ReleaseMainChannel(const engine::MethodChannel* channel);

  void HandleMainCall(const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result);

  // The new window's id, or 0 when its native window or engine cannot be created.
  // Every call uses up an id, also a failed one.
  int64_t Open(const engine::EncodableMap& data);
  // Nothing when the id is not open.
  void Close(int64_t id);
  // Closes every window in increasing id order (the main window calls it first when
  // it goes away).
  void CloseAll();
  bool IsOpen(int64_t id) const { return windows_.count(id) != 0; }
  void SetFloating(int64_t id, bool floating);
  // Calls `method` with `args` on the window's per-window channel; no answer awaited.
  void NotifyWindow(int64_t id, const std::string& method, const engine::EncodableMap& args);
  // Sends to the main engine on "vorlenta/reminder_main"; dropped while there is none.
  void ForwardToMainChannel(const std::string& method, engine::EncodableMap args);

  // The open window `id`, or null.
  SecondaryWindow* window(int64_t id) const;
  // Whether a compositing manager blends translucent windows, asked when a window opens
  // (none set: yes).
  bool compositing() const { return compositing_ ? compositing_() : true; }
  void setCompositing(std::function<bool()> compositing) { compositing_ = std::move(compositing); }
  size_t openCount() const { return windows_.size(); }

 private:
  // Destroys the record now, or on a later turn while one of its handlers runs.
  void Retire(std::unique_ptr<SecondaryWindow> record);
  void ScheduleDestroyRetired();
  void DestroyRetired();

  std::map<int64_t, std::unique_ptr<SecondaryWindow>> windows_;
  int64_t nextId_ = 1;
  double cascadeOffset_ = 0;
  std::unique_ptr<engine::MethodChannel> mainChannel_;
  engine::AppLibrary* library_ = nullptr;
  engine::EngineProject project_;
  std::unique_ptr<platform::WorkAreaSource> workAreas_;
  std::function<bool()> compositing_;
  // Closed while busy: waiting for the next turn of the event loop.
  std::vector<std::unique_ptr<SecondaryWindow>> retired_;
  bool retireScheduled_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// "vorlenta/reminder_main" on the main engine, served by the context's secondary-window
// host until the returned owner goes (none without a host).
std::unique_ptr<HostChannel> CreateSecondaryWindowChannel(const ChannelContext& context);

}  // namespace host
