/*
 * Paints an icon with an optional label before it and runs the stored action when tapped() is
 * called. The label affects both the width from sizeHint and the drawing, which measure it with
 * the same font, so setLabel asks for a new layout as well as a repaint.
 */
#include "app/widgets/frame/hover_icon_button.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/frame/frame_assets.h"
#include "app/widgets/theme/app_text_style.h"

namespace app::frame {

HoverIconButton::HoverIconButton(QString iconPath, int iconSize, std::function<void()> action, QString label,
                                 QWidget* parent)
    : TapWidget(parent), iconPath_(std::move(iconPath)), iconSize_(iconSize), action_(std::move(action)) {
  setLabel(label);
}


void HoverIconButton::setLabel(const QString& label) {
  label_ = label;
  // An empty label leaves the accessible name as it was.
  if (!label.isEmpty()) setAccessibleName(label);
  updateGeometry();
  update();
}

QFont HoverIconButton::labelFont() const {
  auto style = widgets::AppTextStyle::resolve(theme(), widgets::AppTextKind::tab, {}, 400, {});
  return style.font(theme());
}

QColor HoverIconButton::foreground() const { return theme().palette.textSecondary; }

QSize HoverIconButton::sizeHint() const {
  // An 18 px icon alone gives 30 x 30; a label 26 px wide adds 26 + 4, which makes 60 x 30.
  int w = 2 * kInset + iconSize_;
  if (!label_.isEmpty()) w += QFontMetrics(labelFont()).horizontalAdvance(label_) + kLabelGap;
  return {w, 2 * kInset + iconSize_};
}

void HoverIconButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  if (isHovered()) {
    QColor tint = theme().palette.textPrimary;
    tint.setAlphaF(0.06);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), kRadius, kRadius);
    p.fillPath(path, tint);
  }
  const QColor fg = foreground();
  // Centres the content when the layout makes the button wider than its hint: at width 100 with a
  // hint of 60, drawing starts at 20 + 6 = 26.
  qreal x = (width() - sizeHint().width()) / 2.0 + kInset;
  if (!label_.isEmpty()) {
    p.setFont(labelFont());
    p.setPen(fg);
    const int textWidth = QFontMetrics(labelFont()).horizontalAdvance(label_);
    p.drawText(QRectF(x, 0, textWidth, height()), Qt::AlignVCenter | Qt::AlignLeft, label_);
    x += textWidth + kLabelGap;
  }
  drawIcon(p, iconPath_, QPointF(x, (height() - iconSize_) / 2.0), QSize(iconSize_, iconSize_), fg);
}

void HoverIconButton::tapped() {
  if (action_) action_();
}

}  // namespace app::frame
