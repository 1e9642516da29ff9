#pragma once
// The pin toolbar: a small frameless window beside a pinned image under edit, whose
// content is the app's pin toolbar screen in its own engine ("pinToolbarMain"). The
// window and engine are made once, kept ready (hidden, never mapped on any screen),
// placed and shown for an edit and hidden again after it. The app reports its size, menu direction and visible region; its
// actions go to a callback (relayed to the annotate engine), and the annotate
// engine's tool state comes back through RelayState.

#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "engine/engine.h"
#include "engine/method_channel.h"
#include "host/engine_window.h"
#include "host/pin/pin_edit.h"

namespace host::pin {

class PinToolbarHost {
 public:
  PinToolbarHost();
  ~PinToolbarHost();
  PinToolbarHost(const PinToolbarHost&) = delete;
  PinToolbarHost& operator=(const PinToolbarHost&) = delete;

  void SetProject(engine::AppLibrary* library, engine::EngineProject project);
  // Monitors by point (default: the display cache).
  void SetMonitorSource(MonitorAt monitorAt) { monitorAt_ = std::move(monitorAt); }
  // The app's ratio at a screen point (the toolkit's, unless a test sets another).
  void SetScaleSource(ScaleAt scaleAt) { scaleAt_ = std::move(scaleAt); }
  void SetActionCallback(std::function<void(const std::string&, const engine::EncodableMap&)> cb) {
    action_ = std::move(cb);
  }

  // Makes the window and engine when missing (kept ready, hidden).
  bool Prewarm();
  void Open(const platform::PixelRect& anchor, int width, int height, int xOffset, bool isDark);
  void Hide();
  void RelayState(const engine::EncodableMap& state);
  void Shutdown();

  void HandleToolbarCall(const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result);

  bool opened() const { return opened_; }
  QWidget* window() const;
  engine::Engine* engine() const;
  // The window's rectangle in screen pixels, as last placed.
  const platform::PixelRect& placed() const { return placed_; }
  // The region last set, in screen pixels relative to the window (empty: none).
  const std::vector<platform::PixelRect>& region() const { return region_; }

 private:
  bool create();
  // Sets the window's rectangle; shown, or else hidden (kept ready).
  void place(const platform::PixelRect& r, bool shown);
  void setRegion(const std::vector<std::array<double, 4>>& rects);
  void resize(int w, int h, bool menuAbove, double leftInset);

  engine::AppLibrary* library_ = nullptr;
  engine::EngineProject project_;
  MonitorAt monitorAt_;
  ScaleAt scaleAt_ = &platform::toolkitRatioAt;
  std::function<void(const std::string&, const engine::EncodableMap&)> action_;
  std::unique_ptr<EngineWindow> window_;
  bool opened_ = false;
  int toolbarTop_ = 0, toolbarHeight_ = 0, left_ = 0;
  platform::PixelRect placed_;
  std::vector<platform::PixelRect> region_;
};

}  // namespace host::pin
