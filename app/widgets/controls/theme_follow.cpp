#include "app/widgets/controls/theme_follow.h"

#include <QApplication>
#include <QChildEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>

#include "app/widgets/controls/theme_scope.h"

namespace app::widgets {
namespace {

void notifyMovedTree(QWidget* widget) {
  retintOwnPalette(widget, themeOf(widget).brightness);
  QEvent change(QEvent::ThemeChange);
  QCoreApplication::sendEvent(widget, &change);
  widget->update();
  for (QObject* child : widget->children()) {
    if (auto* w = qobject_cast<QWidget*>(child)) notifyMovedTree(w);
  }
}

// Notes the brightness a widget painted in while it leaves its parent, and tells its
// tree when the new parent brings another one. A widget that had no parent was built on
// its own, in the light theme.
class ParentMoveFollower : public QObject {
 public:
  explicit ParentMoveFollower(QObject* parent) : QObject(parent) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::ChildRemoved) {
      // Sent to the old parent while the child still has it. A child that is being
      // destroyed is no widget any more here and is left alone.
      auto* child = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child());
      if (child && watched->isWidgetType()) {
        leaving_ = child;
        before_ = themeOf(child).brightness;
      }
    } else if (event->type() == QEvent::ParentChange && watched->isWidgetType()) {
      auto* widget = static_cast<QWidget*>(watched);
      const Brightness before = widget == leaving_ ? before_ : Brightness::light;
      leaving_ = nullptr;
      if (themeOf(widget).brightness != before) notifyMovedTree(widget);
    }
    return false;
  }

 private:
  QPointer<QWidget> leaving_;
  Brightness before_ = Brightness::light;
};

}  // namespace

void followThemeAcrossParents() {
  static QPointer<ParentMoveFollower> follower;
  auto* app = QCoreApplication::instance();
  if (!app || follower) return;
  follower = new ParentMoveFollower(app);
  app->installEventFilter(follower);
}

}  // namespace app::widgets
