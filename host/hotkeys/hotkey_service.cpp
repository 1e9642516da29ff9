/*
 * Keeps the registered hotkeys in a table by id and mirrors them in the grabber, which reports
 * presses back by that id. Registering, suspending and resuming share this table and its grabbed
 * flags: an entry stays without a grab only while hotkeys are suspended, and only grabbed entries
 * pass a press on to the callbacks. The grabber must outlive the service, whose destructor
 * detaches the press handler and gives the grabs back.
 */
#include "host/hotkeys/hotkey_service.h"

#include "host/native_log.h"

namespace host {

HotkeyService::HotkeyService(platform::HotkeyGrabber* grabber, Callbacks callbacks)
    : grabber_(grabber), callbacks_(std::move(callbacks)) {
  if (grabber_) grabber_->setPressHandler([this](int id) { HandleHotkeyMessage(id); });
}

HotkeyService::~HotkeyService() {
  if (!grabber_) return;
  grabber_->setPressHandler({});
  for (auto& [id, e] : entries_) {
    if (e.grabbed) grabber_->ungrab(id);
  }
}

// Erasing invalidates this iterator only, so the loops that call it take the next one first.
void HotkeyService::release(std::map<int, Entry>::iterator it) {
  if (it->second.grabbed && grabber_) grabber_->ungrab(it->first);
  entries_.erase(it);
}

// Compares the parsed keys, not the text, so two spellings of one combination still collide.
bool HotkeyService::heldByOtherKind(HotkeyKind kind, const HotkeyCombination& c) const {
  for (const auto& [id, e] : entries_) {
    if (e.kind != kind && e.combination == c) return true;
  }
  return false;
}

HotkeyService::RegisterResult HotkeyService::registerHotkey(HotkeyKind kind, const std::string& canonical,
                                                            const std::string& payload) {
  // An entry with the same kind and text is replaced under a new id; it stays gone even when the
  // new grab is refused.
  for (auto it = entries_.begin(); it != entries_.end();) {
    auto next = std::next(it);
    if (it->second.kind == kind && it->second.canonical == canonical) release(it);
    it = next;
  }
  const auto combination = vorlenta::hotkey_text::parseText(canonical);
  if (!combination) return RegisterResult::Unsupported;
  const int id = nextHotkeyId_++;
  bool ok = !heldByOtherKind(kind, *combination) && grabber_ != nullptr;
  bool grabbed = false;
  // While suspended nothing is grabbed: the entry is stored with grabbed false, and the last
  // resume tries it.
  if (ok && suspendDepth_ == 0) ok = grabbed = grabber_->grab(id, *combination);
  if (!ok) {
    if (callbacks_.registerFailed) callbacks_.registerFailed(kind, canonical);
    return RegisterResult::Refused;
  }
  entries_[id] = Entry{kind, canonical, kind == HotkeyKind::Phrase ? payload : std::string(), *combination, grabbed};
  return RegisterResult::Registered;
}

void HotkeyService::unregisterHotkey(HotkeyKind kind, const std::string& canonical) {
  for (auto it = entries_.begin(); it != entries_.end();) {
    auto next = std::next(it);
    if (it->second.kind == kind && it->second.canonical == canonical) release(it);
    it = next;
  }
}

void HotkeyService::unregisterAll(HotkeyKind kind) {
  for (auto it = entries_.begin(); it != entries_.end();) {
    auto next = std::next(it);
    if (it->second.kind == kind) release(it);
    it = next;
  }
}

void HotkeyService::SuspendHotkeys() {
  // Only the step from 0 to 1 takes grabs down; nested calls just count.
  if (suspendDepth_++ > 0) return;
  for (auto& [id, e] : entries_) {
    if (e.grabbed && grabber_) grabber_->ungrab(id);
    e.grabbed = false;
  }
  NativeLog("[HOTKEY] suspended %zu hotkeys", entries_.size());
}

void HotkeyService::ResumeHotkeys() {
  // At depth 2 the first resume only lowers it to 1 and the second grabs; a resume without a
  // suspend leaves the table alone.
  if (suspendDepth_ > 0 && --suspendDepth_ == 0) {
    for (auto it = entries_.begin(); it != entries_.end();) {
      auto next = std::next(it);
      it->second.grabbed = grabber_ && grabber_->grab(it->first, it->second.combination);
      // An entry refused here is dropped without a registerFailed call.
      if (!it->second.grabbed) entries_.erase(it);
      it = next;
    }
  }
  NativeLog("[HOTKEY] resumed hotkeys");
}

void HotkeyService::HandleHotkeyMessage(int id) {
  const auto it = entries_.find(id);
  // A press for an id that is released or suspended is ignored.
  if (it == entries_.end() || !it->second.grabbed) return;
  // Copies: the callbacks may change the registrations.
  const Entry e = it->second;
  if (e.kind == HotkeyKind::Screenshot) {
    NativeLog("[SHOT-HK] hotkey triggered %s", e.canonical.c_str());
    if (callbacks_.screenshotPressed) callbacks_.screenshotPressed(e.canonical);
  } else if (callbacks_.phrasePressed) {
    callbacks_.phrasePressed(e.canonical, e.payload);
  }
}

std::optional<int> HotkeyService::idOf(HotkeyKind kind, const std::string& canonical) const {
  for (const auto& [id, e] : entries_) {
    if (e.kind == kind && e.canonical == canonical) return id;
  }
  return std::nullopt;
}

bool HotkeyService::isGrabbed(int id) const {
  const auto it = entries_.find(id);
  return it != entries_.end() && it->second.grabbed;
}

}  // namespace host
