#pragma once
// The ink ripple of a tapped button: a press starts a circle at the pointer that grows
// over the whole button, clipped to its rounded outline; on release (or when the
// pointer leaves while pressed) the ink fades away. It is drawn by a child that covers
// the button and takes no pointer events. A control that draws several tap areas itself
// (the cells of a tab strip) places one ripple over each area and drives it.

#include <QColor>
#include <QPointF>
#include <QVariantAnimation>
#include <QWidget>

class QAbstractButton;

namespace app::widgets {

class InkRipple : public QWidget {
  Q_OBJECT
 public:
  // Covers `button` (and is owned by it) and follows its presses; `radius` is the
  // button's corner radius.
  InkRipple(QAbstractButton* button, qreal radius, QColor color);
  // A ripple that `parent` places over one of its tap areas (setGeometry) and drives
  // with press() and letGo(); `radius` is the area's corner radius.
  InkRipple(qreal radius, QColor color, QWidget* parent);

  // The pointer went down at `at` (in the ripple's coordinates) / came up again.
  void press(QPointF at);
  void letGo();

  void setColor(QColor color);
  QColor color() const { return color_; }
  // Ink is on the button (growing, held or fading).
  bool active() const { return active_; }
  // How far the circle has grown (0 to 1) and how strong the ink is (1 to 0 while fading).
  qreal spread() const { return spread_; }
  qreal strength() const { return strength_; }

  // The radius that covers a w × h box from `center`: the distance to its farthest corner.
  static qreal coverRadius(QPointF center, qreal w, qreal h);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void setUp();

  QAbstractButton* button_ = nullptr;
  qreal radius_;
  QColor color_;
  QPointF center_;
  bool active_ = false;
  bool held_ = false;
  qreal spread_ = 0;
  qreal strength_ = 0;
  QVariantAnimation grow_;
  QVariantAnimation fade_;
};

}  // namespace app::widgets
