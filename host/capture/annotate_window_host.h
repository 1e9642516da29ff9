#pragma once
// The annotate window: one frameless, always-on-top window over the whole virtual
// screen that holds its own engine at the entry point "annotateWindowMain", where the
// app's screenshot and annotation screens run. Window and engine are made once and
// kept ready without being shown, shown for a capture session, hidden (engine kept)
// when the session ends, and made again at the next use after a display change.
//
// The host owns the capture session, the window's cursors and the engine's three
// channels ("vorlenta/annotate", "vorlenta/annotate_bootstrap", "vorlenta/cursor").
// Pasting makes a pinned image. A pinned image is edited here too: the window opens
// over the pin's image in pin mode, with the pin toolbar beside it
// (host/pin/pin_edit.h has the rules).

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "engine/engine.h"
#include "engine/method_channel.h"
#include "host/capture/annotate_channel.h"
#include "host/capture/annotate_cursor.h"
#include "host/capture/capture_session.h"
#include "host/capture/overlay_guard.h"
#include "host/engine_window.h"
#include "host/pin/pin_edit.h"
#include "host/platform/screen_grabber.h"
#include "host/platform/window_stack.h"

namespace host {

namespace pin {
class PinToolbarHost;
class PinnedImageManager;
}  // namespace pin

class AnnotateWindowHost : public capture::AnnotateActions {
 public:
  // A pin edit shows `toolbar` beside the pin and gives the edited image back to
  // `pins`; both outlive this host.
  AnnotateWindowHost(pin::PinToolbarHost& toolbar, pin::PinnedImageManager& pins);
  ~AnnotateWindowHost() override;
  AnnotateWindowHost(const AnnotateWindowHost&) = delete;
  AnnotateWindowHost& operator=(const AnnotateWindowHost&) = delete;

  // The app the engine runs (set by the main window before the first EnsureEngine).
  void SetProject(engine::AppLibrary* library, engine::EngineProject project);
  // Run when the window is shown over the screen, and once when it is hidden again.
  void SetOpenCloseCallbacks(std::function<void()> open, std::function<void()> close);

  // Window and engine exist afterwards (made, or made again after a display change).
  // Nothing is shown: the start-up `open` asks the app to warm up only.
  bool EnsureEngine();
  void MarkForRebuild();
  void ShowOverlay(std::optional<platform::PixelRect> rect);
  void Hide() override;
  void Shutdown();
  // A press of the screenshot hotkey.
  void BeginCapture();
  // Pin edit: the window over a pin's image (false when nothing could be opened, so
  // the caller gives the pin back), the pin's moves, and the pin toolbar's actions.
  bool OpenForPin(const std::vector<uint8_t>& png, int w, int h, double scale, pin::Pin* pin,
                  const platform::PixelRect& pinRect, int margin);
  void OnPinMoved(pin::Pin* pin, int left, int top, bool finished);
  void ForwardPinToolbarAction(const std::string& method, const engine::EncodableMap& map);
  pin::PinEditSession& pinEdit() { return *pinEdit_; }

  bool hasWindow() const { return window_ != nullptr; }
  QWidget* window() const;
  engine::Engine* engine() const;
  bool overlayShown() const { return overlayShown_; }
  bool captureActive() const { return session_.active(); }

  // capture::AnnotateActions
  void OnReady() override;
  void RelayPinToolbarState(const engine::EncodableMap& state) override;
  void ShowOverlay() override { ShowOverlay(std::nullopt); }
  void PinCancel() override;
  void PinDone(const std::vector<uint8_t>& png) override;
  bool CopyPng(const std::vector<uint8_t>& png) override;
  bool SaveAs(const std::vector<uint8_t>& png) override;
  void Paste(const std::vector<uint8_t>& png, int width, int height) override;
  engine::EncodableValue ListWindows() override;
  engine::EncodableValue WindowAtPoint(int x, int y) override;
  std::vector<std::string> ListSystemFonts() override;
  engine::EncodableMap BootstrapInit() override;

 private:
  bool createWindow();
  // The annotate channel of the window's engine; null without a window.
  engine::MethodChannel* annotateChannel() const;
  void destroyWindow();
  void send(const char* method, engine::EncodableValue args);
  void installPinEdit();
  // The keyboard focus inside the shown window: the app's focused widget, else the view.
  void focusView();

  pin::PinToolbarHost& toolbar_;
  pin::PinnedImageManager& pins_;
  engine::AppLibrary* library_ = nullptr;
  engine::EngineProject project_;
  std::function<void()> open_, close_;
  std::unique_ptr<EngineWindow> window_;
  engine::MethodChannel* annotate_ = nullptr;  // owned by window_
  bool rebuildPending_ = false;
  bool overlayShown_ = false;  // the open callback ran and the close callback is owed
  capture::CaptureSession session_;
  capture::AnnotateCursors cursors_;
  capture::OverlayGuard guard_;  // while shown: what the window opens stays above it
  std::unique_ptr<platform::ScreenGrabber> grabber_;
  std::unique_ptr<platform::WindowStack> stack_;
  std::unique_ptr<pin::PinEditSession> pinEdit_;
};

}  // namespace host
