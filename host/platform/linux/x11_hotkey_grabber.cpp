// Global hotkeys as passive key grabs on the root window, one per combination and
// per state of the lock modifiers (CapsLock, NumLock, ScrollLock), so that a
// shortcut works whatever locks are on. A grab another client holds comes back as
// BadAccess: the registration is refused. Presses arrive through a native event
// filter; a held key's auto-repeat (repeated presses, or release+press pairs with
// one timestamp) counts as one press.
#include <QAbstractEventDispatcher>
#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <cstdlib>
#include <map>
#include <set>
#include <vector>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include "host/platform/hotkey_grabber.h"
#include "host/platform/linux/x11_connection.h"

namespace host::platform {

namespace {

// The modifiers that tell one combination from another; lock and pointer button bits of an event's
// state fall outside it.
constexpr uint16_t kModMask = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;

// Maps a virtual key code to an X keysym: 0x7B (F12) gives 0xffbe + 11 = 0xffc9, and 0x41 gives
// lower-case 'a', the keysym of the unshifted key. Other codes give 0, which makes grab() refuse
// the combination.
uint32_t keysymFor(uint32_t vk) {
  if (vk >= 0x70 && vk <= 0x7B) return 0xffbe + (vk - 0x70);  // F1..F12
  if (vk >= 0x41 && vk <= 0x5A) return 'a' + (vk - 0x41);
  if (vk >= 0x30 && vk <= 0x39) return vk;
  if (vk == 0x20) return 0x20;      // space
  if (vk == 0x0D) return 0xff0d;    // Return
  return 0;
}

uint16_t modsFor(uint32_t m) {
  uint16_t out = 0;
  if (m & kModControl) out |= XCB_MOD_MASK_CONTROL;
  if (m & kModShift) out |= XCB_MOD_MASK_SHIFT;
  if (m & kModAlt) out |= XCB_MOD_MASK_1;
  if (m & kModMeta) out |= XCB_MOD_MASK_4;
  return out;
}

// Keeps one Grab per id and matches incoming key events against that table. The native filter and
// the grabs share the toolkit's connection, so the object has to live on the thread that runs the
// toolkit's events.
class X11HotkeyGrabber : public HotkeyGrabber, public QAbstractNativeEventFilter {
 public:
  explicit X11HotkeyGrabber(x11::Display d) : d_(d), symbols_(xcb_key_symbols_alloc(d.connection)) {
    // Needs d_ and symbols_, which the initializer list has already set. The masks are worked out
    // once, so grab and ungrab go through the same set.
    lockVariants_ = lockMaskVariants();
    QCoreApplication::instance()->installNativeEventFilter(this);
  }
  ~X11HotkeyGrabber() override {
    if (QCoreApplication::instance()) QCoreApplication::instance()->removeNativeEventFilter(this);
    for (const auto& [id, g] : grabs_) ungrabAll(g);
    // Ungrab requests are only queued until a flush sends them.
    xcb_flush(d_.connection);
    xcb_key_symbols_free(symbols_);
  }

  // Replaces whatever the id held before. On false the id has no grab left, not even its earlier
  // one.
  bool grab(int id, const HotkeyCombination& combination) override {
    ungrab(id);
    const uint32_t sym = keysymFor(combination.virtualKey);
    xcb_keycode_t* codes = sym ? xcb_key_symbols_get_keycode(symbols_, sym) : nullptr;
    if (!codes || codes[0] == XCB_NO_SYMBOL) {
      free(codes);
      return false;
    }
    Grab g{codes[0], modsFor(combination.modifiers)};
    free(codes);
    std::vector<xcb_void_cookie_t> cookies;
    // All variants are sent before the first reply is awaited, which saves a round trip to the
    // server for each of them.
    for (uint16_t lock : lockVariants_) {
      cookies.push_back(xcb_grab_key_checked(d_.connection, 0, d_.root, uint16_t(g.mods | lock), g.keycode,
                                             XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    }
    bool ok = true;
    for (auto cookie : cookies) {
      if (xcb_generic_error_t* e = xcb_request_check(d_.connection, cookie)) {
        ok = false;
        free(e);
      }
    }
    // One refused variant refuses the whole combination; otherwise the hotkey would work or fail
    // depending on which locks are on.
    if (!ok) {
      ungrabAll(g);
      xcb_flush(d_.connection);
      return false;
    }
    grabs_[id] = g;
    return true;
  }

  void ungrab(int id) override {
    const auto it = grabs_.find(id);
    if (it == grabs_.end()) return;
    const Grab g = it->second;
    grabs_.erase(it);
    held_.erase(id);
    // Another id may use the same combination (a resume re-grabs under old ids).
    for (const auto& [other, o] : grabs_) {
      // The server keeps one grab per key and modifiers for this client, so releasing it here
      // would silence the other id as well.
      if (o.keycode == g.keycode && o.mods == g.mods) return;
    }
    ungrabAll(g);
    xcb_flush(d_.connection);
  }

  void setPressHandler(std::function<void(int)> handler) override { handler_ = std::move(handler); }

  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type != "xcb_generic_event_t") return false;
    auto* ev = static_cast<xcb_generic_event_t*>(message);
    // Drops the top bit, which marks events made by another client's SendEvent.
    const uint8_t kind = ev->response_type & ~0x80;
    if (kind != XCB_KEY_PRESS && kind != XCB_KEY_RELEASE) return false;
    auto* key = reinterpret_cast<xcb_key_press_event_t*>(ev);
    // Key events from these grabs are reported on the root; those for the toolkit's own windows
    // pass on untouched.
    if (key->event != d_.root) return false;
    if (kind == XCB_KEY_RELEASE) {
      lastRelease_[key->detail] = key->time;
      for (auto it = held_.begin(); it != held_.end();) {
        const auto g = grabs_.find(*it);
        // Releasing the key ends the hold whatever modifiers are still down; ids whose grab has
        // gone are cleared out too.
        it = (g == grabs_.end() || g->second.keycode == key->detail) ? held_.erase(it) : std::next(it);
      }
      return false;
    }
    for (const auto& [id, g] : grabs_) {
      if (g.keycode != key->detail || g.mods != (key->state & kModMask)) continue;
      const auto rel = lastRelease_.find(key->detail);
      // Covers both forms of auto-repeat. With a release and a press both at time 5000, the
      // release has emptied held_, but the equal timestamps still mark the press as a repeat.
      const bool repeat = held_.count(id) || (rel != lastRelease_.end() && rel->second == key->time);
      held_.insert(id);
      if (!repeat && handler_) {
        // The handler may call ungrab or setPressHandler, which would destroy the map entry behind
        // id or the stored function, so both are copied first. The loop is left straight
        // afterwards for the same reason.
        const int pressed = id;
        auto handler = handler_;
        handler(pressed);
      }
      return true;
    }
    return false;
  }

