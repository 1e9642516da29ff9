/*
 * Shows one card whose form is rebuilt for login, registration or password reset, and sends the
 * entered fields to the server. switchMode sets the mode, drops the code row and the passwords and
 * calls rebuild, which reuses the four long-lived inputs and makes the other widgets anew. submit
 * checks the fields, then either resets the password or asks the auth controller for an attempt,
 * whose outcome onAttempt turns into an error text, the device-limit dialog or a completed login.
 * busy_ admits one submission at a time, and replies that arrive after the page is destroyed are
 * dropped through QPointer guards.
 */
#include "app/modules/account/screens/login_page.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>
#include <stdexcept>

#include "app/core/account/auth_controller.h"
#include "app/core/api/api_client.h"
#include "app/modules/account/form/account_errors.h"
#include "app/modules/account/form/account_texts.h"
#include "app/modules/account/form/code_row.h"
#include "app/modules/account/form/form_widgets.h"
#include "app/modules/account/form/tap_glyph.h"
#include "app/modules/account/screens/device_limit_opener.h"
#include "app/modules/account/screens/login_flow.h"
#include "app/modules/account/screens/screen_names.h"
#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/theme/app_text_style.h"
#include "app/widgets/theme/icon_font.h"
#include "common/futures.h"

namespace app::account_screens {

namespace {

constexpr int kCardWidth = 400;
constexpr int kCardPadding = 32;
constexpr int kGap = 12;
constexpr int kCloseMargin = 12;

// The card: the surface colour, radius 12, a soft shadow.
class LoginCard : public QWidget {
 public:
  explicit LoginCard(QWidget* parent) : QWidget(parent) {
    setFixedWidth(kCardWidth);
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(28);
    shadow->setOffset(0, 4);
    shadow->setColor(QColor(0, 0, 0, 30));
    setGraphicsEffect(shadow);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const AppTheme& theme = themeOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(theme.palette.hairline, 1));
    p.setBrush(theme.palette.surface);
    // The half-pixel inset puts the 1 px outline on whole pixels; drawn along rect() itself, its
    // outer half would be cut off.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
  }
};

QLabel* plainLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  // Error texts are shown in such a label too, and with Qt's automatic detection a message
  // containing tags would be rendered as rich text.
  label->setTextFormat(Qt::PlainText);
  return label;
}

void paintLabel(QLabel* label, const AppTextStyle& style, const AppTheme& theme, std::optional<QColor> color = {}) {
  label->setFont(style.font(theme));
  QPalette pal = label->palette();
  pal.setColor(QPalette::WindowText, color.value_or(style.color));
  label->setPalette(pal);
}

}  // namespace

LoginPage::LoginPage(Env env, QWidget* parent) : QWidget(parent), env_(std::move(env)) {
  setObjectName(QStringLiteral("LoginPage"));
  setAutoFillBackground(false);
  scroll_ = new QScrollArea(this);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  scroll_->viewport()->setAutoFillBackground(false);
  auto* holder = new QWidget;
  holder->setAutoFillBackground(false);
  auto* centre = new QVBoxLayout(holder);
  centre->setContentsMargins(24, 56, 24, 24);
  card_ = new LoginCard(holder);
  // The equal stretches centre the card vertically while there is room; in a low window they
  // shrink to nothing and the page scrolls.
  centre->addStretch(1);
  centre->addWidget(card_, 0, Qt::AlignHCenter);
  centre->addStretch(1);
  // setWidget switches autoFillBackground on for the widget it takes, so the flag has to be
  // cleared again after this call.
  scroll_->setWidget(holder);
  holder->setAutoFillBackground(false);  // the page's own ground shows through

  auto* outer = new QVBoxLayout(card_);
  outer->setContentsMargins(kCardPadding, kCardPadding, kCardPadding, kCardPadding);
  outer->setSpacing(0);
  form_ = new QVBoxLayout();
  form_->setContentsMargins(0, 0, 0, 0);
  form_->setSpacing(kGap);
  outer->addLayout(form_);
  // The error box sits in the outer layout and not in form_, so a rebuild leaves it in place.
  errorBox_ = plainLabel(QString(), card_);
  errorBox_->setWordWrap(true);
  errorBox_->setObjectName(QStringLiteral("LoginErrorBox"));
  errorBox_->hide();
  outer->addSpacing(kGap);
  outer->addWidget(errorBox_);

  loginEmail_ = new FormInput(texts::email, false, card_);
  accountEmail_ = new FormInput(texts::email, false, card_);
  password_ = new FormInput(texts::password, true, card_);
  confirmation_ = new FormInput(texts::repeatPassword, true, card_);
  // The submitted signal counts only from the last field of the current mode: the password in
  // login, the confirmation otherwise. Both connections last as long as the page, so the mode is
  // read when the signal comes.
  connect(password_, &FormInput::submitted, this, [this] {
    if (mode_ == Mode::login) submit();
  });
  connect(confirmation_, &FormInput::submitted, this, [this] {
    if (mode_ != Mode::login) submit();
  });

  close_ = new TapGlyph(widgets::icons::close, 18, 36, this);
  close_->setHoverDanger(true);
  close_->setAccessibleName(texts::close);
  connect(close_, &TapGlyph::tapped, this, [this] {
    if (env_->hideWindow) env_->hideWindow();
  });
  rebuild();
  applyTheme();
}

