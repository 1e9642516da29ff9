#pragma once
// A keyboard map given as a table, for tests: X keycode → the key's levels in each
// group. A group the key does not have wraps around, as in the default XKB rule.
// Keycodes are those of the evdev rules that X servers use (10 = the first key of the
// digit row, 24/38 = the first letter keys of the top and middle rows).

#include "app/core/hotkey/keyboard_layout.h"

#include <initializer_list>
#include <map>
#include <utility>
#include <vector>

namespace testutil {

class TableKeyboardLayout : public app::hotkey::KeyboardLayout {
 public:
  using Groups = std::vector<app::hotkey::KeyLevels>;
  TableKeyboardLayout(std::initializer_list<std::pair<const quint32, Groups>> keys) : keys_(keys) {}

  app::hotkey::KeyLevels levels(quint32 keycode, int group) const override {
    const auto it = keys_.find(keycode);
    if (it == keys_.end() || it->second.empty() || group < 0) return {};
    return it->second[size_t(group) % it->second.size()];
  }

 private:
  std::map<quint32, Groups> keys_;
};

}  // namespace testutil
