#pragma once
// The feedback dialog: a text of at most 500 characters sent to the server by a
// logged-in user, behind the rate gate (one per 60 s, five per local day and device).
// The counters advance only for a send the server accepted; a failed send says so,
// keeps the text and does not count.

#include <QFuture>
#include <QPlainTextEdit>
#include <QTimer>
#include <optional>

#include "app/modules/settings/feedback_gate.h"
#include "app/modules/settings/settings_services.h"
#include "app/widgets/dialogs/dialog_parts.h"

namespace app::settings {

class FeedbackDialog : public widgets::DialogCard {
  Q_OBJECT
 public:
  static constexpr int kMaxLength = 500;

  FeedbackDialog(FeedbackState state, std::optional<QString> fingerprint, bool loggedIn,
                 const SettingsServices& services, QWidget* parent);

  QPlainTextEdit* input() const { return input_; }
  widgets::DialogButton* submitButton() const { return submit_; }
  widgets::DialogButton* cancelButton() const { return cancel_; }
  // The captions under the field (hidden while their condition does not hold).
  QWidget* caption(const QString& key) const;

  const FeedbackState& state() const { return state_; }
  const FeedbackDecision& decision() const { return decision_; }
  bool sending() const { return sending_; }
  bool sent() const { return sent_; }
  bool dailyExhausted() const;
  // Seconds left of the 60-second gap (rounded down), 0 when the daily limit holds.
  int cooldown() const;
  bool countdownRunning() const { return timer_.isActive(); }

  // One countdown tick: re-evaluates the gate and refreshes the button.
  void tick();
  // Sends the trimmed text when the gate and the state allow it; otherwise nothing.
  void submit();

 signals:
  void done(std::optional<bool> closed);

 private:
  QDateTime now() const;
  void evaluate();
  void syncTimer();
  void rebuild();

  FeedbackState state_;
  std::optional<QString> fingerprint_;
  bool loggedIn_;
  SettingsServices services_;
  FeedbackDecision decision_;
  bool sending_ = false;
  bool sent_ = false;
  bool failed_ = false;
  QTimer timer_;
  QPlainTextEdit* input_;
  QWidget* counter_;
  QWidget* loginCaption_;
  QWidget* successCaption_;
  QWidget* dailyCaption_;
  QWidget* failedCaption_;
  widgets::DialogButton* cancel_;
  widgets::DialogButton* submit_;
};

// Loads the counters, gets the fingerprint and the login state, then shows the dialog
// over `context`'s window (unless `context` went meanwhile). Completes when it closes.
QFuture<void> showFeedbackDialog(QWidget* context, const SettingsServices& services,
                                 std::function<void(FeedbackDialog*)> shown = nullptr);

}  // namespace app::settings