LoginPage::~LoginPage() = default;

void LoginPage::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), themeOf(this).pageBackground);
}

// The page has no layout of its own, so the scroll area and the close button are placed by hand.
// The scroll area covers the whole page; without raise it could lie over the button and take its
// clicks. On a 1000 px wide page a 36 px button starts at x = 1000 - 12 - 36 = 952.
void LoginPage::resizeEvent(QResizeEvent*) {
  scroll_->setGeometry(rect());
  close_->move(width() - kCloseMargin - close_->width(), kCloseMargin);
  close_->raise();
}

void LoginPage::showEvent(QShowEvent* event) {
  applyTheme();
  QWidget::showEvent(event);
}

void LoginPage::changeEvent(QEvent* event) {
  if (event->type() == QEvent::ThemeChange || event->type() == QEvent::ParentChange) applyTheme();
  QWidget::changeEvent(event);
}

// The labels hold copies of the theme's fonts and colours, so this has to run again after a theme
// change and after a rebuild. rebuild marks its labels with the loginRole property; a label
// without a known role is left as it is.
void LoginPage::applyTheme() {
  const AppTheme& theme = themeOf(this);
  const QColor red = theme.palette.error;
  QColor ground = red;
  ground.setAlphaF(0.10f);
  errorBox_->setFont(AppTextStyle::body(theme).font(theme));
  // HexArgb writes the alpha into the style sheet; the plain #rrggbb form would turn the 10 % tint
  // into solid red.
  errorBox_->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border-radius: 8px; padding: 10px 12px; }")
                               .arg(red.name(QColor::HexArgb), ground.name(QColor::HexArgb)));
  for (QLabel* label : card_->findChildren<QLabel*>()) {
    if (label == errorBox_) continue;
    const QString role = label->property("loginRole").toString();
    if (role == QLatin1String("title"))
      paintLabel(label, AppTextStyle::h1(theme), theme);
    else if (role == QLatin1String("dot"))
      paintLabel(label, AppTextStyle::body(theme), theme, theme.palette.textTertiary);
    else if (role == QLatin1String("grey"))
      paintLabel(label, AppTextStyle::body(theme), theme, theme.palette.textSecondary);
  }
}

// Makes the row once per visit to a mode. CodeRow gets two callbacks: the first throws when the
// e-mail is not valid, the second sends the code. Both read accountEmail_ when they run, so an
// address edited after the row was made is the one used.
CodeRow* LoginPage::codeRowOrCreate() {
  if (codeRow_) return codeRow_;
  QPointer<LoginPage> self(this);
  codeRow_ = new CodeRow(
      [self] {
        if (!self || !isValidEmail(self->accountEmail_->text().trimmed()))
          throw std::runtime_error("邮箱格式不正确");
      },
      [self]() -> QFuture<void> {
        if (!self || !self->env_->client) throw std::runtime_error("连接服务器失败");
        const QString scene =
            self->mode_ == Mode::registration ? QStringLiteral("register") : QStringLiteral("reset");
        // The bool of the reply is dropped, so only a request that fails counts as a failure.
        return self->env_->client->sendCode(self->accountEmail_->text().trimmed(), scene) | vorlenta::futures::then([](bool) {});
      },
      card_);
  return codeRow_;
}

