#include "app/widgets/controls/theme_scope.h"

#include <QApplication>
#include <QCoreApplication>
#include <QPointer>
#include <QEvent>
#include <QScrollBar>
#include <QPalette>
#include <QVariant>
#include <optional>

#include "app/widgets/controls/theme_follow.h"

namespace app::widgets {
namespace {

constexpr char kBrightnessProperty[] = "vorlentaBrightness";
constexpr char kThemedBarProperty[] = "vorlentaThemedBar";

// Tells `widget` and everything below it of a change of their theme; those that now
// paint in `retintTo` (the tree's new brightness, where it changed) retint their own
// palettes first. A subtree with a brightness of its own keeps its colours.
void notifyTree(QWidget* widget, std::optional<Brightness> retintTo) {
  if (retintTo) retintOwnPalette(widget, *retintTo);
  QEvent change(QEvent::ThemeChange);
  QCoreApplication::sendEvent(widget, &change);
  widget->update();
  for (QObject* child : widget->children()) {
    if (auto* w = qobject_cast<QWidget*>(child))
      notifyTree(w, w->property(kBrightnessProperty).isValid() ? std::nullopt : retintTo);
  }
}

// Restyles its scroll bar when it is shown or the theme changes, once per brightness.
// One that was not asked for (`adopted`) stands down once its bar is given a style sheet
// of its own.
class ScrollBarThemer : public QObject {
 public:
  explicit ScrollBarThemer(QScrollBar* bar, bool adopted = false) : QObject(bar), bar_(bar), adopted_(adopted) {
    bar->setProperty(kThemedBarProperty, true);
    bar->installEventFilter(this);
    apply();
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == bar_ && (event->type() == QEvent::Show || event->type() == QEvent::ThemeChange)) apply();
    return false;
  }

 private:
  void apply() {
    if (adopted_ && bar_->styleSheet() != sheet_) {
      bar_->removeEventFilter(this);
      deleteLater();
      return;
    }
    const AppTheme& theme = themeOf(bar_);
    if (applied_ == theme.brightness) return;
    applied_ = theme.brightness;
    sheet_ = bar_->orientation() == Qt::Horizontal ? theme.scrollBar.horizontalSheet() : theme.scrollBar.verticalSheet();
    bar_->setStyleSheet(sheet_);
  }

  QScrollBar* bar_;
  bool adopted_;
  QString sheet_;  // the sheet set here last
  std::optional<Brightness> applied_;
};

// Gives every scroll bar of the program the theme's style as it is first polished,
// unless the bar was styled on its own (a menu's bar): a list, a text box or a scroll
// area built without asking for it gets no bar of the toolkit's default style, and the
// rules for scroll bars in a panel's style sheet yield to the theme's.
class ScrollBarAdopter : public QObject {
 public:
  explicit ScrollBarAdopter(QObject* parent) : QObject(parent) {}

  static void adopt(QScrollBar* bar) {
    if (!bar || bar->property(kThemedBarProperty).isValid() || !bar->styleSheet().isEmpty()) return;
    new ScrollBarThemer(bar, true);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Polish) adopt(qobject_cast<QScrollBar*>(watched));
    return false;
  }
};

void themeEveryScrollBar() {
  static QPointer<ScrollBarAdopter> adopter;
  auto* app = QCoreApplication::instance();
  if (!app || adopter) return;
  adopter = new ScrollBarAdopter(app);
  app->installEventFilter(adopter);
  // The bars polished before now.
  if (qobject_cast<QApplication*>(app))
    for (QWidget* w : QApplication::allWidgets())
      if (w->testAttribute(Qt::WA_WState_Polished)) ScrollBarAdopter::adopt(qobject_cast<QScrollBar*>(w));
}

}  // namespace

const AppTheme& themeOf(const QWidget* widget) {
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    const QVariant v = w->property(kBrightnessProperty);
    if (v.isValid()) return AppTheme::of(v.toInt() == int(Brightness::dark) ? Brightness::dark : Brightness::light);
  }
  return AppTheme::light();
}

// Horizontal bars take the horizontal sheet. Once a brightness has been set anywhere,
// every scroll bar that has no style sheet of its own gets this as it is first polished
// (ScrollBarAdopter).
void useThemeScrollBar(QScrollBar* bar) {
  if (bar) new ScrollBarThemer(bar);
}

void setThemeBrightness(QWidget* root, Brightness brightness) {
  if (!root) return;
  followThemeAcrossParents();
  themeEveryScrollBar();
  const Brightness before = themeOf(root).brightness;
  root->setProperty(kBrightnessProperty, int(brightness));
  notifyTree(root, before != brightness ? std::optional<Brightness>(brightness) : std::nullopt);
}

void retintOwnPalette(QWidget* widget, Brightness brightness) {
  if (!widget->testAttribute(Qt::WA_SetPalette)) return;
  static constexpr QPalette::ColorRole kText[] = {
      QPalette::WindowText, QPalette::Text,          QPalette::ButtonText,  QPalette::PlaceholderText,
      QPalette::BrightText, QPalette::HighlightedText, QPalette::ToolTipText, QPalette::Link, QPalette::LinkVisited};
  static constexpr QPalette::ColorRole kFill[] = {
      QPalette::Window, QPalette::Base,  QPalette::AlternateBase, QPalette::Button, QPalette::Highlight,
      QPalette::ToolTipBase, QPalette::Light, QPalette::Midlight, QPalette::Mid, QPalette::Dark, QPalette::Shadow};
  QPalette pal = widget->palette();
  const QPalette::ResolveMask set = pal.resolveMask();
  bool changed = false;
  auto retint = [&](QPalette::ColorRole role, ThemeColors::Use use) {
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
      // A role the widget set itself (the palette's resolve bit of the group and role).
      const auto bit = QPalette::ResolveMask(1) << (int(role) + int(QPalette::NColorRoles) * int(group));
      if (!(set & bit)) continue;
      const QColor now = ThemeColors::counterpart(pal.color(group, role), use, brightness);
      if (now == pal.color(group, role)) continue;
      pal.setColor(group, role, now);
      changed = true;
    }
  };
  for (QPalette::ColorRole role : kText) retint(role, ThemeColors::Use::text);
  for (QPalette::ColorRole role : kFill) retint(role, ThemeColors::Use::fill);
  if (changed) widget->setPalette(pal);
}

}  // namespace app::widgets
