/*
 * Builds the feedback form and runs one submission at a time through the rate gate. The state
 * flags, the counter record and the last gate decision are the shared data: evaluate refreshes the
 * decision, rebuild turns it all into labels, captions and enabled states, and syncTimer runs the
 * countdown while a gap is left. A submission goes from submit through the send future to a save
 * of the new counters, and only then is the form released. The dialog may be destroyed at any
 * point of that path, so the callbacks hold it weakly. showFeedbackDialog gathers the inputs first
 * and then opens the form in a modal overlay.
 */
#include "app/modules/settings/feedback_dialog.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>
#include <cmath>
#include <stdexcept>

#include "app/modules/settings/settings_names.h"
#include "app/modules/settings/settings_texts.h"
#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/theme/app_text_style.h"
#include "app/widgets/theme/theme_colors.h"
#include "common/clock.h"
#include "common/futures.h"

namespace app::settings {
namespace {

constexpr int kFeedbackDialogWidth = 380;
constexpr int kInputLines = 6;
constexpr int kCaptionGap = 8;
constexpr qreal kFieldRadius = 6;
constexpr int kFieldPadding = 10;

// The outline around the multi-line input: the outline colour, the accent at 1.5 px
// while the input has the focus.
class FieldFrame : public QWidget {
 public:
  // The edit becomes a child of the frame. Focus events go to the edit and not to the frame, so
  // the frame watches them with an event filter to know when its outline must be redrawn.
  FieldFrame(QPlainTextEdit* edit, QWidget* parent) : QWidget(parent), edit_(edit) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kFieldPadding, 6, 4, 6);
    edit->setParent(this);
    layout->addWidget(edit);
    edit->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == edit_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) update();
    return QWidget::eventFilter(watched, event);
  }
  void paintEvent(QPaintEvent*) override {
    const AppTheme& theme = themeOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A disabled input, as during a send, gets the plain outline.
    const bool focused = edit_->hasFocus() && edit_->isEnabled();
    const qreal w = focused ? 1.5 : 1.0;
    p.setPen(QPen(focused ? theme.palette.accent : theme.palette.outline, w));
    p.setBrush(Qt::NoBrush);
    // The stroke is centred on the path, so the rectangle shrinks by half the pen width to keep it
    // inside the widget: 0.75 px for the 1.5 px accent line.
    p.drawRoundedRect(QRectF(rect()).adjusted(w / 2, w / 2, -w / 2, -w / 2), kFieldRadius, kFieldRadius);
  }

 private:
  QPlainTextEdit* edit_;
};

// The key becomes the object name, by which FeedbackDialog::caption finds the label. The gap above
// the text is the label's own margin, so a hidden caption leaves no empty space in the column.
widgets::ElidedLabel* captionLabel(const QString& key, const QString& text, const QColor& color, QWidget* parent) {
  const AppTheme& theme = themeOf(parent);
  const AppTextStyle caption = AppTextStyle::caption(theme, color);
  auto* label = new widgets::ElidedLabel(text, caption.font(theme), caption.color, parent);
  label->setObjectName(key);
  label->setContentsMargins(0, kCaptionGap, 0, 0);
  return label;
}

}  // namespace

