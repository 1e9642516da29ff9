/*
 * Draws and measures the rows of a popup menu, and the thin line between groups of them. A row is
 * built from a Fields value whose look picks one branch in the constructor, in neededWidth, in
 * sizeHint and in paintEvent. The measuring branches add up the same paddings, glyph widths and
 * gaps that the paint methods later subtract, so a distance changed in one place has to change in
 * the other. minimumSizeHint hands the measured width to the layout, through which menuWidthFor
 * can widen a panel. Pointer and state changes only schedule a repaint.
 */
#include "app/widgets/popup/menu_row.h"

#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/controls/tinted_svg.h"
#include "app/widgets/theme/app_text_style.h"
#include "app/widgets/theme/icon_font.h"
#include "app/widgets/theme/theme_tints.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QPainter>

#include <cmath>

namespace app::widgets {
namespace {

constexpr int kDenseHeight = 38;
constexpr int kCheckHeight = 32;
constexpr int kCheckInset = 12;
constexpr int kCheckSize = 16;

// The grey of an action row's trailing icon, in both themes.
const QColor kTrailingIconGrey(0x9A, 0xA0, 0xA6);

constexpr int kDenseCheckSize = 16;

// A dense row's leading text (an emoji) and its mark.
QFont leadingFont(const AppTheme& theme) {
  // Both textLeft and paintDense use this font, so the room measured for the leading text is the
  // room it is drawn in.
  QFont f = AppTextStyle::tab(theme).font(theme);
  f.setPixelSize(14);
  return f;
}
// Shared by neededWidth, labelRect and paintDense: the space kept free for the mark matches the
// mark as drawn.
QFont markFont(const AppTheme& theme) {
  QFont f = AppTextStyle::tab(theme).font(theme);
  f.setPixelSize(13);
  return f;
}

// The hover fill of value and action rows.
QColor listHover(const QWidget* w) { return ThemeTints::of(isDark(themeOf(w))).listHover; }
// The hover fill of dense and caption rows.
QColor menuHover(const QWidget* w) { return ThemeTints::of(isDark(themeOf(w))).menuHover; }

}  // namespace

// The argument is moved into fields_, so the body must read fields_ and not the parameter.
MenuRow::MenuRow(Fields fields, QWidget* parent) : QAbstractButton(parent), fields_(std::move(fields)) {
  // A menu may be narrower than a row's preferred width, down to what the row needs.
  QSizePolicy policy = sizePolicy();
  policy.setHorizontalPolicy(QSizePolicy::Preferred);
  setSizePolicy(policy);
  // Painting and measuring read text(), not fields_.text. A later setText therefore shows on the
  // row, while fields().text keeps the string given here.
  setText(fields_.text);
  setAccessibleName(fields_.text);
  setCursor(Qt::PointingHandCursor);
  switch (fields_.look) {
    case Look::dense:
    case Look::caption:
      // Taken from the theme once, at construction; setMarkColor replaces it.
      markColor_ = themeOf(this).palette.accent;
      setFixedHeight(fields_.height > 0 ? fields_.height : kDenseHeight);
      setFocusPolicy(Qt::NoFocus);
      break;
    case Look::check:
      setObjectName(QStringLiteral("menuRow"));
      setFixedHeight(kCheckHeight);
      setFocusPolicy(Qt::NoFocus);
      // Makes Qt repaint the row when the pointer enters or leaves it.
      setAttribute(Qt::WA_Hover);
      break;
    case Look::value: setAttribute(Qt::WA_Hover); break;
    case Look::action:
      setAttribute(Qt::WA_Hover);
      setFont(AppTextStyle::body(themeOf(this)).font(themeOf(this)));
      break;
  }
}

MenuRow::MenuRow(const QString& text, const QString& mark, QWidget* parent)
    : MenuRow(
          [&] {
            // The look is left at the default of Fields, which is dense.
            Fields fields;
            fields.text = text;
            fields.mark = mark;
            return fields;
          }(),
          parent) {}

MenuRow::Fields MenuRow::valueFields(const QString& text, const QVariant& value, const QFont& font, bool current) {
  Fields fields;
  fields.look = Look::value;
  fields.text = text;
  fields.value = value;
  // Value rows are measured and painted with this font, not with the widget's own font().
  fields.font = font;
  fields.current = current;
  return fields;
}

MenuRow::Fields MenuRow::actionFields(const QString& text, const QVariant& value, char16_t icon, char16_t trailingIcon) {
  Fields fields;
  fields.look = Look::action;
  fields.text = text;
  fields.value = value;
  fields.icon = icon;
  fields.trailingIcon = trailingIcon;
  return fields;
}

MenuRow::Fields MenuRow::captionFields(const QString& caption, const QString& value, const QString& mark) {
  Fields fields;
  fields.look = Look::caption;
  fields.caption = caption;
  // The value becomes the button's text and so its accessible name. Fields::value stays an invalid
  // QVariant, which is what value() returns for such a row.
  fields.text = value;
  fields.mark = mark;
  return fields;
}

MenuRow* MenuRow::actionRow(const QString& text, const QVariant& value, char16_t icon, char16_t trailingIcon,
                            QWidget* parent) {
  return new MenuRow(actionFields(text, value, icon, trailingIcon), parent);
}

// A repaint is enough, because neededWidth does not depend on the current state: the row's least
// width stays the same when the check mark comes or goes.
void MenuRow::setCurrent(bool current) {
  fields_.current = current;
  update();
}

// Puts the widget at the right end through a layout whose stretch takes up the remaining width.
// The row becomes its parent and so owns it. A widget holds only one layout, so this is for one
// call per row. The right margin of 6 is counted again in neededWidth, and paintCheck reads the
// resulting geometry to end its text before the widget.
void MenuRow::setTrailing(QWidget* trailing) {
  trailing_ = trailing;
  if (!trailing_) return;
  auto* l = new QHBoxLayout(this);
  l->setContentsMargins(0, 0, 6, 0);
  l->addStretch(1);
  trailing_->setParent(this);
  l->addWidget(trailing_);
}

namespace {
// The width `text` takes in `font`, whole pixels up.
int textWidth(const QFont& font, const QString& text) {
  // Rounding down could leave the text a fraction of a pixel short and have it elided: an advance
  // of 61.2 has to give 62.
  return static_cast<int>(std::ceil(QFontMetricsF(font).horizontalAdvance(text)));
}
}  // namespace

int MenuRow::neededWidth() const {
  const AppTheme& theme = themeOf(this);
  switch (fields_.look) {
    case Look::dense: {
      // Room is kept for the check mark on every row: the menu is as wide whichever is current.
      const int end = fields_.mark.isEmpty() ? kDenseCheckSize + 6
                                             : QFontMetrics(markFont(theme)).horizontalAdvance(fields_.mark) + 6;
      // Centred text uses the whole space between the insets, so glyph, leading text and indent do
      // not count here, just as in labelRect.
      const int left = fields_.centred ? inset() : textLeft();
      // With inset 14, no glyph, no mark and a text 60 px wide: 14 + 60 + 22 + 14 = 110.
      return left + textWidth(AppTextStyle::tab(theme).font(theme), text()) + end + inset();
    }
    case Look::caption: {
      QFont mark = AppTextStyle::tab(theme).font(theme);
      mark.setPixelSize(13);
      return 14 + 40 + textWidth(AppTextStyle::tab(theme).font(theme), text()) +
             (fields_.mark.isEmpty() ? 0 : textWidth(mark, fields_.mark)) + 14;
    }
    case Look::check: {
      int left = kCheckInset + fields_.indent;
      if (glyph_) {
        left += static_cast<int>(std::ceil(CategoryGlyph::extent(*glyph_).width())) + 6 +
                (CategoryGlyph::isSvgIcon(glyph_->categoryId, glyph_->icon) ? 2 : 0);
      } else if (!fields_.iconSvg.isEmpty()) {
        // The 16 px icon and the 6 px gap after it.
        left += 22;
      }
      QFont f = font();
      f.setPixelSize(13);
      // With a trailing widget: 4 px before it, its preferred width, and the 6 px right margin of
      // the layout made in setTrailing.
      const int end = trailing_ ? 4 + trailing_->sizeHint().width() + 6 : kCheckInset;
      // The check mark's 6 + 16 px are counted whether or not the row is current. A plain row with
      // 60 px of text needs 12 + 60 + 6 + 16 + 12 = 106.
      return left + textWidth(f, text()) + 6 + kCheckSize + end;
    }
    case Look::value: return 14 + textWidth(fields_.font, text()) + 12 + 14 + 14;
    case Look::action:
      return 14 + (fields_.icon ? 16 + 8 : 0) + textWidth(font(), text()) + (fields_.trailingIcon ? 8 + 16 : 0) + 14;
  }
  return 0;
}

// The 180 and 160 are preferred widths only, and a longer text goes beyond them. Value and action
// rows get their height from their font; an action row also leaves room for its 16 px icons, so a
// font 14 px high still gives 8 + 16 + 8 = 32.
QSize MenuRow::sizeHint() const {
  switch (fields_.look) {
    case Look::dense:
    case Look::caption: return {std::max(180, neededWidth()), fields_.height > 0 ? fields_.height : kDenseHeight};
    case Look::check: return {std::max(160, neededWidth()), kCheckHeight};
    case Look::value: return {neededWidth(), 7 + QFontMetrics(fields_.font).height() + 7};
    case Look::action: return {neededWidth(), 8 + std::max(QFontMetrics(font()).height(), 16) + 8};
  }
  return {};
}

// Leaves out the 180 and 160 px floors of sizeHint, so a narrow menu can shrink its rows down to
// the point where their text would be cut.
QSize MenuRow::minimumSizeHint() const { return {neededWidth(), sizeHint().height()}; }

// hovered_ serves the dense, caption and check looks; value and action rows ask underMouse() while
// painting. The update() here covers them all.
void MenuRow::enterEvent(QEnterEvent* event) {
  hovered_ = true;
  update();
  QAbstractButton::enterEvent(event);
}

void MenuRow::leaveEvent(QEvent* event) {
  hovered_ = false;
  update();
  QAbstractButton::leaveEvent(event);
}

void MenuRow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  switch (fields_.look) {
    case Look::dense: paintDense(p); break;
    case Look::check: paintCheck(p); break;
    case Look::value: paintValue(p); break;
    case Look::action: paintAction(p); break;
    case Look::caption: paintCaption(p); break;
  }
}

