/*
 * Lays out the date, the ticker and the edit buttons in one row and paints the buttons by hand.
 * User actions leave as signals: a click on the edit button does not change the bar, which
 * switches its buttons only when setEditing is called with the new mode. The clock, the
 * announcements, the link opener and the animation switch come in through the services struct, and
 * the first and last of the row's moving parts, date and ticker, read them directly.
 */
#include "app/modules/home/topbar/home_top_bar.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>

#include "app/modules/home/topbar/announcement_ticker.h"
#include "app/modules/home/topbar/topbar_logic.h"
#include "app/modules/home/topbar/topbar_texts.h"
#include "app/platform/desktop/animation_switch.h"
#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/controls/tinted_svg.h"
#include "app/widgets/theme/app_text_style.h"
#include "common/clock.h"

// Stands outside the namespaces because Q_INIT_RESOURCE declares a global function and would not
// link from inside one.
static void initTopBarAssets() { Q_INIT_RESOURCE(home_topbar_assets); }

namespace app::home {

using namespace app::widgets;

namespace {

constexpr int kInsetLeft = 16;
constexpr int kInsetTop = 8;
constexpr int kInsetRight = 16;
constexpr int kRowHeight = 34;
constexpr int kTickerGap = 16;
constexpr qreal kHoverRadius = 6;

QColor muted(bool dark) { return ThemeColors::of(dark ? Brightness::dark : Brightness::light).textSecondary; }
QColor strong(bool dark) { return ThemeColors::of(dark ? Brightness::dark : Brightness::light).textPrimary; }
QColor hoverFill(bool dark) {
  // A thin veil over the background: white at 6 % on dark, black at 4 % on light.
  QColor c = dark ? QColor(Qt::white) : QColor(Qt::black);
  c.setAlphaF(dark ? 0.06f : 0.04f);
  return c;
}

void ensureAssets() {
  // The static initialiser runs once, so repeated paints cost no further registration.
  static const bool done = (initTopBarAssets(), true);
  (void)done;
}

// Today's date in the body style and the muted colour, read from the clock at each paint.
class DateText : public QWidget {
 public:
  DateText(const vorlenta::Clock* clock, QWidget* parent) : QWidget(parent), clock_(clock) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  }
  QString text() const {
    const vorlenta::Clock& c = clock_ ? *clock_ : vorlenta::Clock::system();
    return todayText(c.nowLocal().date());
  }
  QSize sizeHint() const override {
    const AppTheme& theme = themeOf(this);
    const QFontMetrics fm(AppTextStyle::body(theme).font(theme));
    // Two spare pixels on top of the measured advance keep the last glyph from being cut.
    return QSize(fm.horizontalAdvance(text()) + 2, fm.height());
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const AppTheme& theme = themeOf(this);
    QPainter p(this);
    p.setFont(AppTextStyle::body(theme).font(theme));
    p.setPen(muted(isDark(theme)));
    p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, text());
  }

 private:
  const vorlenta::Clock* clock_;
};

}  // namespace

// ---- buttons ----