// The colours are read from the parent's theme once, here. The captions are all created now and
// rebuild only shows or hides them.
FeedbackDialog::FeedbackDialog(FeedbackState state, std::optional<QString> fingerprint, bool loggedIn,
                               const SettingsServices& services, QWidget* parent)
    : DialogCard(parent),
      state_(std::move(state)),
      fingerprint_(std::move(fingerprint)),
      loggedIn_(loggedIn),
      services_(services) {
  setObjectName(QStringLiteral("feedback-dialog"));
  const AppTheme& theme = themeOf(parent);
  const bool dark = widgets::isDark(theme);
  auto* content = new QWidget(this);
  content->setFixedWidth(kFeedbackDialogWidth);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  input_ = new QPlainTextEdit;
  input_->setObjectName(QStringLiteral("feedback-input"));
  input_->setAccessibleName(QString::fromUtf8(texts::kFeedbackHint));
  input_->setPlaceholderText(QString::fromUtf8(texts::kFeedbackHint));
  input_->setFrameShape(QFrame::NoFrame);
  const AppTextStyle body = AppTextStyle::body(theme);
  input_->setFont(body.font(theme));
  QPalette pal = input_->palette();
  pal.setColor(QPalette::Base, Qt::transparent);
  pal.setColor(QPalette::Text, body.color);
  pal.setColor(QPalette::PlaceholderText, theme.palette.textTertiary);
  input_->setPalette(pal);
  input_->document()->setDocumentMargin(0);
  // The line spacing is rounded up before it is multiplied, so six lines fit: a spacing of 18.4
  // gives 19, and a height of 6 * 19 + 4 = 118.
  const int lineHeight = int(std::ceil(QFontMetricsF(input_->font()).lineSpacing()));
  input_->setFixedHeight(lineHeight * kInputLines + 4);
  auto* frame = new FieldFrame(input_, content);
  column->addWidget(frame);

  const AppTextStyle caption = AppTextStyle::caption(theme);
  auto* counter = new widgets::ElidedLabel(QStringLiteral("0/%1").arg(kMaxLength), caption.font(theme),
                                           theme.palette.textSecondary, content);
  counter->setObjectName(QStringLiteral("feedback-counter"));
  counter->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  counter->setContentsMargins(0, 4, 0, 0);
  counter_ = counter;
  column->addWidget(counter, 0, Qt::AlignRight);

  using widgets::ThemeColors;
  loginCaption_ = captionLabel(QStringLiteral("feedback-login-required"),
                               QString::fromUtf8(texts::kFeedbackLoginRequired),
                               ThemeColors::announcement(QStringLiteral("gray"), dark), content);
  successCaption_ = captionLabel(QStringLiteral("feedback-success"), QString::fromUtf8(texts::kFeedbackSuccess),
                                 ThemeColors::announcement(QStringLiteral("green"), dark), content);
  dailyCaption_ = captionLabel(QStringLiteral("feedback-daily-limit"), QString::fromUtf8(texts::kFeedbackDailyLimit),
                               ThemeColors::announcement(QStringLiteral("red"), dark), content);
  failedCaption_ = captionLabel(QStringLiteral("feedback-failed"), QString::fromUtf8(texts::kFeedbackFailed),
                                ThemeColors::announcement(QStringLiteral("red"), dark), content);
  for (QWidget* c : {loginCaption_, successCaption_, dailyCaption_, failedCaption_}) column->addWidget(c);

  const AppTextStyle h1 = AppTextStyle::h1(theme);
  auto* title = new widgets::ElidedLabel(QString::fromUtf8(texts::kFeedbackTitle), h1.font(theme), h1.color, this);
  title->setFixedWidth(kFeedbackDialogWidth);
  cancel_ = new widgets::DialogButton(widgets::DialogButton::Kind::text, QString::fromUtf8(texts::kCancel), this);
  submit_ = new widgets::DialogButton(widgets::DialogButton::Kind::filled, QString::fromUtf8(texts::kFeedbackSubmit),
                                      this);
  submit_->setObjectName(QStringLiteral("feedback-submit"));
  setParts(title, content, {cancel_, submit_});

  connect(cancel_, &QPushButton::clicked, this, [this] { emit done(false); });
  connect(submit_, &QPushButton::clicked, this, &FeedbackDialog::submit);
  connect(input_, &QPlainTextEdit::textChanged, this, [this] {
    const QString text = input_->toPlainText();
    if (text.size() > kMaxLength) {
      // Typing or pasting beyond the limit keeps the first 500 characters.
      QSignalBlocker block(input_);
      // With the signals blocked, this replacement does not call the handler again. It also resets
      // the cursor, which is why the cursor is moved to the end afterwards.
      input_->setPlainText(text.left(kMaxLength));
      input_->moveCursor(QTextCursor::End);
    }
    // The text is read again because it may just have been cut: 480 characters plus a paste of 30
    // shows 500/500, not 510/500.
    static_cast<widgets::ElidedLabel*>(counter_)->setText(
        QStringLiteral("%1/%2").arg(input_->toPlainText().size()).arg(kMaxLength));
  });

  timer_.setInterval(1000);
  connect(&timer_, &QTimer::timeout, this, &FeedbackDialog::tick);
  // The order matters: rebuild and syncTimer both read the decision that evaluate stores. A dialog
  // opened within the gap starts its countdown here.
  evaluate();
  rebuild();
  syncTimer();
}

