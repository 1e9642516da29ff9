#pragma once
// The controls of the tool option bars, shared by the annotate page and the pin
// toolbar window: option button, swatch, more-colour button, arrow-style drop-down,
// font and size combos and the separator. They hold no style: the owner sets what they
// show and gets taps, wheel notches and hover tips through callbacks.
//
// Wheel notches are reported as a vertical distance that is positive when the wheel
// is rolled towards the user; notches without a vertical distance are not reported.
// Hover tips give a label (none when the pointer leaves) and the control's rectangle
// in its window's coordinates.

#include "app/modules/screenshot/options/option_values.h"
#include "app/widgets/theme/theme_colors.h"
#include "app/widgets/theme/theme_tints.h"

#include <QVariantAnimation>
#include <QWidget>

#include <functional>
#include <optional>

class QWheelEvent;

namespace app::screenshot {

using HoverTipFn = std::function<void(const std::optional<QString>& label, const QRect& windowRect)>;

// The vertical wheel distance, positive towards the user; 0 when there is none.
double wheelDistance(const QWheelEvent* event);

// The selected blue and the theme's hover tints and borders of the option controls.
struct OptionColors {
  static QColor selected() { return widgets::ThemeColors::light().accent; }
  static QColor hover(bool dark) { return widgets::ThemeTints::of(dark).menuHover; }
  static QColor line(bool dark) {
    return widgets::ThemeColors::of(dark ? widgets::Brightness::dark : widgets::Brightness::light).strongOutline;
  }
  static QColor triangle(bool dark) {
    return widgets::ThemeColors::of(dark ? widgets::Brightness::dark : widgets::Brightness::light).textSecondary;
  }
  static QColor text() { return QColor(0, 0, 0, 222); }
};

// A colour that follows its target over 90 ms, easing out.
class AnimatedColor {
 public:
  explicit AnimatedColor(QWidget* owner);
  QColor value() const { return value_; }
  void setTarget(const QColor& target, bool animate = true);

 private:
  QWidget* owner_;
  QColor value_, target_;
  QVariantAnimation* animation_;
};

// Pointer state shared by the controls: hover mark, hover tip and click cursor.
class OptionControl : public QWidget {
 public:
  explicit OptionControl(QWidget* parent);

  void setDark(bool dark);
  bool dark() const { return dark_; }
  bool hovered() const { return hovered_; }
  void setLabel(const std::optional<QString>& label) { label_ = label; }
  void setHoverTip(HoverTipFn fn) { hoverTip_ = std::move(fn); }
  void setOnTap(std::function<void()> fn) { onTap_ = std::move(fn); }
  void setOnWheel(std::function<void(double)> fn) { onWheel_ = std::move(fn); }
  // The control's rectangle in its window's coordinates.
  QRect windowRect() const;

 protected:
  virtual void hoverChanged() {}
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  bool dark_ = false;
  bool hovered_ = false;
  bool pressed_ = false;
  std::optional<QString> label_;
  HoverTipFn hoverTip_;
  std::function<void()> onTap_;
  std::function<void(double)> onWheel_;
};

// 34 x 36, blue when selected, tinted while hovered; the glyph is painted by the owner's
// function with white on a selected button and black otherwise.
class OptionButton : public OptionControl {
 public:
  using GlyphFn = std::function<void(QPainter&, const QRectF& box, bool selected)>;
  OptionButton(GlyphFn glyph, QWidget* parent = nullptr);

  void setSelected(bool selected);
  bool selected() const { return selected_; }
  void setGlyph(GlyphFn glyph);

 protected:
  void hoverChanged() override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor background() const;
  GlyphFn glyph_;
  bool selected_ = false;
  AnimatedColor bg_;
};

// One colour of the palette: 12 x 12 with 2 px beside and 1 px above and below.
class ColorSwatch : public OptionControl {
 public:
  ColorSwatch(QRgb color, QWidget* parent = nullptr);
  QRgb color() const { return color_; }

 protected:
  void hoverChanged() override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QRgb color_;
  AnimatedColor border_;
};

// 26 x 26 in the paint colour with the rainbow corner.
class MoreColorButton : public OptionControl {
 public:
  explicit MoreColorButton(QWidget* parent = nullptr);
  void setColor(QRgb color);
  QRgb color() const { return color_; }

 protected:
  void hoverChanged() override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QRgb color_ = 0xFFE53935;
  AnimatedColor tint_;
};

// 52 x 36: the current arrow style and a drop-down triangle; tinted while its menu is open.
class ArrowDropdownButton : public OptionControl {
 public:
  explicit ArrowDropdownButton(QWidget* parent = nullptr);
  void setArrowStyle(ArrowStyle style);
  void setOpen(bool open);
  ArrowStyle arrowStyle() const { return style_; }
  bool isOpen() const { return open_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  ArrowStyle style_ = ArrowStyle::solidThick;
  bool open_ = false;
  AnimatedColor bg_;
};

// The font or size box: `width` x 24, the label with an ellipsis and a grey triangle.
class TextCombo : public OptionControl {
 public:
  TextCombo(int width, QWidget* parent = nullptr);
  void setText(const QString& text);
  void setOpen(bool open);
  QString text() const { return text_; }
  bool isOpen() const { return open_; }
  // The label as it is drawn (elided to the room it has).
  QString shownText() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QFont labelFont() const;
  QString text_;
  bool open_ = false;
};

// A line 1 wide and 18 high with 4 px of room on each side.
class OptionSeparator : public QWidget {
 public:
  explicit OptionSeparator(bool dark, QWidget* parent = nullptr);
  void setDark(bool dark);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool dark_;
};

}  // namespace app::screenshot