TopBarTextButton::TopBarTextButton(const QString& label, QWidget* parent) : TapWidget(parent), label_(label) {
  setCursor(Qt::PointingHandCursor);
  setAccessibleName(label);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize TopBarTextButton::sizeHint() const {
  const QFontMetrics fm(AppTextStyle::tab(theme()).font(theme()));
  // 4 px of outer margin, then 10 px of padding on both sides of the label: a label 50 px wide
  // gives 74.
  return QSize(4 + 10 + fm.horizontalAdvance(label_) + 10, 6 + fm.height() + 6);
}

void TopBarTextButton::paintEvent(QPaintEvent*) {
  const bool dark = isDark(theme());
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // Leaves out the left margin, so the hover fill and the centred label share the same area.
  const QRectF body = QRectF(rect()).adjusted(4, 0, 0, 0);
  if (isHovered()) {
    p.setPen(Qt::NoPen);
    p.setBrush(hoverFill(dark));
    p.drawRoundedRect(body, kHoverRadius, kHoverRadius);
  }
  p.setFont(AppTextStyle::tab(theme()).font(theme()));
  p.setPen(isHovered() ? strong(dark) : muted(dark));
  p.drawText(body, Qt::AlignCenter, label_);
}

TopBarEditButton::TopBarEditButton(QWidget* parent) : TapWidget(parent) {
  setCursor(Qt::PointingHandCursor);
  setAccessibleName(QStringLiteral("edit"));
  setFixedSize(24, 24);
}

void TopBarEditButton::paintEvent(QPaintEvent*) {
  // Registers the icon's resource before the drawing below looks it up.
  ensureAssets();
  const bool dark = isDark(theme());
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  if (isHovered()) {
    p.setPen(Qt::NoPen);
    p.setBrush(hoverFill(dark));
    p.drawRoundedRect(QRectF(rect()), kHoverRadius, kHoverRadius);
  }
  // 5 px on each side of the 14 px icon fill the fixed 24 px.
  drawTintedSvg(p, QString::fromUtf8(texts::kEditIcon), QRectF(5, 5, 14, 14), isHovered() ? strong(dark) : muted(dark));
}

// ---- the bar ----

HomeTopBar::HomeTopBar(TopBarServices services, QWidget* parent) : QWidget(parent), services_(std::move(services)) {
  // The top inset is part of the bar: 8 + 34 = 42 px, which sizeHint repeats.
  setFixedHeight(kInsetTop + kRowHeight);
  setAccessibleName(QStringLiteral("home top bar"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(kInsetLeft, kInsetTop, kInsetRight, 0);
  row->setSpacing(0);
  auto* date = new DateText(services_.clock, this);
  date->setObjectName(QStringLiteral("date"));
  ticker_ = new AnnouncementTicker(services_.config, services_.openUrl, this);
  if (const auto* motion = services_.animations) {
    // The current value is applied by hand, as the signal reports only later changes.
    ticker_->setAnimationsEnabled(motion->animations());
    connect(motion, &app::platform::AnimationSwitch::changed, ticker_, &AnnouncementTicker::setAnimationsEnabled);
  }
  edit_ = new TopBarEditButton(this);
  add_ = new TopBarTextButton(QString::fromUtf8(texts::kAddCard), this);
  done_ = new TopBarTextButton(QString::fromUtf8(texts::kExitEdit), this);
  row->addWidget(date, 0, Qt::AlignVCenter);
  // Takes up the free width, so the date stays at the left and the rest at the right.
  row->addStretch(1);
  row->addWidget(ticker_, 0, Qt::AlignVCenter);
  row->addSpacing(kTickerGap);
  row->addWidget(edit_, 0, Qt::AlignVCenter);
  row->addWidget(add_, 0, Qt::AlignVCenter);
  row->addWidget(done_, 0, Qt::AlignVCenter);
  // Matches the initial editing_ of false; setEditing swaps the buttons later.
  add_->hide();
  done_->hide();
  // Sends the wish only. editing_ stays as it is until the owner answers through setEditing, so a
  // refused request leaves the bar correct.
  connect(edit_, &TopBarEditButton::clicked, this, [this] { emit editingToggleRequested(!editing_); });
  connect(add_, &TopBarTextButton::clicked, this, &HomeTopBar::addCardRequested);
  connect(done_, &TopBarTextButton::clicked, this, [this] { emit editingToggleRequested(false); });
  // A new announcement can be wider, narrower or absent, so the row's cached sizes must be worked
  // out again.
  connect(ticker_, &AnnouncementTicker::changed, this, [this] { layout()->invalidate(); });
}

void HomeTopBar::setEditing(bool editing) {
  editing_ = editing;
  edit_->setVisible(!editing);
  add_->setVisible(editing);
  done_->setVisible(editing);
  update();
}

// Computes the text from the same clock and format as the date widget, without asking that widget.
QString HomeTopBar::dateText() const {
  const vorlenta::Clock& c = services_.clock ? *services_.clock : vorlenta::Clock::system();
  return todayText(c.nowLocal().date());
}

QSize HomeTopBar::sizeHint() const { return QSize(QWidget::sizeHint().width(), kInsetTop + kRowHeight); }

void HomeTopBar::paintEvent(QPaintEvent*) {}

void HomeTopBar::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::RightButton) {
    // The global point stays valid for the receiver, whatever its own position is. Presses that
    // the ticker ignores arrive here too, as Qt passes them to the parent.
    emit blankMenuRequested(event->globalPosition());
    event->accept();
    return;
  }
  event->accept();  // the bar takes presses on its empty parts too
}

}  // namespace app::home