QWidget* FeedbackDialog::caption(const QString& key) const { return findChild<QWidget*>(key); }

QDateTime FeedbackDialog::now() const {
  const vorlenta::Clock& clock = services_.clock ? *services_.clock : vorlenta::Clock::system();
  return clock.nowLocal();
}

void FeedbackDialog::evaluate() { decision_ = FeedbackGate::evaluate(fingerprint_, now(), state_); }

// Worked out from the counters and not from decision_, because the gate reports the interval first
// and would hide a used-up day during the gap after the fifth submission.
bool FeedbackDialog::dailyExhausted() const {
  const FeedbackState s = state_.forDevice(fingerprint_);
  return s.day == FeedbackGate::dayKey(now()) && s.dayCount > FeedbackGate::kDailyLimit - 1;
}

// Reads the stored decision, so the value moves only when evaluate runs. A wait of 42,700 ms gives
// 42. If the fifth submission was 10 s ago, the decision is interval with 50 s left, but the
// result is 0 and the daily caption is shown in place of a countdown.
int FeedbackDialog::cooldown() const {
  if (decision_.allowed || decision_.reason != FeedbackBlockReason::interval || dailyExhausted()) return 0;
  return int(decision_.wait.count() / 1000);
}

// Can be called repeatedly: a running timer is not restarted, which would delay its next tick.
void FeedbackDialog::syncTimer() {
  if (cooldown() == 0) {
    timer_.stop();
    return;
  }
  if (!timer_.isActive()) timer_.start();
}

void FeedbackDialog::tick() {
  evaluate();
  rebuild();
  if (cooldown() == 0) syncTimer();
}

// Derives the whole visible state from the flags and the decision, so it must follow each change
// to them. Sending takes precedence over the countdown in the button's label.
void FeedbackDialog::rebuild() {
  const bool exhausted = dailyExhausted();
  const int wait = cooldown();
  input_->setReadOnly(sending_);
  input_->setEnabled(!sending_);
  cancel_->setEnabled(!sending_);
  QString label;
  if (sending_) {
    label = QString::fromUtf8(texts::kFeedbackSending);
  } else if (wait == 0) {
    label = QString::fromUtf8(texts::kFeedbackSubmit);
  } else {
    label = QString::number(wait) + QLatin1Char('s');
  }
  submit_->setText(label);
  submit_->setEnabled(loggedIn_ && !exhausted && wait == 0 && !sending_);
  loginCaption_->setVisible(!loggedIn_);
  successCaption_->setVisible(sent_);
  dailyCaption_->setVisible(exhausted);
  failedCaption_->setVisible(failed_ && !sending_);
  submit_->updateGeometry();
  // Captions that appear or vanish change the height the card needs.
  adjustSize();
}

