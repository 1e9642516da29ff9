#pragma once
// A desktop whose "animations enabled" answer the test sets: read() answers the
// current value at once, report() sends a change as the desktop would.
#include "app/platform/desktop/animation_switch.h"

#include <memory>
#include <optional>

namespace testutil {

struct FakeMotionDesktop {
  std::optional<bool> value;
  app::platform::DesktopMotionSource::Answer changed;

  void report(std::optional<bool> v) {
    value = v;
    if (changed) changed(v);
  }
  // A source over this desktop, for an AnimationSwitch (the desktop must outlive it).
  std::unique_ptr<app::platform::DesktopMotionSource> source() {
    struct Source : app::platform::DesktopMotionSource {
      FakeMotionDesktop* desktop;
      explicit Source(FakeMotionDesktop* d) : desktop(d) {}
      void read(Answer done) override { done(desktop->value); }
      void watch(Answer changed) override { desktop->changed = std::move(changed); }
    };
    return std::make_unique<Source>(this);
  }
};

}  // namespace testutil