// Works inwards from both sides: the caption box at the left, the mark at the right, then the
// value centred in what remains.
void MenuRow::paintCaption(QPainter& p) {
  const auto& theme = themeOf(this);
  if (hovered_ && isEnabled()) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(menuHover(this));
    p.drawRoundedRect(rect().adjusted(4, 1, -4, -1), 6, 6);
  }
  constexpr int kCaptionBox = 40;
  constexpr int kMarkSize = 13;
  const QRect inner = rect().adjusted(14, 10, -14, -10);
  const auto caption = AppTextStyle::caption(theme);
  p.setFont(caption.font(theme));
  p.setPen(theme.palette.textSecondary);
  p.drawText(QRect(inner.left(), inner.top(), kCaptionBox, inner.height()), Qt::AlignLeft | Qt::AlignVCenter,
             fields_.caption);
  // QRect::right() is the last pixel inside the box, so one is added to get the edge. In a row 180
  // px wide with a 10 px mark, right goes from 166 to 156, and the value's box runs from 54 for
  // 102 px.
  int right = inner.right() + 1;
  if (!fields_.mark.isEmpty()) {
    QFont f = AppTextStyle::tab(theme).font(theme);
    f.setPixelSize(kMarkSize);
    p.setFont(f);
    p.setPen(markColor_);
    const int w = QFontMetrics(f).horizontalAdvance(fields_.mark);
    p.drawText(QRect(right - w, inner.top(), w, inner.height()), Qt::AlignRight | Qt::AlignVCenter, fields_.mark);
    right -= w;
  }
  const auto value = AppTextStyle::tab(theme);
  const QFont vf = value.font(theme);
  p.setFont(vf);
  p.setPen(value.color);
  // Clamped at zero, as the caption box and the mark may use up a very narrow row.
  const QRect box(inner.left() + kCaptionBox, inner.top(), std::max(0, right - inner.left() - kCaptionBox),
                  inner.height());
  p.drawText(box, Qt::AlignCenter | Qt::TextSingleLine,
             QFontMetrics(vf).elidedText(text(), Qt::ElideRight, box.width()));
}

