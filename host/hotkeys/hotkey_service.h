#pragma once
// The host's global hotkeys: phrase hotkeys (with a payload, pasted on press) and
// screenshot hotkeys (start a capture), keyed on the canonical string, with ids taken
// from one counter shared by both kinds. Suspends nest: the first takes every grab
// down, the last resume grabs everything that is registered again (registrations
// made while suspended included); what the system then refuses is dropped.
// A combination held by the other kind is refused like a system refusal.

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "host/hotkeys/canonical_hotkey.h"
#include "host/platform/hotkey_grabber.h"

namespace host {

enum class HotkeyKind { Phrase, Screenshot };

class HotkeyService {
 public:
  struct Callbacks {
    std::function<void(HotkeyKind, const std::string& canonical)> registerFailed;
    std::function<void(const std::string& canonical, const std::string& payload)> phrasePressed;
    std::function<void(const std::string& canonical)> screenshotPressed;
  };
  enum class RegisterResult { Registered, Refused, Unsupported };

  // `grabber` may be null (no display): every registration is refused then.
  HotkeyService(platform::HotkeyGrabber* grabber, Callbacks callbacks);
  ~HotkeyService();
  HotkeyService(const HotkeyService&) = delete;
  HotkeyService& operator=(const HotkeyService&) = delete;

  RegisterResult registerHotkey(HotkeyKind kind, const std::string& canonical, const std::string& payload = {});
  void unregisterHotkey(HotkeyKind kind, const std::string& canonical);
  void unregisterAll(HotkeyKind kind);
  void SuspendHotkeys();
  void ResumeHotkeys();
  // A press reported by the grabber.
  void HandleHotkeyMessage(int id);

  // Inspection (tests, logs): the id of a registered string, nullopt when none.
  std::optional<int> idOf(HotkeyKind kind, const std::string& canonical) const;
  bool isGrabbed(int id) const;
  int suspendDepth() const { return suspendDepth_; }

 private:
  struct Entry {
    HotkeyKind kind;
    std::string canonical;
    std::string payload;
    HotkeyCombination combination;
    bool grabbed = false;
  };
  void release(std::map<int, Entry>::iterator it);
  bool heldByOtherKind(HotkeyKind kind, const HotkeyCombination& c) const;

  platform::HotkeyGrabber* grabber_;
  Callbacks callbacks_;
  int nextHotkeyId_ = 1;
  int suspendDepth_ = 0;
  std::map<int, Entry> entries_;  // ascending ids
};

}  // namespace host
