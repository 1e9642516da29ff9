/*
 * Carries phrase hotkeys between the app and the host over two message channels. Registrations go
 * out through callHost; calls from the host land in one handler, which emits a signal or hands the
 * call to the installed trigger. The trigger's future, a thrown exception and a timer all lead to
 * one shared Pending, which owns the host's result and raises the trigger's flag once the answer
 * is given. The guard is separate from this and shares no state with it.
 */
#include "app/modules/phrase/services/hotkey_channel.h"

#include "app/core/foundation/debug_log.h"
#include "app/core/gate/app_gate_logic.h"
#include "common/channels/hotkey.h"

#include <QTimer>

#include <exception>
#include "common/futures.h"

namespace app::phrase {
namespace {

namespace hotkey_wire = vorlenta::channels::hotkey;

// Gives an empty string when the argument is not a string, so such a call still runs its branch
// and is answered.
QString argumentText(const engine::EncodableValue& v) {
  if (const auto* s = v.getIf<std::string>()) return QString::fromStdString(*s);
  return {};
}

}  // namespace

HotkeyChannel::HotkeyChannel(engine::BinaryMessenger& messenger, QObject* parent)
    : QObject(parent), HostClient(messenger, hotkey_wire::kChannel) {
  channel().setMethodCallHandler(
      [this](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result) {
        const QString arg = argumentText(call.arguments);
        if (call.method == hotkey_wire::kBeforePaste || call.method == "triggered") {
          handleBeforePaste(arg, std::move(result));
        } else if (call.method == hotkey_wire::kRegisterFailed) {
          dlog(QStringLiteral("[HOTKEY] registerFailed ") + arg);
          emit registerFailed(arg);
          result->success();
        } else if (call.method == "accessibilityDenied") {
          emit accessibilityDenied();
          result->success();
        } else {
          result->success();
        }
      });
}

HotkeyChannel::~HotkeyChannel() = default;

QString HotkeyChannel::registerFailedMessage(const QString& canonical) {
  return gate::hotkeyFailureMessage(canonical).value_or(QString());
}

void HotkeyChannel::handleBeforePaste(const QString& canonical, std::unique_ptr<engine::MethodResult> result) {
  // A copy, so that replacing trigger_ through setTrigger while this one runs does not destroy the
  // function being called.
  const Trigger trigger = trigger_;
  if (!trigger) {
    result->success();
    return;
  }
  // The answer goes out exactly once: when the trigger finishes, fails, or runs out of
  // time, whichever comes first.
  struct Pending {
    std::unique_ptr<engine::MethodResult> result;
    // Raised by every answer, success included, not just by the timeout: a trigger has to do its
    // clipboard writes before its future finishes.
    std::shared_ptr<bool> expired = std::make_shared<bool>(false);
    void answer(const QString& failure) {
      // The result is dropped after the first answer, so a timer or future that comes later finds
      // nothing to do.
      if (!result) return;
      *expired = true;
      if (failure.isEmpty()) {
        result->success();
      } else {
        dlog(QStringLiteral("[HOTKEY] trigger failed: ") + failure);
        result->error("trigger_failed", failure.toStdString());
      }
      result.reset();
    }
  };
  auto pending = std::make_shared<Pending>();
  pending->result = std::move(result);
  // Started before the trigger runs, so that a future that never finishes is still answered. The
  // lambda keeps pending alive until the timer fires.
  QTimer::singleShot(kTriggerTimeoutMs, this, [pending] { pending->answer(QStringLiteral("timeout")); });
  QFuture<void> done;
  try {
    done = trigger(canonical, pending->expired);
  } catch (const std::exception& e) {
    pending->answer(QString::fromUtf8(e.what()));
    return;
  }
  done | vorlenta::futures::then(this, [pending] { pending->answer({}); })
      | vorlenta::futures::onFailed(this, [pending](const std::exception& e) { pending->answer(QString::fromUtf8(e.what())); })
      | vorlenta::futures::onFailed(this, [pending] { pending->answer(QStringLiteral("unknown error")); });
}

QFuture<void> HotkeyChannel::registerHotkey(const QString& canonical, const QString& payload) {
  dlog(QStringLiteral("[HOTKEY] register ") + canonical);
  engine::EncodableMap args{{hotkey_wire::kArgCanonical, canonical.toStdString()},
                            {hotkey_wire::kArgPayload, payload.toStdString()}};
  // The empty failure handler turns a failed call into a normal finish, so a caller cannot tell
  // the two apart.
  return callHost(channel(), hotkey_wire::kRegister, std::move(args)) | vorlenta::futures::then([](const engine::EncodableValue&) {}) | vorlenta::futures::onFailed([] {});
}

QFuture<void> HotkeyChannel::unregisterHotkey(const QString& canonical) {
  dlog(QStringLiteral("[HOTKEY] unregister ") + canonical);
  engine::EncodableMap args{{hotkey_wire::kArgCanonical, canonical.toStdString()}};
  return callHost(channel(), hotkey_wire::kUnregister, std::move(args))
      | vorlenta::futures::then([](const engine::EncodableValue&) {})
      | vorlenta::futures::onFailed([] {});
}

GlobalHotkeyGuard::GlobalHotkeyGuard(engine::BinaryMessenger& messenger, QObject* parent)
    : QObject(parent), HostClient(messenger, hotkey_wire::kKeyboardChannel) {}

void GlobalHotkeyGuard::suspend() {
  if (suspended_) return;
  // Changed before the call goes out and kept when it fails: the flag holds what was last asked
  // for, not what the host did.
  suspended_ = true;
  callHost(channel(), hotkey_wire::kSuspendHotkeys) | vorlenta::futures::onFailed([] { return engine::EncodableValue(); });
}

void GlobalHotkeyGuard::resume() {
  if (!suspended_) return;
  suspended_ = false;
  callHost(channel(), hotkey_wire::kResumeHotkeys) | vorlenta::futures::onFailed([] { return engine::EncodableValue(); });
}

}  // namespace app::phrase