void MenuRow::paintDense(QPainter& p) {
  const auto& theme = themeOf(this);
  if (hovered_ && isEnabled()) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(menuHover(this));
    p.drawRoundedRect(rect().adjusted(4, 1, -4, -1), 6, 6);
  }
  const auto style = AppTextStyle::tab(theme);
  const int left = inset() + fields_.indent;
  if (glyph_) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QSizeF ext = CategoryGlyph::extent(*glyph_);
    CategoryGlyph::paint(p, QPointF(left, (height() - ext.height()) / 2), *glyph_, theme);
  } else if (!fields_.leadingText.isEmpty()) {
    p.setFont(leadingFont(theme));
    p.setPen(theme.palette.textPrimary);
    // The box ends at textLeft(), so it includes the 6 px gap before the label.
    p.drawText(QRect(left, 0, textLeft() - left, height()), Qt::AlignVCenter | Qt::AlignLeft, fields_.leadingText);
  }
  const QRect label = labelRect();
  if (fields_.paintLabel) {
    // The owner's painter may change pen, font or clipping; saving the state keeps that from
    // reaching the mark drawn below.
    p.save();
    fields_.paintLabel(p, label, theme);
    p.restore();
  } else {
    const QFont font = style.font(theme);
    p.setFont(font);
    // Disabled wins over the primary colour.
    p.setPen(!isEnabled() ? theme.palette.textTertiary : primaryText_ ? theme.scheme.primary : style.color);
    p.drawText(label, Qt::AlignVCenter | (fields_.centred ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::TextSingleLine,
               QFontMetrics(font).elidedText(this->text(), Qt::ElideRight, label.width()));
  }
  const QRect ends = rect().adjusted(inset(), 0, -inset(), 0);
  // A mark takes the place of the check mark, even on a current row. labelRect tests in the same
  // order, so the label ends before whichever is drawn.
  if (!fields_.mark.isEmpty()) {
    p.setFont(markFont(theme));
    p.setPen(markColor_);
    p.drawText(ends, Qt::AlignVCenter | Qt::AlignRight, fields_.mark);
  } else if (current()) {
    p.setFont(iconFont(kDenseCheckSize));
    p.setPen(theme.palette.accent);
    p.drawText(QRect(ends.right() + 1 - kDenseCheckSize, 0, kDenseCheckSize, height()), Qt::AlignCenter,
               iconText(icons::check));
  }
}

