/*
 * Turns the desktop source's optional answers into one flag and signals only when that flag flips.
 */
#include "app/platform/desktop/animation_switch.h"

#include <QPointer>

namespace app::platform {

AnimationSwitch::AnimationSwitch(std::unique_ptr<DesktopMotionSource> source, QObject* parent)
    : QObject(parent), source_(std::move(source)) {
  if (!source_) return;
  QPointer<AnimationSwitch> self(this);
  // Watching starts before the read, so a change reported between the two isn't missed. `self` is
  // null once the switch is gone.
  source_->watch([self](std::optional<bool> enabled) {
    if (self) self->take(enabled);
  });
  source_->read([self](std::optional<bool> enabled) {
    if (self) self->take(enabled);
  });
}

AnimationSwitch::~AnimationSwitch() = default;

void AnimationSwitch::take(std::optional<bool> enabled) {
  const bool on = enabled.value_or(true);
  if (on == on_) return;
  on_ = on;
  emit changed(on_);
}

}  // namespace app::platform
