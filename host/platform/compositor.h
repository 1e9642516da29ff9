#pragma once
// Whether a compositing manager runs, i.e. whether translucent windows are blended
// with what lies under them.

namespace host::platform {

bool compositorRunning();

}  // namespace host::platform