int MenuRow::inset() const { return fields_.inset > 0 ? fields_.inset : 14; }

// A glyph takes precedence over a leading text, as in paintDense. With inset 14, indent 16 and an
// SVG glyph 15.4 px wide: 30 + 16 + 6 + 2 = 54.
int MenuRow::textLeft() const {
  const int left = inset() + fields_.indent;
  if (glyph_) {
    const qreal glyph = std::ceil(CategoryGlyph::extent(*glyph_).width());
    const bool svg = CategoryGlyph::isSvgIcon(glyph_->categoryId, glyph_->icon);
    return left + static_cast<int>(glyph) + 6 + (svg ? 2 : 0);
  }
  if (!fields_.leadingText.isEmpty()) {
    const qreal w = QFontMetricsF(leadingFont(themeOf(this))).horizontalAdvance(fields_.leadingText);
    return left + static_cast<int>(std::ceil(w)) + 6;
  }
  return left;
}

// Room is taken off only for what is really drawn, so a row that is not current gives its label
// the check mark's space. A current row 200 px wide without mark or glyph has its label from 14 to
// 164, and the check mark starts at 170.
QRect MenuRow::labelRect() const {
  int right = width() - inset();
  if (!fields_.mark.isEmpty()) {
    right -= QFontMetrics(markFont(themeOf(this))).horizontalAdvance(fields_.mark) + 6;
  } else if (current()) {
    right -= kDenseCheckSize + 6;
  }
  const int left = fields_.centred ? inset() : textLeft();
  return QRect(left, 0, std::max(0, right - left), height());
}

