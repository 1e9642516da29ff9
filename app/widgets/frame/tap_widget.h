#pragma once
// A plain widget that reacts like a button: it tracks the hover, and its tap fires on
// a left release inside after a left press on it. A press dragged out of the widget,
// or one that is still down when the widget hides, is cancelled and runs nothing.

#include <QWidget>

#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/theme/app_theme.h"

namespace app::frame {

class TapWidget : public QWidget {
  Q_OBJECT
 public:
  bool isHovered() const { return hovered_; }
  bool isPressed() const { return pressed_; }
  const widgets::AppTheme& theme() const { return widgets::themeOf(this); }

 protected:
  explicit TapWidget(QWidget* parent = nullptr);
  // A completed tap.
  virtual void tapped() = 0;

  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  bool hovered_ = false;
  bool pressed_ = false;
};

}  // namespace app::frame
