#pragma once
// The failure of a write that was not made because a row it names went meanwhile (the
// row itself, its category, group or parent, deleted here or by a pull): the expected
// outcome of edits made elsewhere, told to the user and logged as a refusal, not as a
// fault. The modules' argument errors derive from it, so a layer that knows no module
// still tells a refusal from a fault.

#include <stdexcept>

namespace app::db {

class WriteRefused : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

}  // namespace app::db
