/*
 * Draws a rounded fill with a thin border and hosts one content widget whose corners are masked to
 * match. The look held here drives both the painting and the mask, so setting a look redoes both.
 * The mask depends on the content's size as well, so it is rebuilt when the frame or the content
 * resizes. The shadow is only carried in the look: painting ignores it, and a separate function
 * installs it on a widget as a graphics effect.
 */
#include "app/widgets/popup/popup_panel_frame.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/theme/app_theme.h"

namespace app::widgets {

PopupPanelFrame::PopupPanelFrame(const PanelLook& look, QWidget* parent) : QWidget(parent), look_(look) {
  auto* layout = new QVBoxLayout(this);
  // This 1 px inset leaves the border ring uncovered; clipContent() relies on the same pixel.
  layout->setContentsMargins(1, 1, 1, 1);
  layout->setSpacing(0);
}

void PopupPanelFrame::setContent(QWidget* content) {
  // Without this return, passing the current content again would schedule it for deletion and then
  // keep using it.
  if (content_ == content) return;
  if (content_) {
    layout()->removeWidget(content_);
    // Deletion waits for the event loop, so content may be replaced from inside one of its own
    // handlers.
    content_->deleteLater();
  }
  content_ = content;
  if (content_) {
    content_->setParent(this);
    content_->installEventFilter(this);
    layout()->addWidget(content_);
    // Moving a widget to a new parent hides it, so it has to be shown again.
    content_->show();
    clipContent();
  }
}

void PopupPanelFrame::setLook(const PanelLook& look) {
  look_ = look;
  clipContent();
  update();
}

PanelLook PopupPanelFrame::standardLook(bool isDark) {
  const MenuStyle& menu = AppTheme::of(isDark ? Brightness::dark : Brightness::light).menu;
  return PanelLook{menu.background, menu.border, 8, PanelShadow{QPointF(0, 8), 24, shadowColor(isDark)}};
}

QColor PopupPanelFrame::shadowColor(bool isDark) { return isDark ? QColor(0, 0, 0, 0x73) : QColor(0, 0, 0, 0x29); }

void PopupPanelFrame::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // A 1 px pen is centred on its path, so the half-pixel inset puts the stroke on whole pixels: at
  // width 100 the path runs from 0.5 to 99.5.
  const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  painter.setPen(QPen(look_.border, 1));
  painter.setBrush(look_.background);
  painter.drawRoundedRect(r, look_.radius, look_.radius);
}

bool PopupPanelFrame::event(QEvent* event) {
  if (event->type() == QEvent::ThemeChange) {
    const Brightness now = themeOf(this).brightness;
    PanelLook look = look_;
    look.background = ThemeColors::counterpart(look.background, ThemeColors::Use::fill, now);
    look.border = ThemeColors::counterpart(look.border, ThemeColors::Use::fill, now);
    if (look.shadow.color == shadowColor(now != Brightness::dark)) look.shadow.color = shadowColor(now == Brightness::dark);
    if (look.background != look_.background || look.border != look_.border) {
      look_ = look;
      update();
    }
  }
  return QWidget::event(event);
}

void PopupPanelFrame::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  clipContent();
}

bool PopupPanelFrame::eventFilter(QObject* watched, QEvent* event) {
  if (watched == content_ && event->type() == QEvent::Resize) clipContent();
  return QWidget::eventFilter(watched, event);
}

void PopupPanelFrame::clipContent() {
  if (!content_ || content_->size().isEmpty()) return;
  // The content sits 1 px inside the border, so a parallel curve needs a radius 1 smaller: 8 gives
  // 7. A radius of 1 or less leaves square corners and needs no mask.
  const qreal r = std::max<qreal>(look_.radius - 1, 0);
  if (r <= 0) {
    content_->clearMask();
    return;
  }
  QPainterPath path;
  path.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(content_->size())), r, r);
  content_->setMask(QRegion(path.toFillPolygon().toPolygon()));
}

PanelShadow elevationShadow(qreal elevation) {
  // The default shadow has no blur and no offset, which applyPanelShadow() takes as a request to
  // remove the effect. An elevation of 4 gives offset 2 and blur 10.
  if (elevation <= 0) return {};
  return PanelShadow{QPointF(0, elevation / 2), elevation * 2.5, QColor(0, 0, 0, 80)};
}

void applyPanelShadow(QWidget* widget, const PanelShadow& shadow) {
  if (!widget) return;
  if (shadow.blur <= 0 && shadow.offset.isNull()) {
    widget->setGraphicsEffect(nullptr);
    return;
  }
  auto* effect = new QGraphicsDropShadowEffect(widget);
  effect->setOffset(shadow.offset);
  effect->setBlurRadius(shadow.blur);
  effect->setColor(shadow.color);
  // The widget owns its effect and deletes the previous one here.
  widget->setGraphicsEffect(effect);
}

}  // namespace app::widgets
