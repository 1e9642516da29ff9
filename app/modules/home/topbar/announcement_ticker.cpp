/*
 * Shows one announcement at a time in a marquee child and moves on by a timer. setAnnouncements
 * and showNext choose the index, rebuild makes the matching marquee, and schedule starts the timer
 * with that announcement's own delay. The list, the index and the marquee have to agree, so a
 * change of the shown entry is followed by rebuild. The changed signal lets the owner lay out
 * again, since the size hints come from the marquee.
 */
#include "app/modules/home/topbar/announcement_ticker.h"

#include <QDesktopServices>
#include <QEvent>
#include <QMouseEvent>
#include <QPointer>

#include "app/modules/home/topbar/marquee_text.h"
#include "app/modules/home/topbar/topbar_logic.h"
#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/theme/app_text_style.h"

namespace app::home {

using app::account::Announcement;
using namespace app::widgets;

AnnouncementTicker::AnnouncementTicker(app::account::PublicConfig* config, std::function<void(const QUrl&)> openUrl,
                                       QWidget* parent)
    : QWidget(parent), config_(config), openUrl_(std::move(openUrl)) {
  setMaximumWidth(kMaxWidth);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  // Single shot, because the delay differs per announcement and schedule sets it anew each time.
  timer_.setSingleShot(true);
  connect(&timer_, &QTimer::timeout, this, &AnnouncementTicker::showNext);
  if (config_) {
    list_ = config_->announcements();
    connect(config_, &app::account::PublicConfig::changed, this,
            [this] { setAnnouncements(config_->announcements()); });
  }
  rebuild();
  // After the first frame.
  QPointer<AnnouncementTicker> self(this);
  QTimer::singleShot(0, this, [self] {
    if (self) self->schedule();
  });
}

void AnnouncementTicker::setAnnouncements(std::vector<Announcement> list) {
  list_ = std::move(list);
  index_ = 0;
  rebuild();
  schedule();
}

void AnnouncementTicker::setAnimationsEnabled(bool enabled) {
  animationsEnabled_ = enabled;
  if (marquee_) marquee_->setAnimationsEnabled(enabled);
}

void AnnouncementTicker::schedule() {
  timer_.stop();
  if (list_.empty()) return;
  // Keeps the index inside the list before it is used for the delay.
  if (index_ >= int(list_.size())) index_ = 0;
  timer_.start(tickerDelayMs(list_[size_t(index_)].durationSeconds));
}

void AnnouncementTicker::showNext() {
  timer_.stop();
  if (list_.empty()) return;
  const int previous = index_;
  index_ = (index_ + 1) % int(list_.size());
  // With a single announcement (0 + 1) % 1 is 0 again, so the marquee is kept and scrolls on
  // undisturbed; only the timer restarts. With three, index 2 wraps to 0 and a new marquee is
  // built.
  if (index_ != previous) rebuild();
  schedule();
}

bool AnnouncementTicker::clickable() const {
  if (list_.empty()) return false;
  return announcementLinkTarget(list_[size_t(index_) % list_.size()].link).has_value();
}

void AnnouncementTicker::rebuild() {
  // Each shown announcement gets a fresh marquee, so a switch starts from the beginning.
  delete marquee_;
  marquee_ = nullptr;
  if (list_.empty()) {
    // A hidden widget takes no room in the bar's layout; the size hints are zero too, as there is
    // no marquee.
    setVisible(false);
    updateGeometry();
    emit changed();
    return;
  }
  const Announcement& a = list_[size_t(index_) % list_.size()];
  const AppTheme& theme = themeOf(this);
  const AppTextStyle body = AppTextStyle::body(theme, ThemeColors::announcement(a.color, isDark(theme)));
  marquee_ = new MarqueeText(a.content, body.font(theme), body.color, this);
  marquee_->setAnimationsEnabled(animationsEnabled_);
  // The marquee covers the whole ticker, so without this the presses would land on it and not
  // reach the handlers below.
  marquee_->setAttribute(Qt::WA_TransparentForMouseEvents);
  marquee_->setGeometry(rect());
  marquee_->show();
  setCursor(clickable() ? Qt::PointingHandCursor : Qt::ArrowCursor);
  setVisible(true);
  updateGeometry();
  emit changed();
}

QSize AnnouncementTicker::sizeHint() const {
  if (!marquee_) return QSize(0, 0);
  const QSize s = marquee_->sizeHint();
  // A text 420 px wide asks for 300 and scrolls inside that width; one of 120 px asks for 120.
  return QSize(std::min(s.width(), kMaxWidth), s.height());
}

QSize AnnouncementTicker::minimumSizeHint() const {
  // Zero width lets a narrow bar squeeze the ticker, while the height of the text line is kept.
  return marquee_ ? QSize(0, marquee_->sizeHint().height()) : QSize(0, 0);
}

void AnnouncementTicker::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (marquee_) marquee_->setGeometry(rect());
}

bool AnnouncementTicker::event(QEvent* event) {
  // Font and colour are fixed when the marquee is built, so a new theme needs a new marquee.
  if (event->type() == QEvent::ThemeChange) rebuild();
  return QWidget::event(event);
}

void AnnouncementTicker::mousePressEvent(QMouseEvent* event) {
  // Only a primary press on a clickable announcement is taken; the bar gets the rest.
  if (event->button() == Qt::LeftButton && clickable()) event->accept();
  else event->ignore();
}

void AnnouncementTicker::mouseReleaseEvent(QMouseEvent* event) {
  // Letting go outside the ticker cancels the click. The list is tested as well, since it may have
  // been emptied between press and release.
  if (event->button() != Qt::LeftButton || list_.empty() || !rect().contains(event->position().toPoint())) {
    QWidget::mouseReleaseEvent(event);
    return;
  }
  const std::optional<QUrl> url = announcementLinkTarget(list_[size_t(index_) % list_.size()].link);
  if (!url) return;
  if (openUrl_) openUrl_(*url);
  else QDesktopServices::openUrl(*url);
}

}  // namespace app::home
