#pragma once
// The colour a list paints a row's priority in (tasks, documents, phrases, home cards),
// by theme.

#include <cstdint>

namespace app::widgets {

// 0xRRGGBB of a stored priority code; a code outside 0..4 counts as none.
uint32_t priorityColor(int64_t code, bool dark);

}  // namespace app::widgets
