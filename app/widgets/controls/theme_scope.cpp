#include "app/widgets/controls/theme_scope.h"

#include <QCoreApplication>
#include <QEvent>
#include <QScrollBar>
#include <QVariant>

#include "app/widgets/controls/theme_follow.h"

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

// Restyles its scroll bar when it is shown or the theme changes, once per brightness.
class ScrollBarThemer : public QObject {
 public:
  explicit ScrollBarThemer(QScrollBar* bar) : QObject(bar), bar_(bar) {
    bar->installEventFilter(this);
    apply();
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == bar_ && (event->type() == QEvent::Show || event->type() == QEvent::ThemeChange)) apply();
    return false;
  }

 private:
  void apply() {
    const AppTheme& theme = themeOf(bar_);
    if (applied_ == theme.brightness) return;
    applied_ = theme.brightness;
    bar_->setStyleSheet(theme.scrollBar.verticalSheet());
  }

  QScrollBar* bar_;
  std::optional<Brightness> applied_;
};

}  // namespace

const AppTheme& themeOf(const QWidget* widget) {
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    const QVariant v = w->property(kBrightnessProperty);
    if (v.isValid()) return AppTheme::of(v.toInt() == int(Brightness::dark) ? Brightness::dark : Brightness::light);
  }
  return AppTheme::light();
}

void useThemeScrollBar(QScrollBar* bar) {
  if (bar) new ScrollBarThemer(bar);
}

void setThemeBrightness(QWidget* root, Brightness brightness) {
  if (!root) return;
  followThemeAcrossParents();
  root->setProperty(kBrightnessProperty, int(brightness));
  notifyTree(root);
}

}  // namespace app::widgets
