#pragma once
// The host↔app channel contract (one header per channel family; the strings are
// wire format and stay byte for byte).
//
// Secondary windows: the reminder pop-up and the update window, each a top-level
// window of the host with an engine of its own (entry points engine::kEntryReminderWindow
// and engine::kEntryUpdateWindow of engine/app_interface.h). The main engine drives
// them on kMainChannel; each window's engine fetches its start data on its bootstrap
// channel and reports on its per-window channel (prefix followed by the window id in
// decimal).
//
// Main engine → host on kMainChannel (map entries read leniently; no error answers):
//   `open` map          opens a window; kind kKindUpdate gives an update window,
//                       anything else a reminder window; "height" (number, logical
//                       pixels) sizes an update window. Answers the new id (int64),
//                       or 0 when the window or its engine could not be created.
//   `close` id          closes the window (int32 or int64; anything else is id 0).
//   `setFloating` {kArgWindowId, kArgFloating (default true)}
//   `isOpen` id         → bool
//   `notifyReminder` {kArgWindowId, kArgMethod, further entries}: calls that method
//                       on the window's per-window channel with the further
//                       (text-keyed) entries; no answer is awaited.
// Host → main engine on kMainChannel (no answer awaited):
//   `action`            a window's own `action` map with kArgWindowId set to its id
//                       (int64); {kArgAction: kActionComplete, kArgWindowId} when the
//                       system asks to close a reminder window.
//   `update_action`     {kArgAction: the update window's method, kArgWindowId}.
// Window engine → host:
//   bootstrap `getInit` → the open map with kArgWindowId (int64), the same every call.
//   per-window `action` map (both kinds), `startDragging` (both kinds),
//   `close`, `quit`, `update`, `openMainAndDownload`, `gotoWebsite` (update windows).

#include <cstdint>
#include <string>

namespace vorlenta::channels::secondary_window {

inline constexpr char kMainChannel[] = "vorlenta/reminder_main";
inline constexpr char kReminderBootstrapChannel[] = "vorlenta/reminder_bootstrap";
inline constexpr char kUpdateBootstrapChannel[] = "vorlenta/update_bootstrap";
inline constexpr char kReminderWindowChannelPrefix[] = "vorlenta/reminder/";
inline constexpr char kUpdateWindowChannelPrefix[] = "vorlenta/update/";
// The corner radius of the reminder pop-up's panel, which fills its window: the host
// lets the desktop show outside those corners.
inline constexpr int kReminderCornerRadius = 12;

// Main engine → host.
inline constexpr char kOpen[] = "open";
inline constexpr char kClose[] = "close";
inline constexpr char kSetFloating[] = "setFloating";
inline constexpr char kIsOpen[] = "isOpen";
inline constexpr char kNotifyReminder[] = "notifyReminder";

// Host → main engine.
inline constexpr char kAction[] = "action";
inline constexpr char kUpdateAction[] = "update_action";

// Window engine → host.
inline constexpr char kGetInit[] = "getInit";
inline constexpr char kStartDragging[] = "startDragging";
inline constexpr char kQuit[] = "quit";
inline constexpr char kUpdate[] = "update";
inline constexpr char kOpenMainAndDownload[] = "openMainAndDownload";
inline constexpr char kGotoWebsite[] = "gotoWebsite";
// (kAction and kClose as above.)

// Host → a reminder window (named by the main engine's `notifyReminder`).
inline constexpr char kSetMuted[] = "setMuted";
inline constexpr char kResumeCountdown[] = "resumeCountdown";
inline constexpr char kArgMuted[] = "muted";

// Keys and values.
inline constexpr char kArgKind[] = "kind";
inline constexpr char kKindUpdate[] = "update";
inline constexpr char kArgHeight[] = "height";
inline constexpr char kArgWindowId[] = "windowId";
inline constexpr char kArgFloating[] = "floating";
inline constexpr char kArgMethod[] = "method";
inline constexpr char kArgAction[] = "action";
inline constexpr char kActionComplete[] = "complete";

// The per-window channel of window `id`.
inline std::string windowChannel(bool updateWindow, int64_t id) {
  return std::string(updateWindow ? kUpdateWindowChannelPrefix : kReminderWindowChannelPrefix) + std::to_string(id);
}

}  // namespace vorlenta::channels::secondary_window
