#pragma once
// The base of the clickable rows of the settings surfaces: a pointing-hand cursor, the
// label as the accessible name, the hover state (repainting as it changes) and the
// action, called by a left click released inside the row.

#include <QEnterEvent>
#include <QMouseEvent>
#include <QWidget>
#include <functional>

namespace app::settings {

class ClickRow : public QWidget {
 public:
  bool hovered() const { return hovered_; }

 protected:
  ClickRow(const QString& label, std::function<void()> action, QWidget* parent)
      : QWidget(parent), action_(std::move(action)) {
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(label);
  }

  void enterEvent(QEnterEvent*) override {
    hovered_ = true;
    update();
  }
  void leaveEvent(QEvent*) override {
    hovered_ = false;
    update();
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && action_) action_();
  }

 private:
  std::function<void()> action_;
  bool hovered_ = false;
};

}  // namespace app::settings
