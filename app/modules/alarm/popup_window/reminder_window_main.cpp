/*
 * Runs the engine behind one reminder pop-up, from fetching its start data to serving its channel.
 * Control passes through three steps: attempt() asks the host and retries on failure, start()
 * holds the answer until the colour scheme is known or its wait ends, and build() makes the
 * channel, the pop-up and the method handler. The waiting steps are tied to guard_, so deleting it
 * cancels them. Presses in the pop-up go out over the window's channel, and the main engine's
 * calls come in over the same one.
 */
#include "app/modules/alarm/popup_window/reminder_window_main.h"

#include <QApplication>
#include <QPalette>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <memory>
#include <optional>

#include "app/core/foundation/debug_log.h"
#include "app/core/foundation/host_call.h"
#include "app/modules/alarm/popup_window/reminder_popup_window.h"
#include "app/platform/desktop/animation_switch.h"
#include "app/platform/desktop/color_scheme.h"
#include "app/platform/desktop/portal_settings.h"
#include "common/channels/secondary_window.h"
#include "engine/method_channel.h"
#include "common/futures.h"

namespace app::alarm {
namespace {

namespace secondary_window_wire = vorlenta::channels::secondary_window;
using engine::EncodableMap;
using engine::EncodableValue;

class ReminderWindowEngine : public engine::AppInstance {
 public:
  explicit ReminderWindowEngine(engine::EngineContext& context)
      : context_(context), bootstrap_(std::make_unique<engine::MethodChannel>(context.messenger(),
                                                                              secondary_window_wire::kReminderBootstrapChannel)) {
    // Context object of the retry timer, the scheme wait and the host call's continuations.
    guard_ = new QObject();
    dlog("[REMINDER] runReminderWindow start");
    // The pop-up is in the app's scheme: the one the desktop states through its settings
    // portal (asked now, so that the answer is in when the pop-up is built), else the
    // application palette, which the main engine keeps in the app's theme.
    scheme_ = std::make_unique<platform::DesktopColorScheme>();
    attempt(1);
  }
  ~ReminderWindowEngine() override {
    // Goes first, so that no pending retry or scheme answer can call into an instance that is
    // being destroyed.
    delete guard_;
    // The view may already have deleted its child; the QPointer is then null and this does
    // nothing. Otherwise the pop-up must also go before channel_, to which its callbacks hold a
    // raw pointer.
    delete popup_.data();  // before the switches it follows
  }

 private:
  // `n` counts from 1. Failures 1 to 19 each schedule the next attempt after 100 ms, so the pauses
  // add up to 1.9 s at most; failure 20 goes on to start() with an empty value, and the pop-up
  // still opens.
  void attempt(int n) {
    callHost(*bootstrap_, secondary_window_wire::kGetInit)
        | vorlenta::futures::then(guard_, [this](const EncodableValue& answer) { start(answer); })
        | vorlenta::futures::onFailed(guard_, [this, n](const std::exception& e) {
          dlog(QStringLiteral("[REMINDER] bootstrap retry %1/%2: %3")
                   .arg(n)
                   .arg(kBootstrapAttempts)
                   .arg(QString::fromUtf8(e.what())));
          if (n >= kBootstrapAttempts) return start(EncodableValue());
          QTimer::singleShot(kBootstrapRetryMs, guard_, [this, n] { attempt(n + 1); });
        });
  }

  // Builds the pop-up once the portal has answered (or has had kSchemeWaitMs to), so
  // that it opens in the desktop's scheme rather than turning to it.
  void start(const EncodableValue& answer) {
    if (scheme_->answered()) return build(answer);
    // The signal and the timer each get a copy of `run`, and both copies share this slot.
    // Whichever fires first takes the answer and empties the slot; the other finds it empty and
    // returns, so build() runs once.
    auto pending = std::make_shared<std::optional<EncodableValue>>(answer);
    auto run = [this, pending] {
      if (!*pending) return;
      const EncodableValue a = std::move(**pending);
      pending->reset();
      build(a);
    };
    QObject::connect(scheme_.get(), &platform::DesktopColorScheme::firstAnswered, guard_, run);
    QTimer::singleShot(kSchemeWaitMs, guard_, run);
  }

