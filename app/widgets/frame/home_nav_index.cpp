/*
 * Stores a differing index before announcing it, so listeners that call value() read the new one.
 */
#include "app/widgets/frame/home_nav_index.h"

namespace app::frame {

void HomeNavIndex::set(int index) {
  if (index == value_) return;
  value_ = index;
  emit changed(index);
}

}  // namespace app::frame
