#include "app/widgets/controls/theme_follow.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>

#include "app/widgets/controls/theme_scope.h"

namespace app::widgets {
namespace {

constexpr char kBeforeMoveProperty[] = "vorlentaBrightnessBeforeMove";

void notifyMovedTree(QWidget* widget) {
  QEvent change(QEvent::ThemeChange);
  QCoreApplication::sendEvent(widget, &change);
  widget->update();
  for (QObject* child : widget->children()) {
    if (auto* w = qobject_cast<QWidget*>(child)) notifyMovedTree(w);
  }
}

// Notes the brightness a widget paints in just before its parent changes, and tells its
// tree when the new parent brings another one.
class ParentMoveFollower : public QObject {
 public:
  explicit ParentMoveFollower(QObject* parent) : QObject(parent) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    if ((type != QEvent::ParentAboutToChange && type != QEvent::ParentChange) || !watched->isWidgetType())
      return false;
    auto* widget = static_cast<QWidget*>(watched);
    const int brightness = int(themeOf(widget).brightness);
    if (type == QEvent::ParentAboutToChange) {
      widget->setProperty(kBeforeMoveProperty, brightness);
      return false;
    }
    const QVariant before = widget->property(kBeforeMoveProperty);
    widget->setProperty(kBeforeMoveProperty, QVariant());
    const int was = before.isValid() ? before.toInt() : int(Brightness::light);
    if (was != brightness) notifyMovedTree(widget);
    return false;
  }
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