// mode_ must be set before rebuild, which reads it. codeRow_ is emptied at once although the old
// row is deleted later; otherwise codeRowOrCreate would hand the old row back.
void LoginPage::switchMode(Mode mode) {
  mode_ = mode;
  if (codeRow_) codeRow_->deleteLater();
  codeRow_ = nullptr;
  setError(QString());
  password_->clear();
  confirmation_->clear();
  rebuild();
}

void LoginPage::rebuild() {
  // The widgets of the previous mode go; the four fields stay.
  while (QLayoutItem* item = form_->takeAt(0)) {
    if (QLayout* l = item->layout()) {
      while (QLayoutItem* inner = l->takeAt(0)) delete inner;
    }
    // Deleting a layout item frees only the layout's entry; the widget it pointed to lives on and
    // is dealt with below.
    delete item;
  }
  // deleteLater and not delete: the call can come from the click handler of a link or button in
  // this list, which must still exist when the handler returns.
  for (const auto& w : transient_)
    if (w) w->deleteLater();
  transient_.clear();
  // Hidden inputs keep their text and their connections, so add only has to show them again.
  for (QWidget* w : {static_cast<QWidget*>(loginEmail_), static_cast<QWidget*>(accountEmail_),
                     static_cast<QWidget*>(password_), static_cast<QWidget*>(confirmation_)})
    w->hide();

  // Marks a widget for removal at the next rebuild. The four inputs must not go through here, and
  // the code row does not either, as switchMode deletes it.
  auto keep = [this](QWidget* w) {
    transient_ << w;
    return w;
  };
  // show is needed for both kinds of widget: the inputs were hidden above, and a child made after
  // its parent became visible stays hidden until it is shown.
  auto add = [this](QWidget* w) {
    form_->addWidget(w);
    w->show();
  };
  auto titleText = mode_ == Mode::login          ? texts::login
                   : mode_ == Mode::registration ? texts::registerNew
                                                 : texts::resetTitle;
  auto* title = plainLabel(titleText, card_);
  title->setProperty("loginRole", QStringLiteral("title"));
  add(keep(title));

  // Only the row is marked for removal; the parts become its children and are deleted with it.
  auto linkRow = [&](QList<QWidget*> parts) {
    auto* row = new QWidget(card_);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(6);
    h->addStretch(1);
    for (QWidget* w : parts) {
      w->setParent(row);
      h->addWidget(w);
    }
    h->addStretch(1);
    add(keep(row));
  };
  auto dot = [this] {
    auto* l = plainLabel(texts::dot, card_);
    l->setProperty("loginRole", QStringLiteral("dot"));
    return l;
  };

  QPointer<LoginPage> self(this);
  switch (mode_) {
    case Mode::login: {
      add(loginEmail_);
      password_->edit()->setPlaceholderText(texts::password);
      add(password_);
      submit_ = new PrimaryButton(texts::login, true, card_);
      add(keep(submit_));
      linkRow({new FormLink(texts::registerNew, [self] { if (self) self->switchMode(Mode::registration); }),
               dot(),
               new FormLink(texts::forgotPassword, [self] { if (self) self->switchMode(Mode::reset); })});
      break;
    }
    case Mode::registration:
    case Mode::reset: {
      const bool reg = mode_ == Mode::registration;
      accountEmail_->edit()->setPlaceholderText(reg ? texts::email : texts::registeredEmail);
      add(accountEmail_);
      add(codeRowOrCreate());
      password_->edit()->setPlaceholderText(reg ? texts::passwordHint
                                                : texts::newPasswordHint);
      add(password_);
      confirmation_->edit()->setPlaceholderText(reg ? texts::repeatPassword
                                                    : texts::repeatNewPassword);
      add(confirmation_);
      if (reg) {
        submit_ = new PrimaryButton(texts::registerButton, true, card_);
        add(keep(submit_));
        auto* have = plainLabel(QStringLiteral("已有账号？"), card_);
        have->setProperty("loginRole", QStringLiteral("grey"));
        linkRow({have, new FormLink(QStringLiteral("返回登录"), [self] { if (self) self->switchMode(Mode::login); })});
      } else {
        auto* bar = new ActionBar(texts::cancel, texts::changePassword, card_);
        connect(bar->cancelButton(), &QPushButton::clicked, this, [this] { switchMode(Mode::login); });
        // Here the submit button comes from the bar, so the bar is what gets marked for removal.
        submit_ = bar->confirmButton();
        add(keep(bar));
      }
      break;
    }
  }
  // submit_ is a different button after each rebuild, so it is connected again and given the
  // current busy state; the new labels likewise still need their fonts and colours.
  connect(submit_, &QPushButton::clicked, this, &LoginPage::submit);
  submit_->setBusy(busy_);
  applyTheme();
}

