#include "app/widgets/controls/theme_scope.h"

#include <QCoreApplication>
#include <QEvent>
#include <QVariant>

namespace app::widgets {
namespace {

constexpr char kBrightnessProperty[] = "vorlentaBrightness";

void notifyTree(QWidget* widget) {
  QEvent change(QEvent::ThemeChange);
  QCoreApplication::sendEvent(widget, &change);
  widget->update();
  for (QObject* child : widget->children()) {
    if (auto* w = qobject_cast<QWidget*>(child)) notifyTree(w);
  }
}

}  // namespace

const AppTheme& themeOf(const QWidget* widget) {
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    const QVariant v = w->property(kBrightnessProperty);
    if (v.isValid()) return AppTheme::of(v.toInt() == int(Brightness::dark) ? Brightness::dark : Brightness::light);
  }
  return AppTheme::light();
}

void setThemeBrightness(QWidget* root, Brightness brightness) {
  if (!root) return;
  root->setProperty(kBrightnessProperty, int(brightness));
  notifyTree(root);
}

}  // namespace app::widgets
