#pragma once
// The dark bubble with a button's label, drawn inside the page (never a separate window,
// which would open beneath the annotate window). It never takes pointer input.

#include <QWidget>

namespace app::screenshot {

class HoverTip : public QWidget {
 public:
  explicit HoverTip(QWidget* parent);
  void showTip(const QString& text, const QRectF& geometry);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
};

}  // namespace app::screenshot