// Repeats the button's conditions, since this is public and can be called without a click. Text of
// only spaces is dropped here; the button does not reflect that.
void FeedbackDialog::submit() {
  const QString text = input_->toPlainText().trimmed();
  if (!loggedIn_ || text.isEmpty() || dailyExhausted() || cooldown() != 0 || sending_) return;
  // Set before the sender is called, so that a second call returns early until the outcome is
  // handled.
  sending_ = true;
  sent_ = false;
  failed_ = false;
  rebuild();

  // The callback can run after the dialog is gone, so it gets a weak pointer and its own copies of
  // what it needs to count the submission.
  QPointer<FeedbackDialog> self(this);
  SettingsServices services = services_;
  const std::optional<QString> fingerprint = fingerprint_;
  const QDateTime submittedAt = now();
  QFuture<void> send;
  try {
    // A missing sender and one that throws at once both become a failed future, so the callback
    // below handles every failure in one place.
    send = services.sendFeedback ? services.sendFeedback(text)
                                 : QtFuture::makeExceptionalFuture(std::make_exception_ptr(
                                       std::runtime_error("no feedback sender")));
  } catch (...) {
    send = QtFuture::makeExceptionalFuture(std::current_exception());
  }
  futures::whenDone(send, [self, services, fingerprint, submittedAt](QFuture<void> f) {
    bool ok = true;
    try {
      futures::takeResult(f);
    } catch (...) {
      ok = false;
    }
    if (!self) {
      // The dialog went while sending: an accepted send still counts.
      if (ok && services.prefs)
        (void)FeedbackState::load(*services.prefs).afterSubmit(submittedAt, fingerprint).save(*services.prefs);
      return;
    }
    if (!ok) {
      // The text stays in the input and the counters are untouched, so the user can try again at
      // once.
      self->sending_ = false;
      self->failed_ = true;
      self->evaluate();
      self->rebuild();
      return;
    }
    // Counted from the moment of the submission, as the server saw it accepted.
    self->state_ = self->state_.afterSubmit(submittedAt, fingerprint);
    // The new counters already apply in this dialog; whether the save succeeds is not looked at
    // below. Without a store the ready future just leads on to the same final step.
    QFuture<bool> saved =
        services.prefs ? self->state_.save(*services.prefs) : QtFuture::makeReadyFuture(false);
    futures::whenDone(saved, [self](QFuture<bool>) {
      // Checked again because the dialog may have closed during the save. Until this point
      // sending_ has stayed true, which keeps a second submission from overlapping the writes.
      if (!self) return;
      self->sending_ = false;
      self->evaluate();
      self->sent_ = true;
      // Clearing also resets the character counter through textChanged.
      self->input_->clear();
      self->rebuild();
      self->syncTimer();
    });
  });
}

// The dialog appears only once the fingerprint future has finished. A fingerprint that is missing
// or fails to load counts as none and does not keep the dialog from opening.
QFuture<void> showFeedbackDialog(QWidget* context, const SettingsServices& services,
                                 std::function<void(FeedbackDialog*)> shown) {
  QPointer<QWidget> target(context);
  const FeedbackState state = services.prefs ? FeedbackState::load(*services.prefs) : FeedbackState{};
  QFuture<std::optional<QString>> fingerprint;
  try {
    fingerprint = services.fingerprint ? services.fingerprint() : futures::readyFuture(std::optional<QString>());
  } catch (...) {
    fingerprint = futures::readyFuture(std::optional<QString>());
  }
  auto p = futures::makePromise<void>();
  futures::whenDone(fingerprint, [p, target, services, state, shown](QFuture<std::optional<QString>> f) {
    std::optional<QString> fp;
    try {
      fp = futures::takeResult(f);
    } catch (...) {
    }
    bool loggedIn = true;
    try {
      if (services.loggedIn) loggedIn = services.loggedIn();
    } catch (...) {
      // A failing login query counts as logged in, the same as having no query at all.
      loggedIn = true;
    }
    // The widget went while the fingerprint was being fetched; the promise is still resolved so
    // that the caller does not wait forever.
    if (!target) return futures::resolve(p);
    auto* dialog = new FeedbackDialog(state, fp, loggedIn, services, target->window());
    auto* overlay = new widgets::ModalOverlay(target, dialog);
    dialog->input()->setFocus();
    if (shown) shown(dialog);
    // The value given by done is dropped: callers learn only that the dialog has closed.
    futures::whenDone(widgets::finishWith<bool>(overlay, dialog, &FeedbackDialog::done),
                      [p](QFuture<std::optional<bool>>) { futures::resolve(p); });
  });
  return p->future();
}

}  // namespace app::settings
