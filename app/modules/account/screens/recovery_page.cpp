/*
 * Builds the page out of one centred card and carries its two buttons over to the account
 * controller. The constructor lays out the labels and buttons but gives the labels no font or
 * colour; it only tags each with a role. Showing the page, and later each theme change, runs the
 * pass that reads those tags and styles the labels. Both handlers do nothing when the environment
 * has no controller.
 */
#include "app/modules/account/screens/recovery_page.h"

#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include "app/core/account/auth_controller.h"
#include "app/modules/account/form/account_icons.h"
#include "app/modules/account/form/account_texts.h"
#include "app/modules/account/form/form_widgets.h"
#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/theme/app_text_style.h"
#include "app/widgets/theme/icon_font.h"
#include "common/futures.h"

namespace app::account_screens {

namespace futures = vorlenta::futures;
namespace texts = account_form::texts;
using widgets::AppTextStyle;
using widgets::AppTheme;
using widgets::themeOf;

namespace {

class RecoveryCard : public QWidget {
 public:
  explicit RecoveryCard(QWidget* parent) : QWidget(parent) {
    setMaximumWidth(400);
    // The effect works on the card's painted pixels, so the shadow follows the rounded corners
    // drawn in paintEvent() rather than the widget's rectangle.
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(12);
    shadow->setOffset(0, 2);
    shadow->setColor(QColor(0, 0, 0, 40));
    setGraphicsEffect(shadow);
  }
  // The maximum doubles as the preferred width. The card is added with a horizontal alignment,
  // which gives it its hint instead of the full row, so without this it would shrink to what its
  // labels ask for.
  QSize sizeHint() const override { return {maximumWidth(), QWidget::sizeHint().height()}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(themeOf(this).palette.surface);
    p.drawRoundedRect(QRectF(rect()), 16, 16);
  }
};

// The role is stored as a dynamic property, which applyTheme() reads back; that saves keeping a
// pointer to each label.
QLabel* roleLabel(const QString& text, const char* role, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setTextFormat(Qt::PlainText);
  l->setAlignment(Qt::AlignCenter);
  l->setWordWrap(true);
  l->setProperty("recoveryRole", QString::fromLatin1(role));
  return l;
}

void paint(QLabel* l, const QFont& font, const QColor& color) {
  l->setFont(font);
  QPalette pal = l->palette();
  pal.setColor(QPalette::WindowText, color);
  l->setPalette(pal);
}

}  // namespace

AccountRecoveryPage::AccountRecoveryPage(Env env, QWidget* parent) : QWidget(parent), env_(std::move(env)) {
  setObjectName(QStringLiteral("AccountRecoveryPage"));
  card_ = new RecoveryCard(this);
  auto* column = new QVBoxLayout(card_);
  column->setContentsMargins(32, 32, 32, 32);
  column->setSpacing(12);
  column->addWidget(roleLabel(widgets::iconText(account_form::glyphs::deleteForever), "icon", card_));
  column->addWidget(roleLabel(QStringLiteral("账号已申请删除"), "title", card_));
  column->addWidget(roleLabel(QStringLiteral("该账号已进入删除冷静期，冷静期内可一键恢复；冷静期结束后数据将永久删除且不可恢复。"),
                          "text", card_));
  column->addSpacing(8);
  auto* restore = new account_form::PrimaryButton(QStringLiteral("恢复账号"), true, card_);
  restore_ = restore;
  column->addWidget(restore_);
  auto* logout = new account_form::SecondaryButton(texts::logout, card_);
  logout->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  logout_ = logout;
  column->addWidget(logout_);
  // As wide as the page allows up to 400 (its preferred width), centred.
  auto* centre = new QVBoxLayout(this);
  centre->addStretch(1);
  centre->addWidget(card_, 0, Qt::AlignHCenter);
  centre->addStretch(1);
  connect(restore_, &QPushButton::clicked, this, &AccountRecoveryPage::restore);
  connect(logout_, &QPushButton::clicked, this, &AccountRecoveryPage::logout);
}

// A label whose role is neither "icon" nor "title" gets the body style, so a new role needs its
// own branch here.
void AccountRecoveryPage::applyTheme() {
  const AppTheme& theme = themeOf(this);
  for (QLabel* l : card_->findChildren<QLabel*>()) {
    const QString role = l->property("recoveryRole").toString();
    if (role == QLatin1String("icon"))
      paint(l, widgets::iconFont(48), theme.palette.error);
    else if (role == QLatin1String("title"))
      paint(l, AppTextStyle::h1(theme).font(theme), AppTextStyle::h1(theme).color);
    else
      paint(l, AppTextStyle::body(theme).font(theme), theme.palette.textSecondary);
  }
}

void AccountRecoveryPage::showEvent(QShowEvent* event) {
  applyTheme();
  QWidget::showEvent(event);
}

void AccountRecoveryPage::changeEvent(QEvent* event) {
  // Styling the labels sends them font and palette events, not a ThemeChange to this page, so the
  // call cannot loop.
  if (event->type() == QEvent::ThemeChange) applyTheme();
  QWidget::changeEvent(event);
}

void AccountRecoveryPage::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), themeOf(this).pageBackground);
}

void AccountRecoveryPage::restore() {
  if (!env_->auth) return;
  // The page may be destroyed while the request runs, so the continuation tracks it weakly and
  // holds its own copy of the environment.
  QPointer<AccountRecoveryPage> self(this);
  Env env = env_;
  futures::whenDone(env_->auth->cancelDelete(), [self, env](QFuture<void> done) {
    try {
      // Rethrows the failure of a cancellation that did not succeed, which skips the message
      // below.
      futures::takeResult(done);
    } catch (...) {
      return;  // the page stays as it is; the user may press again
    }
    if (self && env->messageBar) env->messageBar(QStringLiteral("已恢复账号"));
  });
}

void AccountRecoveryPage::logout() {
  // The returned result is dropped; the page has no follow-up step of its own.
  if (env_->auth) (void)env_->auth->logout();
}

}  // namespace app::account_screens
