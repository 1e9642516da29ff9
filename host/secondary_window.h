#pragma once
// One secondary window (a reminder pop-up or an update window): its record with the
// open map, and its engine window (host/engine_window.h): the native window, its
// engine and the channels on that engine (the bootstrap channel that hands out the
// start data, the crypto channel, and the per-window channel the window reports on).
// The SecondaryWindowHost owns the records.

#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/engine.h"
#include "engine/method_channel.h"
#include "host/engine_window.h"
#include "host/secondary_window_placement.h"

namespace host {

class SecondaryWindow;
class SecondaryWindowHost;

// The native window: frameless, above normal windows, a tool window without a
// taskbar entry. The engine's view fills it. A close request from the system goes to
// the record instead of closing the window.
// With rounded corners (the reminder pop-up) the desktop shows outside them: through a
// translucent window where a compositing manager blends it, else through a window cut to
// the rounded shape (nothing would blend a translucent one: its corners would be black).
class SecondaryNativeWindow : public QWidget {
 public:
  // `cornerRadius` 0: a plain rectangle.
  SecondaryNativeWindow(SecondaryWindow& record, int cornerRadius = 0, bool compositing = true);

 protected:
  void closeEvent(QCloseEvent* e) override;
  void changeEvent(QEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  SecondaryWindow& record_;
  int cornerRadius_ = 0;
  bool cut_ = false;  // cut to the rounded shape
};

class SecondaryWindow {
 public:
  SecondaryWindow(int64_t id, engine::EncodableMap data, SecondaryWindowHost& host);
  // Tears down in this order: the engine (with its view), the per-window channel,
  // the crypto channel, the bootstrap channel, then the native window.
  ~SecondaryWindow();
  SecondaryWindow(const SecondaryWindow&) = delete;
  SecondaryWindow& operator=(const SecondaryWindow&) = delete;

  int64_t id() const { return id_; }
  const engine::EncodableMap& data() const { return data_; }
  const std::string& kind() const { return kind_; }
  bool isUpdate() const { return windowKind_ == SecondaryWindowKind::Update; }
  SecondaryWindowKind windowKind() const { return windowKind_; }

  SecondaryNativeWindow* nativeWindow() const;
  engine::Engine* engine() const { return window_ ? window_->engine() : nullptr; }
  engine::MethodChannel* windowChannel() const { return windowChannel_; }

  // Creates the hidden native window at `rect` (Qt's logical coordinates).
  void CreateNativeWindow(const LogicalRect& rect);
  // Starts the engine at the window kind's entry point; its channels are set up
  // before the entry point runs. False when the engine or its view is missing.
  bool StartEngine(engine::AppLibrary* library, const engine::EngineProject& project);
  // The view fills the window; the window is shown above the others, made the
  // active window, and the view gets the keyboard focus.
  void ShowAndFocus();
  void SetFloating(bool floating);

  void HandleBootstrapCall(const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result);
  void HandleWindowCall(const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result);
  // A close request from the system (window manager, Alt+F4).
  void OnCloseRequest();
  void FocusView();

  // While above zero, one of this window's handlers or events is running: the host
  // then defers destroying the record to a later turn of the event loop.
  int busy() const { return busy_; }

 private:
  friend class BusyScope;
  void SetupChannels(EngineWindow& window);
  void StartDragging();

  int64_t id_;
  engine::EncodableMap data_;
  std::string kind_;
  SecondaryWindowKind windowKind_;
  SecondaryWindowHost& host_;
  std::unique_ptr<EngineWindow> window_;
  engine::MethodChannel* windowChannel_ = nullptr;  // owned by window_
  int busy_ = 0;
};

}  // namespace host
