/*
 * Wires the screenshot parts together with callbacks, so that toolbar actions, pin edits and pin
 * moves all reach the annotate window.
 */
#include "host/capture/capture_hosts.h"

namespace host {

// The annotate window keeps references to the toolbar and the pins, so both are declared before
// it: built earlier, destroyed later. The callbacks capture this, which relies on the object never
// being copied or moved.
CaptureHosts::CaptureHosts(engine::AppLibrary* library, const engine::EngineProject& project, pin::PinEnv pinEnv)
    : pins_(std::move(pinEnv)), annotate_(toolbar_, pins_) {
  engine::EngineProject engines = project;
  engines.entrypointArgs.clear();  // the capture engines start without arguments
  annotate_.SetProject(library, engines);
  toolbar_.SetProject(library, std::move(engines));
  toolbar_.SetActionCallback([this](const std::string& method, const engine::EncodableMap& map) {
    annotate_.ForwardPinToolbarAction(method, map);
  });
  pins_.SetEditCallback([this](pin::Pin* p) {
    pins_.BeginPinEdit(p, [this](pin::Pin* pin, const platform::PixelRect& rect) {
      const std::vector<uint8_t> png(pin->png.begin(), pin->png.end());
      return annotate_.OpenForPin(png, pin->width, pin->height, pin->scale, pin, rect, pin->margin);
    });
  });
  pins_.SetMovedCallback([this](pin::Pin* p, int x, int y, bool finished) { annotate_.OnPinMoved(p, x, y, finished); });
}

CaptureHosts::~CaptureHosts() {
  annotate_.Shutdown();
  pins_.Shutdown();
  toolbar_.Shutdown();
}

}  // namespace host
