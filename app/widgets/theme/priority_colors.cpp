/*
 * Maps a priority code to a packed colour, code 1 from the palette's accent, the others from
 * constants.
 */
#include "app/widgets/theme/priority_colors.h"

#include "app/widgets/theme/theme_colors.h"

namespace app::widgets {

uint32_t priorityColor(int64_t code, bool dark) {
  switch (code) {
    // rgb() sets the top alpha byte; the mask clears it so this case matches the plain constants.
    case 1: return ThemeColors::of(dark ? Brightness::dark : Brightness::light).accent.rgb() & 0xFFFFFFu;  // low
    case 2: return dark ? 0xE6C23C : 0xB8860B;  // medium
    case 3: return 0xE67E22;  // high
    case 4: return 0xE53935;  // urgent
    default: break;
  }
  return dark ? 0xB8B8BC : 0x5F6368;
}

}  // namespace app::widgets
