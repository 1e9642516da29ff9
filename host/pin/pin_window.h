#pragma once
// The window of one pin: frameless, always on top, no task-bar entry, never takes the
// focus. It draws the pin's cached shadow and image and passes the mouse to the
// manager (drag, wheel zoom, double click closes, right click opens the menu).

#include <QWidget>

class QMenu;

namespace host::pin {

class PinnedImageManager;
struct Pin;

class PinWindow : public QWidget {
 public:
  PinWindow(PinnedImageManager& manager, Pin& pin);

  // Draws the pin into the painter's device (W x H = the window size).
  // Without a compositor (pin.translucent false) no shadow is drawn.
  static void paintPin(Pin& pin, QPainter& p, int W, int H);
  // Where the image lies in a window of W x H (physical pixels).
  static QRect imageRect(const Pin& pin, int W, int H);
  // The pin is gone; the window only waits for its deletion.
  void detach() { pin_ = nullptr; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;
  void moveEvent(QMoveEvent* e) override;

 private:
  PinnedImageManager& manager_;
  Pin* pin_;
  bool dragging_ = false;
};

// The pin's context menu (command ids as action data), with the shadow entry checked
// when the shadow is on.
QMenu* buildPinMenu(bool shadow, QWidget* parent);

}  // namespace host::pin
