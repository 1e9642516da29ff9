#pragma once
// A painted check box: a rounded square outline and, when checked, a tick, both in
// one colour. Display only: it lets mouse events through to its owner.

#include <QColor>
#include <QWidget>

class QPainter;

namespace app::widgets {

struct RoundedCheckboxPainter {
  // Paints into the square of side `side` whose top-left corner is `topLeft`.
  static void paint(QPainter& painter, QPointF topLeft, qreal side, bool checked, const QColor& color);
};

class RoundedCheckbox : public QWidget {
  Q_OBJECT
 public:
  explicit RoundedCheckbox(bool checked, QColor color, int side = 16, QWidget* parent = nullptr);

  bool isChecked() const { return checked_; }
  QColor color() const { return color_; }
  // Repaints only when the value changes.
  void setChecked(bool checked);
  void setColor(const QColor& color);

  QSize sizeHint() const override { return {side_, side_}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool checked_;
  QColor color_;
  int side_;
};

}  // namespace app::widgets
