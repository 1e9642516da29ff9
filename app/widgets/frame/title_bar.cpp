/*
 * Lays out and paints the strip at the top of the main window and passes its clicks on. TitleBar
 * owns four children and positions them by hand in relayout, which runs on every resize and
 * whenever the profile label changes. The button callbacks are stored separately from the buttons
 * and read at click time, so they can be set or replaced after construction. Window moves are
 * handed to the window manager client, not computed here.
 */
#include "app/widgets/frame/title_bar.h"

#include <QMouseEvent>
#include <QPainter>

#include "app/widgets/frame/frame_texts.h"
#include "app/widgets/frame/hover_icon_button.h"
#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/frame/frame_assets.h"
#include "app/widgets/frame/window_controls.h"
#include "app/widgets/theme/app_text_style.h"
#include "common/futures.h"

namespace app::frame {

DragArea::DragArea(window::WindowManagerClient* windows, QWidget* parent) : QWidget(parent), windows_(windows) {
  setAccessibleName(QString::fromUtf8(texts::kAppTitle));
}


void DragArea::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // In an area 34 px high the logo is drawn at x 10, y (34 - 20) / 2 = 7, and the title starts at
  // x 10 + 20 + 8 = 38.
  qreal x = kLeadingGap;
  drawIcon(p, QString::fromUtf8(kLogo), QPointF(x, (height() - kLogoSize) / 2.0), QSize(kLogoSize, kLogoSize), {});
  x += kLogoSize + kLogoTitleGap;
  const auto style = widgets::AppTextStyle::resolve(theme(), widgets::AppTextKind::body, {}, 600, {});
  p.setFont(style.font(theme()));
  p.setPen(style.color);
  p.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
             QString::fromUtf8(texts::kAppTitle));
}

void DragArea::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  event->accept();
  // Without a window manager the press is still consumed but starts no move.
  if (!windows_) return;
  // A failed move request is swallowed, since there is no local state to restore.
  windows_->startDragging() | vorlenta::futures::onFailed(this, [](const std::exception&) {});
}

TitleBar::TitleBar(window::WindowManagerClient* windows, QWidget* parent) : QWidget(parent) {
  setFixedHeight(kHeight);
  drag_ = new DragArea(windows, this);
  profile_ = new HoverIconButton(
      QString::fromUtf8(kProfileIcon), 18,
      [this] {
        if (profileAction_) profileAction_();
      },
      QString::fromUtf8(texts::kLogin), this);
  profile_->setAccessibleName(QStringLiteral("profile"));
  menu_ = new HoverIconButton(
      QString::fromUtf8(kMenuIcon), 18,
      [this] {
        // The button passes itself as the anchor for whatever the action opens.
        if (menuAction_) menuAction_(menu_);
      },
      {}, this);
  menu_->setAccessibleName(QStringLiteral("menu"));
  controls_ = new WindowControls(windows, this);
}


void TitleBar::setLoggedIn(bool loggedIn) {
  profile_->setLabel(loggedIn ? QString() : QString::fromUtf8(texts::kLogin));
  // The label is part of what the button shows, so its size hint is read again and the drag area
  // adjusted to match.
  relayout();
}

void TitleBar::setProfileAction(std::function<void()> action) { profileAction_ = std::move(action); }
void TitleBar::setMenuAction(std::function<void(QWidget*)> action) { menuAction_ = std::move(action); }

void TitleBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), theme().palette.surface);
  p.fillRect(QRect(0, height() - 1, width(), 1), theme().palette.hairline);
}

void TitleBar::resizeEvent(QResizeEvent*) { relayout(); }

// Places the children from the right edge inwards, with right as the left edge of what is placed
// so far. In a bar 1000 px wide the controls take 3 * 50 = 150 px and start at x 850, y (35 - 34)
// / 2 - 1 = -1. When the bar is too narrow, right goes negative and the drag area is clamped to
// width 0.
void TitleBar::relayout() {
  const int h = height();
  int right = width();
  // Window controls: 34 px high, one pixel above the centre of the 35 px slot.
  right -= controls_->width();
  controls_->move(right, (h - controls_->height()) / 2 - 1);
  // Menu button, 8 px, profile button; both centred vertically.
  const QSize menuSize = menu_->sizeHint();
  right -= menuSize.width();
  menu_->setGeometry(right, (h - menuSize.height()) / 2, menuSize.width(), menuSize.height());
  right -= kButtonGap;
  const QSize profileSize = profile_->sizeHint();
  right -= profileSize.width();
  profile_->setGeometry(right, (h - profileSize.height()) / 2, profileSize.width(), profileSize.height());
  // The drag area takes the rest, above the bottom hairline.
  drag_->setGeometry(0, 0, std::max(0, right), h - 1);
}

}  // namespace app::frame