  void build(const EncodableValue& answer) {
    const auto* map = answer.getIf<EncodableMap>();
    if (!map) {
      dlog("[REMINDER] bootstrap FAILED after retries");
    }
    // Without a map the content comes from an empty one, so fromPayload() alone decides what the
    // pop-up shows.
    const PopupContent content = PopupContent::fromPayload(map ? answer : EncodableValue(EncodableMap()));
    if (map)
      dlog(QStringLiteral("[REMINDER] bootstrap ok windowId=%1 keys=%2").arg(content.windowId).arg(map->size()));
    // The channel's name contains the window id from the payload, which is why it can't be made
    // before the answer is in.
    channel_ = std::make_unique<engine::MethodChannel>(context_.messenger(),
                                                       secondary_window_wire::windowChannel(false, content.windowId));
    engine::MethodChannel* channel = channel_.get();
    auto send = [channel](const QString& action, const EncodableMap& extra) {
      EncodableMap args = extra;
      // Set after `extra` is copied, so the action wins over an entry of the same key.
      args[EncodableValue(secondary_window_wire::kArgAction)] = EncodableValue(action.toStdString());
      channel->invokeMethod(secondary_window_wire::kAction, EncodableValue(args));
    };
    auto drag = [channel] { channel->invokeMethod(secondary_window_wire::kStartDragging); };
    popup_ = new ReminderPopupWindow(content, paletteIsDark(QApplication::palette()), send, drag, context_.view());
    // The palette gave only the starting brightness; from here a scheme the desktop states takes
    // precedence.
    popup_->followColorScheme(scheme_.get());
    // Theme changes fade unless the desktop has animations off.
    animations_ = std::make_unique<platform::AnimationSwitch>(std::make_unique<platform::PortalMotionSource>());
    popup_->setAnimations(animations_.get());
    auto* layout = context_.view()->layout();
    if (!layout) layout = new QVBoxLayout(context_.view());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(popup_);
    context_.view()->setAttribute(Qt::WA_TranslucentBackground);
    popup_->show();
    popup_->setFocus();

    // The handler belongs to the channel and can outlive the pop-up, so it checks this pointer
    // before each use.
    QPointer<ReminderPopupWindow> popup = popup_;
    channel_->setMethodCallHandler([popup](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result) {
      const auto* args = call.arguments.getIf<EncodableMap>();
      if (call.method == secondary_window_wire::kSetMuted) {
        // Missing arguments, a missing key or a value that isn't a bool all count as not muted.
        bool muted = false;
        if (args) {
          auto it = args->find(EncodableValue(secondary_window_wire::kArgMuted));
          muted = it != args->end() && it->second.getIf<bool>() && *it->second.getIf<bool>();
        }
        if (popup) popup->setMuted(muted);
        return result->success(EncodableValue(true));
      }
      if (call.method == secondary_window_wire::kResumeCountdown) {
        if (popup) popup->resumeCountdown();
        return result->success(EncodableValue(true));
      }
      if (call.method == "menuAction") {
        const bool copy = args && [&] {
          auto it = args->find(EncodableValue("method"));
          return it != args->end() && it->second.getIf<std::string>() && *it->second.getIf<std::string>() == "copy";
        }();
        if (copy && popup) popup->copySelection();
        // Tells whether the action was "copy", not whether any text was selected or copied.
        return result->success(EncodableValue(copy));
      }
      result->success(EncodableValue(false));
    });
    dlog("[REMINDER] runApp done");
    context_.scheduleFrame();
  }

  engine::EngineContext& context_;
  std::unique_ptr<engine::MethodChannel> bootstrap_;
  std::unique_ptr<engine::MethodChannel> channel_;
  QObject* guard_ = nullptr;
  std::unique_ptr<platform::AnimationSwitch> animations_;
  std::unique_ptr<platform::DesktopColorScheme> scheme_;
  // Not an owner: the view is the pop-up's parent and may delete it first.
  QPointer<ReminderPopupWindow> popup_;
};

}  // namespace

std::unique_ptr<engine::AppInstance> runReminderWindow(engine::EngineContext& context) {
  return std::make_unique<ReminderWindowEngine>(context);
}

}  // namespace app::alarm
