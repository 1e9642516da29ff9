#pragma once
// The main engine's hotkey channels (common/channels/hotkey.h): "vorlenta/hotkey"
// (phrase hotkeys, pasted through PasteInjector after `beforePaste`),
// "vorlenta/screenshot_hotkey" (presses start a capture through the callback set
// with setScreenshotHandler) and "vorlenta/keyboard" (nested suspend/resume).

#include <QObject>
#include <functional>
#include <memory>

#include "engine/method_channel.h"
#include "host/host_channel.h"
#include "host/hotkeys/hotkey_service.h"
#include "host/hotkeys/paste_injector.h"
#include "host/platform/hotkey_grabber.h"
#include "host/platform/key_injector.h"

namespace host {

class HotkeyChannels : public QObject {
  Q_OBJECT
 public:
  // Null platform parts (no X11 display): registrations are refused, presses never come.
  HotkeyChannels(engine::BinaryMessenger& messenger, std::unique_ptr<platform::HotkeyGrabber> grabber,
                 std::unique_ptr<platform::KeyInjector> keys, PasteInjector::Timings timings, QObject* parent = nullptr);
  // With this platform's grabber and injector.
  static HotkeyChannels* Create(engine::BinaryMessenger& messenger, QObject* parent);
  ~HotkeyChannels() override;

  HotkeyService& service() { return *service_; }
  PasteInjector& pasteInjector() { return *paste_; }
  // A screenshot hotkey press: starts the capture.
  void setScreenshotHandler(std::function<void()> handler) { screenshot_ = std::move(handler); }
  // The annotate window's open and close.
  void SuspendHotkeys() { service_->SuspendHotkeys(); }
  void ResumeHotkeys() { service_->ResumeHotkeys(); }

 private:
  void handleRegistration(HotkeyKind kind, const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result);

  std::unique_ptr<platform::HotkeyGrabber> grabber_;
  std::unique_ptr<platform::KeyInjector> keys_;
  std::unique_ptr<engine::MethodChannel> hotkeyChannel_;
  std::unique_ptr<engine::MethodChannel> screenshotHotkeyChannel_;
  std::unique_ptr<engine::MethodChannel> keyboardChannel_;
  std::unique_ptr<HotkeyService> service_;
  PasteInjector* paste_ = nullptr;
  std::function<void()> screenshot_;
};

// The three hotkey channels on the engine, with this platform's grabber and injector.
std::unique_ptr<HostChannel> CreateHotkeyChannels(const ChannelContext& context);

}  // namespace host
