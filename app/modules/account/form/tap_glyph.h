#pragma once
// A clickable icon glyph in a square: grey on a clear ground, or, with a hover ground,
// white on that ground while the pointer is over it. A press released inside emits
// tapped().

#include <QColor>
#include <QWidget>
#include <optional>

namespace app::account_form {

class TapGlyph : public QWidget {
  Q_OBJECT
 public:
  TapGlyph(char16_t glyph, int glyphSize, int boxSize, QWidget* parent = nullptr);
  // Under the pointer the square turns to the theme's error red and the glyph to white.
  void setHoverDanger(bool on) { hoverDanger_ = on; }
  void setColor(std::optional<QColor> color) { color_ = color; update(); }
  QSize sizeHint() const override { return {box_, box_}; }
  bool isHovered() const { return hovered_; }

 signals:
  void tapped();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  char16_t glyph_;
  int size_;
  int box_;
  bool hoverDanger_ = false;
  bool hovered_ = false;
  std::optional<QColor> color_;
};

}  // namespace app::account_form
