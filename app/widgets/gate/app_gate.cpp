/*
 * Shows one page at a time in a stacked layout, chosen by the controller's screen(). Both the
 * controller's readyChanged signal and a login state change end in rebuild(), which gets the page
 * from pageFor(), makes it current and drops the login or recovery page no longer shown. The
 * spinner and home page stay in the stack, while the snack bar floats outside the layout.
 */
#include "app/widgets/gate/app_gate.h"

#include <QEvent>
#include <QLabel>
#include <QStackedLayout>

#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/gate/progress_spinner.h"
#include "app/widgets/theme/app_text_style.h"
#include "app/widgets/gate/snack_bar.h"

namespace app::widgets {
namespace {

// Stands in for a page that is not built yet: the page's name, centred.
QWidget* placeholderPage(const QString& name) {
  auto* label = new QLabel(name);
  label->setObjectName(name);
  label->setAlignment(Qt::AlignCenter);
  label->setTextFormat(Qt::PlainText);
  // styleFallbackPage() recognises placeholders by this property and leaves pages without it
  // alone.
  label->setProperty("gatePlaceholder", true);
  return label;
}

}  // namespace

AppGate::AppGate(QWidget* home, gate::GateHooks hooks, gate::GateTimerFactory& timers, QWidget* parent)
    : QWidget(parent), home_(home) {
  setObjectName(QStringLiteral("AppGate"));
  controller_ = std::make_unique<gate::AppGateController>(std::move(hooks), timers);
  stack_ = new QStackedLayout(this);
  stack_->setContentsMargins(0, 0, 0, 0);
  spinner_ = new ProgressSpinner;
  stack_->addWidget(spinner_);
  if (home_) stack_->addWidget(home_);
  snack_ = new SnackBar(this);

  connect(controller_.get(), &gate::AppGateController::readyChanged, this, [this] { rebuild(); });
  connect(controller_.get(), &gate::AppGateController::snackRequested, this,
          [this](const QString& text) { snack_->showMessage(text); });
  // Runs after the connections and the snack bar exist, so a signal sent during setup() is
  // handled. The rebuild() that follows picks the first page even if no signal came.
  controller_->setup();
  rebuild();
}

AppGate::~AppGate() = default;

void AppGate::changeEvent(QEvent* event) {
  if (event->type() == QEvent::ThemeChange)
    for (QWidget* w : {login_.data(), recovery_.data()}) styleFallbackPage(w);
  QWidget::changeEvent(event);
}

void AppGate::styleFallbackPage(QWidget* page) {
  // Null is accepted because changeEvent() passes both pages whether or not they exist at the
  // moment.
  if (!page || !page->property("gatePlaceholder").toBool()) return;
  const AppTheme& theme = themeOf(this);
  QPalette pal = page->palette();
  pal.setColor(QPalette::Window, theme.pageBackground);
  pal.setColor(QPalette::WindowText, theme.palette.textTertiary);
  page->setAutoFillBackground(true);
  page->setPalette(pal);
  page->setFont(AppTextStyle::h2(theme).font(theme));
}

// The controller must take in the new state first, since rebuild() reads the screen from it.
void AppGate::onLoginStateChanged(const std::optional<gate::LoginState>& previous, const gate::LoginState& next) {
  controller_->onLoginStateChanged(previous, next);
  rebuild();
}

QWidget* AppGate::currentPage() const { return stack_->currentWidget(); }

QWidget* AppGate::pageFor(gate::GateScreen screen) {
  switch (screen) {
    case gate::GateScreen::spinner:
      return spinner_;
    case gate::GateScreen::home:
      return home_;
    case gate::GateScreen::login:
      // An existing page is reused, so a repeated rebuild() on the same screen keeps what the user
      // has typed.
      if (!login_) {
        login_ = loginFactory_ ? loginFactory_() : placeholderPage(QStringLiteral("LoginPage"));
        stack_->addWidget(login_);
        styleFallbackPage(login_);
      }
      return login_;
    case gate::GateScreen::recovery:
      if (!recovery_) {
        recovery_ = recoveryFactory_ ? recoveryFactory_() : placeholderPage(QStringLiteral("AccountRecoveryPage"));
        stack_->addWidget(recovery_);
        styleFallbackPage(recovery_);
      }
      return recovery_;
  }
  return spinner_;
}

void AppGate::rebuild() {
  shown_ = controller_->screen();
  // The new page becomes current before the old one is dropped, so removing the old one does not
  // make the layout choose a page itself. Without a home page the switch is skipped.
  if (QWidget* page = pageFor(shown_)) stack_->setCurrentWidget(page);
  // The login and recovery pages live while they are shown: the next visit starts
  // with a fresh page (empty fields, nothing busy).
  if (shown_ != gate::GateScreen::login) dropPage(login_);
  if (shown_ != gate::GateScreen::recovery) dropPage(recovery_);
  snack_->raise();
}

// Takes the member by reference and clears it at once, so pageFor() can build a new page before
// the old one is gone. Removal from the layout neither hides nor deletes the widget, hence both
// calls; the deferred delete lets a page whose own signal led here finish its handler.
void AppGate::dropPage(QPointer<QWidget>& page) {
  if (!page) return;
  stack_->removeWidget(page);
  page->hide();
  page->deleteLater();
  page = nullptr;
}

}  // namespace app::widgets
