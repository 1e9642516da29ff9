#include "app/widgets/controls/app_palette.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QStyle>
#include <QTimer>
#include <QWidget>
#include <optional>

#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/theme/app_theme.h"

namespace app::widgets {
namespace {

// The application palette is one per process, and so is what keeps it in the theme.
class PaletteKeeper : public QObject {
 public:
  explicit PaletteKeeper(QObject* app) : QObject(app), desktop_(QApplication::palette()) {
    app->installEventFilter(this);
  }

  void apply(std::optional<Brightness> brightness) {
    applied_ = brightness;
    set(brightness ? AppTheme::of(*brightness).toolkitPalette() : desktop_);
  }
  const QPalette& desktop() const { return desktop_; }

  bool eventFilter(QObject* watched, QEvent* event) override {
    // The application hears first of a new application palette, before its widgets do.
    if (watched == parent() && event->type() == QEvent::ApplicationPaletteChange && !setting_) {
      desktop_ = QApplication::palette();
      // The theme's palette goes back over it once the change has reached every widget.
      if (applied_ && !pending_) {
        pending_ = true;
        QTimer::singleShot(0, this, [this] {
          pending_ = false;
          if (applied_) set(AppTheme::of(*applied_).toolkitPalette());
        });
      }
    }
    return false;
  }

 private:
  void set(const QPalette& palette) {
    setting_ = true;
    const bool changed = palette != QApplication::palette();
    QApplication::setPalette(palette);
    setting_ = false;
    // Only for a theme's palette: the desktop's goes back as the program's windows close.
    if (changed && applied_) repolishStyledWidgets();
  }

  // A widget styled by a style sheet (its own or an ancestor's) keeps the palette it
  // was polished with when the application's palette changes: what it paints from its
  // palette (a scroll bar, a plain label's text) would stay in the scheme it was made
  // in. Polished again, it takes the new one; the polish puts back the palette of its
  // own that it had when first polished, whose colours then go to its theme again.
  static void repolishStyledWidgets() {
    const QWidgetList widgets = QApplication::allWidgets();
    for (QWidget* w : widgets) {
      if (!w->testAttribute(Qt::WA_StyleSheet) || !w->testAttribute(Qt::WA_WState_Polished)) continue;
      QStyle* style = w->style();
      style->unpolish(w);
      style->polish(w);
      retintOwnPalette(w, themeOf(w).brightness);
    }
  }

  QPalette desktop_;
  std::optional<Brightness> applied_;
  bool setting_ = false;
  bool pending_ = false;
};

PaletteKeeper* keeper() {
  static QPointer<PaletteKeeper> instance;
  if (!instance && QCoreApplication::instance()) instance = new PaletteKeeper(QCoreApplication::instance());
  return instance.data();
}

}  // namespace

void applyThemePalette(Brightness brightness) {
  if (PaletteKeeper* k = keeper()) k->apply(brightness);
}

Brightness paletteBrightness(const QPalette& palette) {
  return palette.color(QPalette::Window).lightness() < 128 ? Brightness::dark : Brightness::light;
}

QPalette desktopPalette() {
  const PaletteKeeper* k = keeper();
  return k ? k->desktop() : QApplication::palette();
}

void restoreDesktopPalette() {
  if (PaletteKeeper* k = keeper()) k->apply(std::nullopt);
}

}  // namespace app::widgets
