/*
 * Pairs a code input with a button that requests the code and then counts down to the next
 * request. A click runs the check, starts the countdown and only then calls the send, so the count
 * does not wait for the answer. Two states hold back a new request: `remaining_` disables the
 * button, and `sending_` makes a click do nothing.
 */
#include "app/modules/account/form/code_row.h"

#include <QHBoxLayout>
#include <QPointer>

#include "app/modules/account/form/account_errors.h"
#include "app/modules/account/form/account_texts.h"
#include "app/modules/account/form/form_widgets.h"
#include "app/widgets/toast/hint_dialog.h"
#include "common/futures.h"

namespace app::account_form {

namespace futures = vorlenta::futures;

CodeRow::CodeRow(std::function<void()> check, std::function<QFuture<void>()> send, QWidget* parent)
    : QWidget(parent), check_(std::move(check)), send_(std::move(send)) {
  input_ = new FormInput(texts::code, false, this);
  button_ = new SecondaryButton(QString(), this);
  button_->setFixedWidth(130);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  row->addWidget(input_, 1);
  row->addWidget(button_);
  connect(button_, &QPushButton::clicked, this, &CodeRow::requestCode);
  connect(&timer_, &QTimer::timeout, this, &CodeRow::tick);
  refresh();
}

QString CodeRow::text() const { return input_->text().trimmed(); }

QString CodeRow::buttonLabel() const {
  if (remaining_ > 0) return QStringLiteral("重发验证码（") + QString::number(remaining_) + QStringLiteral("）");
  return sent_ ? QStringLiteral("重发验证码") : QStringLiteral("获取验证码");
}

void CodeRow::refresh() {
  button_->setText(buttonLabel());
  button_->setAccessibleName(buttonLabel());
  button_->setEnabled(remaining_ == 0);
  emit stateChanged();
}

void CodeRow::requestCode() {
  // The count can reach 0 while the send or its error hint is still open; the button is enabled by
  // then, and this test stops a second request.
  if (sending_) return;
  try {
    // The check refuses by throwing. No state has changed yet, so the user can correct the input
    // and click again at once.
    if (check_) check_();
  } catch (...) {
    widgets::showHintDialog(this, cleanErrMsg(std::current_exception()));
    return;
  }
  sending_ = true;
  sent_ = true;
  remaining_ = kCountdownSeconds;
  startCountdown();
  // The code is what the user types next; focus moves there before the button is
  // disabled, which would pass the focus on down the form.
  input_->setFocus(Qt::OtherFocusReason);
  refresh();
  QPointer<CodeRow> self(this);
  QFuture<void> sending;
  try {
    sending = send_ ? send_() : futures::settledFuture<void>([] {});
  } catch (...) {
    // An exception thrown by the call itself becomes a failed future, so both kinds of failure
    // reach the handler below.
    sending = futures::settledFuture<void>([e = std::current_exception()] { std::rethrow_exception(e); });
  }
  futures::whenDone(sending, [self](QFuture<void> done) {
    // The row may be destroyed before the send ends.
    if (!self) return;
    try {
      futures::takeResult(done);
    } catch (...) {
      // The count goes on; the next request waits until the hint is closed.
      futures::whenDone(widgets::showHintDialog(self, cleanErrMsg(std::current_exception())),
                        [self](QFuture<void>) {
                          if (self) self->sending_ = false;
                        });
      return;
    }
    self->sending_ = false;
  });
}

void CodeRow::startCountdown() {
  timer_.stop();
  timer_.start(tickMs_);
}

void CodeRow::tick() {
  // The tick at 1 goes straight to the enabled button, so the label never shows a 0.
  if (remaining_ > 1) {
    --remaining_;
  } else {
    timer_.stop();
    remaining_ = 0;
  }
  refresh();
}

}  // namespace app::account_form
