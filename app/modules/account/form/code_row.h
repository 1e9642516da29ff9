#pragma once
// The e-mail code row: the code field and a 130 px button that asks the server for a
// code and then counts 60 seconds down before it allows the next request.
//
// The button reads "获取验证码" before any request, "重发验证码（N）" while counting and
// "重发验证码" afterwards; it is enabled only when the count is 0. A press runs the
// check (a failure shows its message in the hint dialog and changes nothing), starts
// the count and then the send; a failed send shows its text in the hint dialog while
// the count goes on. A second request never starts while one is in flight.

#include <QFuture>
#include <QTimer>
#include <QWidget>
#include <functional>

namespace app::account_form {

class FormInput;
class SecondaryButton;

class CodeRow : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kCountdownSeconds = 60;

  // `check` throws an exception whose message the user sees; `send` asks for the code.
  CodeRow(std::function<void()> check, std::function<QFuture<void>()> send, QWidget* parent = nullptr);

  QString text() const;  // the code, trimmed
  int remaining() const { return remaining_; }
  bool sent() const { return sent_; }
  bool sending() const { return sending_; }
  QString buttonLabel() const;
  SecondaryButton* button() const { return button_; }
  FormInput* input() const { return input_; }

  // One second of the countdown (the timer's tick).
  void tick();
  bool countdownRunning() const { return timer_.isActive(); }
  // The countdown's tick interval (tests set one long enough to drive tick() by hand).
  void setTickIntervalMs(int ms) { tickMs_ = ms; }

 signals:
  void stateChanged();

 private:
  void requestCode();
  void startCountdown();
  void refresh();

  std::function<void()> check_;
  std::function<QFuture<void>()> send_;
  FormInput* input_;
  SecondaryButton* button_;
  QTimer timer_;
  int tickMs_ = 1000;
  int remaining_ = 0;
  bool sent_ = false;
  bool sending_ = false;
};

}  // namespace app::account_form
