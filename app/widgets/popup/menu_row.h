#pragma once
// One row of a popup menu. Its looks:
//  - dense: the text in tab style, 38 px high with 14 px at the sides unless the row
//    sets its own, an optional mark at the right end ("✓", "▸") or, when current (or
//    checked), the accent check mark (16 px); a row of a category carries the category's
//    glyph before its text, 6 px apart (the text 2 px further right when the glyph is an
//    SVG icon), another row may carry a leading text (an emoji, 14 px) there instead; an
//    indent moves glyph and text further right (nesting); the text may be centred, or
//    painted by the row's owner (a label that is more than one text);
//  - check: the text in 13 px, 32 px high, an optional 16 px SVG icon or category
//    glyph before it (6 px apart, the text 2 px further right after an SVG glyph), the
//    accent check mark (16 px SVG) when current, then an optional trailing widget; a
//    row of a tree level is indented by `indent`;
//  - value: the text on one line in its own font, then 12 px and the accent check mark
//    (14 px) when current; 14 px left and right, 7 px top and bottom;
//  - action: an optional 16 px icon and 8 px, the label in body text, then an optional
//    grey 16 px trailing icon; 14 px left and right, 8 px top and bottom; icon and label
//    in the theme's error red on a row of a destructive action;
//  - caption: a caption in a box 40 px wide, the text (a value) centred in the rest and
//    the mark (13 px, e.g. "▸") at the right end; 14 px left and right, 10 px top and
//    bottom, 38 px high.
// Dense and caption rows lay the theme's menu hover fill under the pointer, value and
// action rows its list hover fill; a disabled row has no hover fill and grey text.
// A tap emits clicked(); a menu built from rows closes with the row's value.

#include "app/widgets/controls/category_glyph.h"
#include "app/widgets/theme/app_theme.h"

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QVariant>

#include <functional>
#include <optional>

namespace app::widgets {

class MenuRow : public QAbstractButton {
  Q_OBJECT

 public:
  enum class Look { dense, check, value, action, caption };

  struct Fields {
    Look look = Look::dense;
    QString text;
    QVariant value;             // what a menu of rows closes with
    bool current = false;       // dense, check, value: the check mark
    QString mark;               // dense: the mark at the right end
    QString leadingText;        // dense: a text before the label (an emoji), 14 px, 6 px apart
    int indent = 0;             // dense, check: more room before the glyph or icon and the label
    bool centred = false;       // dense: the text centred between the sides
    bool danger = false;        // action: icon and label in the error red
    // dense: paints the label into its box instead of the text (the text stays the
    // row's name).
    std::function<void(QPainter&, const QRect&, const AppTheme&)> paintLabel;
    char16_t icon = 0;          // action: the icon-font glyph before the label
    char16_t trailingIcon = 0;  // action: the grey glyph at the end
    QString iconSvg;            // check: the SVG before the text
    QString checkSvg;           // check: the check mark's SVG
    QColor hoverTint;           // check: the fill under the pointer
    QFont font;                 // value: the text's font
    QString caption;            // caption: the caption before the value
    int height = 0;             // dense: the row's height (0: 38)
    int inset = 0;              // dense: the space at the left and right (0: 14)
  };

  explicit MenuRow(Fields fields, QWidget* parent = nullptr);
  // A dense row with its text and mark.
  explicit MenuRow(const QString& text, const QString& mark = {}, QWidget* parent = nullptr);
  // An action row: the label with its icon-font glyphs.
  static MenuRow* actionRow(const QString& text, const QVariant& value, char16_t icon, char16_t trailingIcon = 0,
                            QWidget* parent = nullptr);
  // The fields of a value row (the text in `font`, checked when current) and of an action row.
  static Fields valueFields(const QString& text, const QVariant& value, const QFont& font, bool current);
  static Fields actionFields(const QString& text, const QVariant& value, char16_t icon, char16_t trailingIcon = 0);
  // The fields of a caption row: the caption, its value and the mark at the end.
  static Fields captionFields(const QString& caption, const QString& value, const QString& mark);

  const Fields& fields() const { return fields_; }
  const QVariant& value() const { return fields_.value; }
  // Current: set so, or a checkable row that is checked.
  bool current() const { return fields_.current || (isCheckable() && isChecked()); }
  void setCurrent(bool current);
  // The row as if tapped.
  void tap() { click(); }

  // dense, caption: the mark's colour (the accent by default).
  void setMarkColor(const QColor& c) { markColor_ = c; }
  // dense, check: the text in the theme's primary colour instead of the menu style's.
  void setPrimaryText(bool on) { primaryText_ = on; }
  bool primaryText() const { return primaryText_; }
  // dense, check: the extra space before the glyph or icon and the text (a tree level's indent).
  void setIndent(int px) {
    fields_.indent = px;
    update();
  }
  void setGlyph(const CategoryGlyph::Options& glyph) { glyph_ = glyph; }
  const std::optional<CategoryGlyph::Options>& glyph() const { return glyph_; }
  // dense: where the text starts.
  int textLeft() const;
  // dense: the box of the label (from textLeft to the room kept for the mark or check).
  QRect labelRect() const;
  // dense: the space at the left and right.
  int inset() const;
  // check: a widget at the right end (it takes its own clicks).
  void setTrailing(QWidget* trailing);

  // The width at which the row shows its text, its glyphs and its check mark (or mark)
  // whole: the least width of a menu of it. The preferred width is never below it.
  int neededWidth() const;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void paintDense(QPainter& p);
  void paintCheck(QPainter& p);
  void paintValue(QPainter& p);
  void paintAction(QPainter& p);
  void paintCaption(QPainter& p);

  Fields fields_;
  QColor markColor_;
  bool primaryText_ = false;
  std::optional<CategoryGlyph::Options> glyph_;
  QWidget* trailing_ = nullptr;
  bool hovered_ = false;
};

// A thin line between groups of menu rows, in the theme's divider colour.
class MenuDivider : public QWidget {
  Q_OBJECT
 public:
  explicit MenuDivider(QWidget* parent = nullptr);
  QSize sizeHint() const override { return {180, 9}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace app::widgets