 private:
  struct Grab {
    xcb_keycode_t keycode;
    uint16_t mods;
  };

  // Only queues the requests; the callers flush.
  void ungrabAll(const Grab& g) {
    for (uint16_t lock : lockVariants_) xcb_ungrab_key(d_.connection, g.keycode, d_.root, uint16_t(g.mods | lock));
  }

  // The modifier bit a lock key sits on (0 when it is not a modifier).
  uint16_t maskOf(uint32_t keysym) {
    xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols_, keysym);
    if (!codes) return 0;
    uint16_t mask = 0;
    if (xcb_get_modifier_mapping_reply_t* r =
            xcb_get_modifier_mapping_reply(d_.connection, xcb_get_modifier_mapping(d_.connection), nullptr)) {
      // The mapping is eight rows of keycodes_per_modifier codes, one row per modifier bit. A key
      // found in row 4 gives 1 << 4 = 0x10, which is Mod2. Unused slots hold 0 and are skipped.
      const xcb_keycode_t* map = xcb_get_modifier_mapping_keycodes(r);
      for (int mod = 0; mod < 8 && !mask; ++mod) {
        for (int k = 0; k < r->keycodes_per_modifier; ++k) {
          const xcb_keycode_t kc = map[mod * r->keycodes_per_modifier + k];
          for (xcb_keycode_t* c = codes; kc && *c != XCB_NO_SYMBOL; ++c) {
            if (*c == kc) mask = uint16_t(1u << mod);
          }
        }
      }
      free(r);
    }
    free(codes);
    return mask;
  }

  std::vector<uint16_t> lockMaskVariants() {
    // Num Lock and Scroll Lock have no fixed modifier bit, so they are looked up; CapsLock has its
    // own.
    const uint16_t locks[] = {XCB_MOD_MASK_LOCK, maskOf(0xff7f /* Num_Lock */), maskOf(0xff14 /* Scroll_Lock */)};
    std::set<uint16_t> out;
    // Goes through all subsets of the three locks. With Num Lock on 0x10 and Scroll Lock on none,
    // the set comes down to 0, 0x02, 0x10 and 0x12, four grabs per hotkey.
    for (int bits = 0; bits < 8; ++bits) {
      uint16_t m = 0;
      for (int i = 0; i < 3; ++i) {
        if (bits & (1 << i)) m |= locks[i];
      }
      // A lock that shares a bit with Shift, Control, Alt or Meta would turn the grab into a
      // different combination.
      if (!(m & kModMask)) out.insert(m);
    }
    return {out.begin(), out.end()};
  }

  x11::Display d_;
  xcb_key_symbols_t* symbols_;
  std::vector<uint16_t> lockVariants_;
  std::map<int, Grab> grabs_;
  std::set<int> held_;
  std::map<xcb_keycode_t, xcb_timestamp_t> lastRelease_;
  std::function<void(int)> handler_;
};

}  // namespace

std::unique_ptr<HotkeyGrabber> createHotkeyGrabber() {
  const x11::Display d = x11::display();
  if (!d.connection) return nullptr;
  return std::make_unique<X11HotkeyGrabber>(d);
}

}  // namespace host::platform
