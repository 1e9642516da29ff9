#pragma once
// The app's clients of the host's global hotkeys (common/channels/hotkey.h).
//
// HotkeyChannel ("vorlenta/hotkey"): registers and unregisters phrase hotkeys with
// their payload, and handles the host's calls:
//   "beforePaste", "triggered"  the trigger (installed by the shortcut hub) puts the
//                               phrase on the clipboard; answered null once it did, with
//                               an error when it failed or did not finish in time (the
//                               host then pastes nothing and gives the user's clipboard
//                               back); answered null at once without a trigger
//   "registerFailed"            registerFailed(canonical): the gate shows its snack bar
//   "accessibilityDenied"       accessibilityDenied()
//   any other                   answered null
// GlobalHotkeyGuard ("vorlenta/keyboard"): suspends and resumes every host hotkey
// while a shortcut is being recorded; one flag, so repeated calls send one request.
//
// Both are created once on the main engine's messenger and handed to the parts that
// use them; a part given no guard suspends nothing.

#include "app/core/foundation/host_call.h"

#include <QFuture>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace app::phrase {

class HotkeyChannel : public QObject, public HostClient<HotkeyChannel> {
  Q_OBJECT

 public:
  // `expired` turns true when the host no longer waits for this answer: the trigger
  // must not write the clipboard after that.
  using Trigger = std::function<QFuture<void>(const QString& canonical, std::shared_ptr<const bool> expired)>;

  // How long the trigger may take before the answer is an error: a margin inside the
  // host's own limit, so that the host hears the outcome before it gives up.
  static constexpr int kTriggerTimeoutMs = 1700;

  // Installs the handler of the host's calls (HotkeyChannel.init).
  explicit HotkeyChannel(engine::BinaryMessenger& messenger, QObject* parent = nullptr);
  ~HotkeyChannel() override;

  // The snack-bar text for a registration the system refused (the app gate's text;
  // empty for an empty canonical string).
  static QString registerFailedMessage(const QString& canonical);

  // What answers the host's `beforePaste` (none: answered at once, nothing copied).
  void setTrigger(Trigger trigger) { trigger_ = std::move(trigger); }
  bool hasTrigger() const { return bool(trigger_); }

  // "register" {canonical, payload}; logs "[HOTKEY] register <canonical>". Any
  // failure and the answer are swallowed.
  QFuture<void> registerHotkey(const QString& canonical, const QString& payload);
  // "unregister" {canonical}; logs "[HOTKEY] unregister <canonical>".
  QFuture<void> unregisterHotkey(const QString& canonical);

 signals:
  void registerFailed(const QString& canonical);
  void accessibilityDenied();

 private:
  void handleBeforePaste(const QString& canonical, std::unique_ptr<engine::MethodResult> result);

  Trigger trigger_;
};

class GlobalHotkeyGuard : public QObject, public HostClient<GlobalHotkeyGuard> {
  Q_OBJECT

 public:
  explicit GlobalHotkeyGuard(engine::BinaryMessenger& messenger, QObject* parent = nullptr);

  // "suspendHotkeys" unless suspended already; the answer is not awaited.
  void suspend();
  // "resumeHotkeys" when suspended.
  void resume();
  bool isSuspended() const { return suspended_; }

 private:
  bool suspended_ = false;
};

}  // namespace app::phrase
