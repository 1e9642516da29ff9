#pragma once
// A centred popup over the whole window: a transparent layer that closes it on a press
// outside its content.

#include <QWidget>

#include <functional>

namespace app::alarm::editing {

class OverlayPopup : public QWidget {
  Q_OBJECT

 public:
  // Shows `content` centred over `context`'s window; onDismiss runs on an outside press.
  static OverlayPopup* show(QWidget* context, QWidget* content, std::function<void()> onDismiss);
  void dismiss();
  void closePopup();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  OverlayPopup(QWidget* window, QWidget* content, std::function<void()> onDismiss);
  void place();
  QWidget* content_;
  std::function<void()> onDismiss_;
};

}  // namespace app::alarm::editing