void MenuRow::paintCheck(QPainter& p) {
  const ThemePalette& palette = themeOf(this).palette;
  p.setRenderHint(QPainter::Antialiasing);
  if (hovered_) {
    p.setPen(Qt::NoPen);
    p.setBrush(fields_.hoverTint);
    p.drawRoundedRect(QRectF(rect()).adjusted(4, 1, -4, -1), 4, 4);
  }
  int left = kCheckInset + fields_.indent;
  if (glyph_) {
    p.setRenderHint(QPainter::TextAntialiasing);
    const QSizeF ext = CategoryGlyph::extent(*glyph_);
    CategoryGlyph::paint(p, QPointF(left, (height() - ext.height()) / 2), *glyph_, themeOf(this));
    // These steps must match the check branch of neededWidth, or a row at its least width would
    // cut its text.
    left += static_cast<int>(std::ceil(ext.width())) + 6 +
            (CategoryGlyph::isSvgIcon(glyph_->categoryId, glyph_->icon) ? 2 : 0);
  } else if (!fields_.iconSvg.isEmpty()) {
    tintedSvgIcon(fields_.iconSvg, palette.textSecondary, 16).paint(&p, QRect(left, (height() - 16) / 2, 16, 16));
    left += 22;
  }
  int right = width() - kCheckInset;
  // The trailing widget's position comes from the layout, so the check mark and text follow it.
  // With a 20 px widget in a 200 px row, it starts at 174, the check mark at 154, and the text
  // ends at 148.
  if (trailing_) right = trailing_->geometry().left() - 4;
  if (fields_.current) {
    right -= kCheckSize;
    tintedSvgIcon(fields_.checkSvg, palette.accent, kCheckSize)
        .paint(&p, QRect(right, (height() - kCheckSize) / 2, kCheckSize, kCheckSize));
    right -= 6;
  }
  QFont f = font();
  f.setPixelSize(13);
  p.setFont(f);
  p.setPen(primaryText_ ? themeOf(this).scheme.primary : palette.textPrimary);
  const QRect textRect(left, 0, std::max(0, right - left), height());
  p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
             QFontMetrics(f).elidedText(text(), Qt::ElideRight, textRect.width()));
}

void MenuRow::paintValue(QPainter& p) {
  const AppTheme& theme = themeOf(this);
  if (underMouse()) p.fillRect(rect(), listHover(this));
  const QRect box = rect().adjusted(14, 7, -14, -7);
  // The text gives up 12 + 14 px only when the check mark is shown, while neededWidth counts them
  // for every value row.
  const int textWidth = box.width() - (fields_.current ? 12 + 14 : 0);
  p.setFont(fields_.font);
  p.setPen(AppTextStyle::body(theme).color);
  p.drawText(QRect(box.left(), box.top(), textWidth, box.height()), Qt::AlignVCenter | Qt::AlignLeft,
             QFontMetrics(fields_.font).elidedText(text(), Qt::ElideRight, textWidth));
  if (fields_.current) {
    p.setFont(iconFont(14));
    p.setPen(theme.palette.accent);
    // The + 1 makes up for right() being the last pixel inside the box: in a 100 px row,
    // box.right() is 85 and the check mark covers 72 to 85.
    p.drawText(QRect(box.right() - 14 + 1, box.top(), 14, box.height()), Qt::AlignCenter, iconText(icons::check));
  }
}

void MenuRow::paintAction(QPainter& p) {
  const AppTheme& theme = themeOf(this);
  const AppTextStyle body = AppTextStyle::body(theme);
  // Used for the leading icon and the label; the trailing icon keeps its grey on a destructive row
  // too.
  const QColor color = fields_.danger ? theme.palette.error : body.color;
  if (underMouse()) p.fillRect(rect(), listHover(this));
  QRect box = rect().adjusted(14, 8, -14, -8);
  // Zero means no icon. Each icon drawn shrinks the box from its side by 16 + 8 px, so the label
  // gets what is left: with both icons in a 200 px row, 124 px starting at 38.
  if (fields_.icon) {
    p.setFont(iconFont(16));
    p.setPen(color);
    p.drawText(QRect(box.left(), box.top(), 16, box.height()), Qt::AlignCenter, iconText(fields_.icon));
    box.setLeft(box.left() + 16 + 8);
  }
  if (fields_.trailingIcon) {
    p.setFont(iconFont(16));
    p.setPen(kTrailingIconGrey);
    p.drawText(QRect(box.right() - 16 + 1, box.top(), 16, box.height()), Qt::AlignCenter, iconText(fields_.trailingIcon));
    box.setRight(box.right() - 16 - 8);
  }
  p.setFont(body.font(theme));
  p.setPen(color);
  p.drawText(box, Qt::AlignVCenter | Qt::AlignLeft, p.fontMetrics().elidedText(text(), Qt::ElideRight, box.width()));
}

MenuDivider::MenuDivider(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("menuDivider"));
  // An odd height lets the 1 px line sit in the middle: 9 / 2 gives 4, with four pixels above and
  // four below.
  setFixedHeight(9);
}

void MenuDivider::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // The line stops 8 px short of each side; at a width of 16 or less its length is zero and
  // nothing is drawn.
  p.fillRect(QRect(8, height() / 2, std::max(0, width() - 16), 1), themeOf(this).dividerColor);
}

}  // namespace app::widgets
