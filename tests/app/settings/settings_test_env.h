/*
 * Stands in for the surroundings of the settings dialogs, so that a test can seed preferences,
 * open a dialog from a real button and read back what was stored. A write to MemoryPrefs is
 * finished when the call returns, and its key goes into a list that shows the order. HostWindow is
 * a real, shown widget, so a QApplication must exist first.
 */
#pragma once
// What the settings tests share: an in-memory preferences store, a themed host window
// with a menu button at its top right, and screenshots in both themes.

#include <QFuture>
#include <QHash>
#include <QVariant>
#include <QWidget>
#include <functional>

#include "app/core/api/token_backends.h"
#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/frame/hover_icon_button.h"
#include "app/widgets/frame/title_bar.h"
#include "support/qt_test_util.h"
#include "support/screenshot.h"

namespace settingstest {

class MemoryPrefs : public app::api::PreferenceStore {
 public:
  // None for an absent key, so that "never stored" differs from an empty string, a 0 or a false.
  std::optional<QString> getString(const QString& key) const override {
    return values.contains(key) ? std::optional<QString>(values.value(key).toString()) : std::nullopt;
  }
  std::optional<qint64> getInt(const QString& key) const override {
    return values.contains(key) ? std::optional<qint64>(values.value(key).toLongLong()) : std::nullopt;
  }
  std::optional<bool> getBool(const QString& key) const override {
    return values.contains(key) ? std::optional<bool>(values.value(key).toBool()) : std::nullopt;
  }
  QFuture<bool> setString(const QString& key, const QString& value) override { return set(key, value); }
  QFuture<bool> setInt(const QString& key, qint64 value) override { return set(key, value); }
  QFuture<bool> setBool(const QString& key, bool value) override { return set(key, value); }
  // Leaves no trace in writes, which lists only the set calls.
  QFuture<bool> remove(const QString& key) override {
    values.remove(key);
    return QtFuture::makeReadyFuture(true);
  }

  // Tests may fill this directly; such values do not appear in writes.
  QHash<QString, QVariant> values;
  QStringList writes;  // keys in the order written

 private:
  // The value is in place before the finished future is returned. Setting an equal value again
  // still adds its key to writes.
  QFuture<bool> set(const QString& key, const QVariant& value) {
    values.insert(key, value);
    writes << key;
    return QtFuture::makeReadyFuture(true);
  }
};

// A main-window stand-in: 900 x 600 with the title bar (and its menu button) on top.
struct HostWindow {
  explicit HostWindow(app::widgets::Brightness brightness = app::widgets::Brightness::light, int width = 900) {
    window.resize(width, 600);
    // Has to come before the palette below, which takes its colour from the theme of this window.
    app::widgets::setThemeBrightness(&window, brightness);
    window.setAutoFillBackground(true);
    QPalette pal = window.palette();
    pal.setColor(QPalette::Window, app::widgets::themeOf(&window).pageBackground);
    window.setPalette(pal);
    // Owned by the window, so titleBar and button are valid only as long as it lives.
    titleBar = new app::frame::TitleBar(nullptr, &window);
    titleBar->setGeometry(0, 0, width, app::frame::TitleBar::kHeight);
    button = titleBar->menuButton();
    window.show();
    testutil::drainEvents();
  }
  QWidget window;
  app::frame::TitleBar* titleBar;
  QWidget* button;
};

inline const char* themeName(app::widgets::Brightness b) {
  return b == app::widgets::Brightness::dark ? "dark" : "light";
}

// Fails only when no picture could be saved; the picture is not compared with anything here.
inline void shoot(const QString& name, QWidget& window) {
  testutil::drainEvents();
  EXPECT_FALSE(testutil::saveScreenshot(name, window).isEmpty()) << name.toStdString();
}

}  // namespace settingstest