void LoginPage::setBusy(bool busy) {
  busy_ = busy;
  if (submit_) submit_->setBusy(busy);
}

void LoginPage::setError(const QString& error) {
  error_ = error;
  errorBox_->setText(error);
  errorBox_->setVisible(!error.isEmpty());
}

// Once busy is set, each way out has to clear it again, or the check at the top would refuse later
// submissions.
void LoginPage::submit() {
  if (busy_) return;
  setBusy(true);
  setError(QString());
  const Mode mode = mode_;
  if (mode != Mode::login) {
    // The chain stops at the first failure, so one message is shown at a time. The e-mail is
    // trimmed, while passwords count as typed, spaces included: "abcde" with 5 characters is
    // refused, "abcdef" with 6 goes on to the comparison with the confirmation.
    QString failure;
    if (!isValidEmail(accountEmail_->text().trimmed()))
      failure = texts::badEmail;
    else if (!codeRow_ || codeRow_->text().isEmpty())
      failure = texts::enterEmailCode;
    else if (password_->text().size() < 6)
      failure = QStringLiteral("密码至少 6 位");
    else if (password_->text() != confirmation_->text())
      failure = texts::passwordsDiffer;
    if (!failure.isEmpty()) {
      setBusy(false);
      setError(failure);
      return;
    }
  }
  QPointer<LoginPage> self(this);
  // Copied before the request, because the fields can be edited and the code row replaced while
  // the reply is awaited.
  const QString pw = password_->text();
  const QString code = codeRow_ ? codeRow_->text() : QString();
  if (mode == Mode::reset) {
    const QString email = accountEmail_->text().trimmed();
    QFuture<void> reset = env_->client ? env_->client->resetPassword(email, code, pw) : noClient<void>();
    futures::whenDone(reset, [self](QFuture<void> done) {
      if (!self) return;
      try {
        futures::takeResult(done);
      } catch (...) {
        self->setBusy(false);
        self->setError(texts::resetFailed + errMsg(std::current_exception()));
        return;
      }
      // Cleared before switchMode, whose rebuild passes busy_ on to the new submit button.
      self->setBusy(false);
      self->setError(QString());
      showToast(self, texts::passwordReset);
      self->switchMode(Mode::login);
    });
    return;
  }
  const QString email = (mode == Mode::login ? loginEmail_ : accountEmail_)->text().trimmed();
  if (!env_->auth) {
    setBusy(false);
    return;
  }
  QFuture<account::LoginAttempt> attempt = mode == Mode::login ? env_->auth->loginAttempt(email, pw)
                                                                 : env_->auth->registerAttempt(email, pw, code);
  // onAttempt runs inside the try as well, so an exception thrown while the answer is handled also
  // clears busy and appears in the error box.
  futures::whenDone(attempt, [self, email, pw](QFuture<account::LoginAttempt> done) {
    if (!self) return;
    try {
      self->onAttempt(futures::takeResult(done), email, pw);
    } catch (...) {
      self->setBusy(false);
      self->setError(shownError(std::current_exception()));
    }
  });
}

// A refusal shows its text and, for a device limit, also opens that dialog with the e-mail and
// password that were sent, not with what the fields hold by now. An attempt with neither refusal
// nor result just ends the busy state.
void LoginPage::onAttempt(const account::LoginAttempt& attempt, const QString& email, const QString& password) {
  setBusy(false);
  setError(attempt.fail ? locFail(*attempt.fail) : QString());
  if (attempt.fail) {
    if (attempt.fail->isDeviceLimit()) openDeviceLimit(this, env_, email, password, *attempt.fail);
    return;
  }
  if (!attempt.result) return;
  // The move into the account and the completed login; the gate then replaces the
  // page. The button stays busy meanwhile.
  setBusy(true);
  QPointer<LoginPage> self(this);
  futures::whenDone(completeLogin(env_, *attempt.result), [self](QFuture<void> done) {
    if (!self) return;
    // Cleared on success too, in case the page is still there when the login completes.
    self->setBusy(false);
    try {
      futures::takeResult(done);
    } catch (...) {
      self->setError(shownError(std::current_exception()));
    }
  });
}

}  // namespace app::account_screens
