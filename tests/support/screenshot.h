#pragma once
// Screenshots for people to look at: a widget, a window or the whole screen saved
// as "<build>/screenshots/<name>.png" (or in VORLENTA_SCREENSHOT_DIR, which runs of the
// suite side by side set so as not to write over one another's). Works offscreen and
// under Xvfb.
#include "support/test_paths.h"
#include <QDir>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

namespace testutil {

inline QString saveScreenshot(const QString& name, const QPixmap& image) {
  const QString own = qEnvironmentVariable("VORLENTA_SCREENSHOT_DIR");
  const QString dir = own.isEmpty() ? testBinaryDir() + QStringLiteral("/screenshots") : own;
  QDir().mkpath(dir);
  const QString path = dir + '/' + name + QStringLiteral(".png");
  return image.save(path) ? path : QString();
}

// A widget as it draws itself (no window-manager frame).
inline QString saveScreenshot(const QString& name, QWidget& widget) { return saveScreenshot(name, widget.grab()); }

// Everything on the primary screen, other programs' windows included (X11 only).
inline QString saveScreenScreenshot(const QString& name) {
  QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? saveScreenshot(name, screen->grabWindow(0)) : QString();
}

}  // namespace testutil
