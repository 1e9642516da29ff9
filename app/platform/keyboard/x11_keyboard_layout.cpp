#include "app/platform/keyboard/x11_keyboard_layout.h"

#include <X11/XKBlib.h>

#include <memory>

namespace app::platform {
namespace {

struct FreeKeyboard {
  void operator()(XkbDescPtr xkb) const { XkbFreeKeyboard(xkb, 0, True); }
};

// The group a key uses when the keyboard is in `group`: a key with fewer groups wraps,
// clamps or redirects the group as its map says.
int keyGroup(XkbDescPtr xkb, int keycode, int group) {
  const int count = XkbKeyNumGroups(xkb, keycode);
  if (count <= 0) return -1;
  if (group >= 0 && group < count) return group;
  const unsigned char info = XkbKeyGroupInfo(xkb, keycode);
  switch (XkbOutOfRangeGroupAction(info)) {
    case XkbClampIntoRange:
      return group < 0 ? 0 : count - 1;
    case XkbRedirectIntoRange: {
      const int target = XkbOutOfRangeGroupNumber(info);
      return target < count ? target : 0;
    }
    default:
      return ((group % count) + count) % count;
  }
}

// The level that Shift alone selects in a key type; 0 when Shift changes nothing.
int shiftLevel(const XkbKeyTypeRec& type) {
  for (int i = 0; i < type.map_count; ++i) {
    const XkbKTMapEntryRec& e = type.map[i];
    if (e.active && e.mods.mask == ShiftMask) return e.level;
  }
  return 0;
}

}  // namespace

hotkey::KeyLevels X11KeyboardLayout::levels(quint32 keycode, int group) const {
  if (!display_) return {};
  const std::unique_ptr<XkbDescRec, FreeKeyboard> xkb(
      XkbGetMap(display_, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd));
  if (!xkb || !xkb->map) return {};
  if (keycode < xkb->min_key_code || keycode > xkb->max_key_code) return {};
  const int kc = int(keycode);
  const int g = keyGroup(xkb.get(), kc, group);
  if (g < 0) return {};
  const int width = XkbKeyGroupWidth(xkb.get(), kc, g);
  if (width <= 0) return {};
  hotkey::KeyLevels out;
  out.unshifted = quint32(XkbKeySymEntry(xkb.get(), kc, 0, g));
  const int shifted = shiftLevel(*XkbKeyKeyType(xkb.get(), kc, g));
  if (shifted > 0 && shifted < width) out.shifted = quint32(XkbKeySymEntry(xkb.get(), kc, shifted, g));
  return out;
}

}  // namespace app::platform
