/*
 * Connects three method channels to the hotkey service, the paste injector and the screenshot
 * callback. Registrations go from the engine through handleRegistration to the service. Presses
 * come back through the service's callbacks: a phrase goes to the paste injector, which first asks
 * the engine with `beforePaste`, and a screenshot press runs the stored callback. The constructor
 * builds these parts in order of dependence, channels first and call handlers last, and the
 * destructor takes the service and the injector down before the platform parts.
 */
#include "host/channels/hotkey_channels.h"

#include "common/channels/hotkey.h"
#include "host/native_log.h"

namespace host {

namespace hotkey_wire = vorlenta::channels::hotkey;
using engine::EncodableMap;
using engine::EncodableValue;

HotkeyChannels::HotkeyChannels(engine::BinaryMessenger& messenger, std::unique_ptr<platform::HotkeyGrabber> grabber,
                               std::unique_ptr<platform::KeyInjector> keys, PasteInjector::Timings timings,
                               QObject* parent)
    : QObject(parent), grabber_(std::move(grabber)), keys_(std::move(keys)) {
  hotkeyChannel_ = std::make_unique<engine::MethodChannel>(messenger, hotkey_wire::kChannel);
  screenshotHotkeyChannel_ = std::make_unique<engine::MethodChannel>(messenger, hotkey_wire::kScreenshotChannel);
  keyboardChannel_ = std::make_unique<engine::MethodChannel>(messenger, hotkey_wire::kKeyboardChannel);

  paste_ = new PasteInjector(
      keys_.get(),
      [this](const std::string& canonical, std::function<void(bool)> answer) {
        // Any successful reply lets the paste go on, whatever value it carries. An error or a
        // missing handler on the engine's side answers false, so each of the three outcomes gives
        // the injector an answer.
        hotkeyChannel_->invokeMethod(
            hotkey_wire::kBeforePaste, EncodableValue(canonical),
            std::make_unique<engine::CallbackMethodResult>(
                [answer](const EncodableValue*) { answer(true); },
                [answer](const std::string& code, const std::string& message, const EncodableValue*) {
                  NativeLog("[HOTKEY] beforePaste error %s: %s", code.c_str(), message.c_str());
                  answer(false);
                },
                [answer] { answer(false); }));
      },
      timings, this);
  // keys_ outlives the injector, so the handler holds a QPointer and does nothing once the
  // injector is deleted.
  if (keys_) keys_->setClipboardReadHandler([p = QPointer<PasteInjector>(paste_)] {
    if (p) p->onClipboardRead();
  });

  HotkeyService::Callbacks callbacks;
  callbacks.registerFailed = [this](HotkeyKind kind, const std::string& canonical) {
    // The failure is reported on the channel that serves this kind of hotkey.
    auto& ch = kind == HotkeyKind::Phrase ? hotkeyChannel_ : screenshotHotkeyChannel_;
    ch->invokeMethod(hotkey_wire::kRegisterFailed, EncodableValue(canonical));
  };
  callbacks.phrasePressed = [this](const std::string& canonical, const std::string& payload) {
    paste_->press(canonical, payload);
  };
  callbacks.screenshotPressed = [this](const std::string&) {
    // Looked up at the press, so the callback may be set after construction; until then a press
    // does nothing.
    if (screenshot_) screenshot_();
  };
  service_ = std::make_unique<HotkeyService>(grabber_.get(), std::move(callbacks));

  // The handlers use service_ without a null check, so they are installed only after it exists.
  hotkeyChannel_->setMethodCallHandler([this](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> r) {
    handleRegistration(HotkeyKind::Phrase, call, std::move(r));
  });
  screenshotHotkeyChannel_->setMethodCallHandler(
      [this](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> r) {
        handleRegistration(HotkeyKind::Screenshot, call, std::move(r));
      });
  keyboardChannel_->setMethodCallHandler([this](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> r) {
    if (call.method == hotkey_wire::kSuspendHotkeys) {
      service_->SuspendHotkeys();
    } else if (call.method == hotkey_wire::kResumeHotkeys) {
      service_->ResumeHotkeys();
    } else {
      r->notImplemented();
      return;
    }
    // Both keyboard methods answer this fixed false; it does not report a failure.
    r->success(EncodableValue(false));
  });
}

HotkeyChannels* HotkeyChannels::Create(engine::BinaryMessenger& messenger, QObject* parent) {
  return new HotkeyChannels(messenger, platform::createHotkeyGrabber(), platform::createKeyInjector(),
                            PasteInjector::Timings(), parent);
}

HotkeyChannels::~HotkeyChannels() {
  // The service lets go of the grabs before the grabber goes.
  service_.reset();
  // The injector holds a raw pointer to keys_. Left to the QObject base, which deletes children
  // after the members are gone, it would outlive that pointer's target.
  delete paste_;
}

// Serves the phrase and the screenshot channel alike; `kind` keeps their registrations apart in
// the service, so unregisterAll on one channel names only its own kind.
void HotkeyChannels::handleRegistration(HotkeyKind kind, const engine::MethodCall& call,
                                        std::unique_ptr<engine::MethodResult> result) {
  const EncodableMap* args = call.arguments.getIf<EncodableMap>();
  if (call.method == hotkey_wire::kRegister) {
    const std::string canonical = engine::GetStringArg(args, hotkey_wire::kArgCanonical, "");
    if (!args || canonical.empty()) {
      result->error(hotkey_wire::kBadArgs, hotkey_wire::kMsgCanonicalRequired);
      return;
    }
    const std::string payload = kind == HotkeyKind::Phrase ? engine::GetStringArg(args, hotkey_wire::kArgPayload, "") : "";
    // A refused hotkey is a normal answer of false, while a canonical text the service does not
    // support is an error that quotes the text.
    switch (service_->registerHotkey(kind, canonical, payload)) {
      case HotkeyService::RegisterResult::Registered: result->success(EncodableValue(true)); return;
      case HotkeyService::RegisterResult::Refused: result->success(EncodableValue(false)); return;
      case HotkeyService::RegisterResult::Unsupported:
        result->error(hotkey_wire::kBadArgs, std::string(hotkey_wire::kMsgUnsupportedCanonical) + canonical);
        return;
    }
  }
  if (call.method == hotkey_wire::kUnregister) {
    service_->unregisterHotkey(kind, engine::GetStringArg(args, hotkey_wire::kArgCanonical, ""));
  } else if (call.method == hotkey_wire::kUnregisterAll) {
    service_->unregisterAll(kind);
  } else {
    result->notImplemented();
    return;
  }
  // Unregistering answers false whether or not the hotkey was registered.
  result->success(EncodableValue(false));
}

std::unique_ptr<HostChannel> CreateHotkeyChannels(const ChannelContext& context) {
  // No QObject parent is given, since the returned HostChannel is the owner and a parent would
  // delete the object a second time.
  return ownChannel(std::unique_ptr<HotkeyChannels>(HotkeyChannels::Create(context.messenger, nullptr)));
}

}  // namespace host
