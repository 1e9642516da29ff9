#pragma once
// The more-colours dialog, drawn inside the page over a dimming barrier (a separate
// window would open beneath the annotate window): a saturation-value area, a hue
// slider, the pending colour, a hex field, "取消" and "确定". A tap on the barrier
// closes it without a result.

#include <QColor>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLineEdit;
class QPushButton;

namespace app::screenshot {

// What the dialog holds while it is open.
struct ColorPickState {
  explicit ColorPickState(QRgb start);
  QRgb pending;
  double hue = 0, saturation = 0, value = 0;  // hue 0..360, the others 0..1
  QString hexText;

  // A move in the area or on the slider: keeps the alpha the dialog started with.
  void setHsv(double hue, double saturation, double value);
  // An edit of the hex field: a number gives an opaque colour and the area and slider
  // follow it; other texts change nothing but the field. Answers whether the colour changed.
  bool typeHex(const QString& text);

 private:
  int startAlpha_;
};

class MoreColorsDialog : public QWidget {
 public:
  // Opens over `page` and calls `done` once with the picked colour or none.
  static MoreColorsDialog* open(QWidget* page, QRgb start, bool dark, std::function<void(std::optional<QRgb>)> done);

  const ColorPickState& state() const { return state_; }
  QLineEdit* hexField() const { return hex_; }
  QWidget* box() const { return box_; }
  QWidget* area() const { return area_; }
  QWidget* hueSlider() const { return slider_; }
  QPushButton* okButton() const { return ok_; }
  QPushButton* cancelButton() const { return cancel_; }
  void setHsv(double hue, double saturation, double value);
  void close(std::optional<QRgb> result);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  MoreColorsDialog(QWidget* page, QRgb start, bool dark, std::function<void(std::optional<QRgb>)> done);
  void refresh();

  ColorPickState state_;
  bool dark_;
  std::function<void(std::optional<QRgb>)> done_;
  QWidget* box_ = nullptr;
  QWidget* area_ = nullptr;
  QWidget* slider_ = nullptr;
  QWidget* swatch_ = nullptr;
  QLineEdit* hex_ = nullptr;
  QPushButton* ok_ = nullptr;
  QPushButton* cancel_ = nullptr;
};

}  // namespace app::screenshot
