/*
 * Draws a flat button as a drop-down box and reports clicks to one callback. The constructor
 * settles font, arrow colour and size; painting then divides the current width between the text
 * and the arrow. The same padding constants feed the size hints and the painting, so they have to
 * change together or the text is cut at its natural width.
 */
#include "app/widgets/popup/app_select_box.h"

#include <QPainter>
#include <QPainterPath>

#include "app/widgets/theme/app_text_style.h"

namespace app::widgets {
namespace {

constexpr int kHeight = 28;
constexpr int kPadLeft = 8;
constexpr int kPadRight = 4;
constexpr int kArrow = 18;
constexpr int kGap = 2;

const AppTheme& themeFor(bool isDark) { return AppTheme::of(isDark ? Brightness::dark : Brightness::light); }

}  // namespace

AppSelectBox::AppSelectBox(bool isDark, const QString& text, std::function<void(QWidget* box)> onTap,
                           std::optional<QColor> arrowColor, std::optional<int> width, QWidget* parent)
    : QAbstractButton(parent), dark_(isDark), onTap_(std::move(onTap)) {
  const AppTheme& theme = themeFor(dark_);
  // The arrow colour is settled here once; the border and text colours are looked up from dark_ at
  // each paint.
  arrowColor_ = arrowColor.value_or(theme.palette.textSecondary);
  setText(text);
  setAccessibleName(text);
  setFont(AppTextStyle::tab(theme).font(theme));
  setCursor(Qt::PointingHandCursor);
  setFixedHeight(kHeight);
  if (width) setFixedWidth(*width);
  connect(this, &QAbstractButton::clicked, this, [this]() {
    // Calling an empty std::function throws, so a box without a callback ignores the click.
    if (onTap_) onTap_(this);
  });
}

QSize AppSelectBox::sizeHint() const {
  // Text 50 px wide asks for 8 + 50 + 2 + 18 + 4 = 82 px, which leaves the text box in paintEvent
  // exactly 50 px.
  return {kPadLeft + fontMetrics().horizontalAdvance(text()) + kGap + kArrow + kPadRight, kHeight};
}

// Leaves out the text, so a layout may shrink the box to 32 px; the text is elided on the way.
QSize AppSelectBox::minimumSizeHint() const { return {kPadLeft + kGap + kArrow + kPadRight, kHeight}; }

void AppSelectBox::paintEvent(QPaintEvent*) {
  const AppTheme& theme = themeFor(dark_);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(theme.menu.border, 1));
  painter.setBrush(Qt::NoBrush);
  // The half pixel inset puts the centre of the 1 px pen inside the edge; on rect() itself half
  // the line would be clipped.
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);

  const QRect arrowBox(width() - kPadRight - kArrow, (height() - kArrow) / 2, kArrow, kArrow);
  // At a width of 100 the arrow starts at 78 and the text gets 68 px; the max keeps a very narrow
  // box from a negative width.
  const QRect textBox(kPadLeft, 0, std::max(0, arrowBox.left() - kGap - kPadLeft), height());
  painter.setPen(AppTextStyle::tab(theme).color);
  painter.setFont(font());
  painter.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft,
                   fontMetrics().elidedText(text(), Qt::ElideRight, textBox.width()));

  // The drop-down triangle of an 18 px arrow glyph (10 x 5 in its box).
  const qreal s = kArrow / 24.0;
  // The points lie on a 24 unit grid scaled by 0.75, so x runs from 5.25 to 12.75 px inside the
  // arrow box.
  QPainterPath tri;
  tri.moveTo(arrowBox.left() + 7 * s, arrowBox.top() + 10 * s);
  tri.lineTo(arrowBox.left() + 17 * s, arrowBox.top() + 10 * s);
  tri.lineTo(arrowBox.left() + 12 * s, arrowBox.top() + 15 * s);
  tri.closeSubpath();
  painter.setPen(Qt::NoPen);
  painter.setBrush(arrowColor_);
  painter.drawPath(tri);
}

AppSelectBox* appSelectBox(bool isDark, const QString& text, std::function<void(QWidget* box)> onTap,
                           std::optional<QColor> arrowColor, std::optional<int> width, QWidget* parent) {
  return new AppSelectBox(isDark, text, std::move(onTap), arrowColor, width, parent);
}

}  // namespace app::widgets
