#pragma once
// Starts of the real program (dist/vorlenta with the app) under the test display, in
// a home and data folder of the test's own, and the synthetic input (xdotool) and
// screen reads the walks through it are made of.
#include "support/test_paths.h"
#include <QColor>
#include <QGuiApplication>
#include <QHostAddress>
#include <QImage>
#include <QPixmap>
#include <QPoint>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QSize>
#include <QScreen>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <csignal>
#include <cstdlib>

#include "support/qt_test_util.h"

namespace testprogram {

// The fixed port of the single-instance guard.
constexpr quint16 kGuardPort = 47623;
inline const QString kTitle = QStringLiteral("栖木工作台");
// The main window's title bar and side navigation: a page starts at (kSideNav, kTitleBar)
// of the window (logical pixels).
constexpr int kTitleBar = 35;
constexpr int kSideNav = 92;

inline QString hostExe() { return testBinaryDir() + "/dist/vorlenta"; }

// Why a start cannot be tested here (no test display, the guard port taken), or empty.
inline QString cannotStart() {
  if (qEnvironmentVariableIsEmpty("DISPLAY")) return QStringLiteral("needs the test display");
  QTcpServer probe;
  if (!probe.listen(QHostAddress(QHostAddress::LocalHost), kGuardPort))
    return QStringLiteral("port 47623 is in use on this machine");
  return {};
}

// The program's environment: home and configuration below `root`, data in `dataDir`,
// the platform of the test display.
inline QProcessEnvironment environment(const QString& root, const QString& dataDir) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("HOME", root + "/home");
  env.insert("XDG_CONFIG_HOME", root + "/home/.config");
  env.insert("XDG_DATA_HOME", root + "/home/.local/share");
  env.insert("LOCALAPPDATA", root);
  env.insert("VRLNT_DATA_DIR", dataDir);
  env.remove("QT_QPA_PLATFORM");
  return env;
}

// The trimmed output of one xdotool command, once it has ended. Typing a long text takes
// its delay per character and more on a busy machine: the limit only ends a command that
// hangs, never one that is still typing.
inline QString xdotool(const QStringList& args) {
  QProcess p;
  p.start(QStringLiteral("xdotool"), args);
  p.waitForFinished(120000);
  return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// The window's position and size on the screen.
inline QRect windowGeometry(const QString& wid) {
  QRect r;
  for (const QString& line : xdotool({"getwindowgeometry", "--shell", wid}).split('\n')) {
    const auto kv = line.split('=');
    if (kv.size() != 2) continue;
    const int v = kv[1].toInt();
    if (kv[0] == "X") r.moveLeft(v);
    else if (kv[0] == "Y") r.moveTop(v);
    else if (kv[0] == "WIDTH") r.setWidth(v);
    else if (kv[0] == "HEIGHT") r.setHeight(v);
  }
  return r;
}

// True when a visible window has the program's title.
inline bool windowVisible() { return !xdotool({"search", "--onlyvisible", "--name", "^" + kTitle + "$"}).isEmpty(); }

// The id of the visible window with the program's title (the main window), or empty.
inline QString mainWindow() {
  return xdotool({"search", "--onlyvisible", "--name", "^" + kTitle + "$"}).split('\n').value(0);
}

// The main window once it is shown larger than `minSize` (up to 60 s for it to appear
// and 20 s more for its size): its id and geometry; an empty id when it was not.
struct ShownWindow {
  QString id;
  QRect geometry;
};
inline ShownWindow waitForMainWindow(QSize minSize) {
  ShownWindow w;
  if (!testutil::waitUntil([&] { return !(w.id = mainWindow()).isEmpty(); }, 60000)) return {};
  if (!testutil::waitUntil([&] {
        w.geometry = windowGeometry(w.id);
        return w.geometry.width() > minSize.width() && w.geometry.height() > minSize.height();
      }, 20000))
    return {};
  return w;
}

// The ids of the process's visible windows.
inline QStringList programWindows(qint64 pid) {
  QStringList ids = xdotool({"search", "--onlyvisible", "--pid", QString::number(pid)}).split('\n');
  ids.removeAll(QString());
  return ids;
}

// Synthetic input on the test display: a click of `button` (1 left, 3 right) at a point
// of the screen, once the pointer is there; text typed 60 ms a character; one key or
// combination ("Return", "ctrl+a").
inline void clickAt(const QPoint& p, int button = 1) {
  // A move with --sync to where the pointer already is waits for a motion that never comes.
  const QString here = xdotool({"getmouselocation", "--shell"});
  if (!here.contains(QStringLiteral("X=%1\n").arg(p.x())) || !here.contains(QStringLiteral("Y=%1\n").arg(p.y())))
    xdotool({"mousemove", "--sync", QString::number(p.x()), QString::number(p.y())});
  xdotool({"click", QString::number(button)});
}
// Gives each character of `text` that the keymap lacks a spare key of its own, kept for
// the rest of the display's life. Without it xdotool remaps one key for the moment per
// character and restores it afterwards; a loaded program that reads the keymap only
// after such a change gets another character or none.
inline void mapMissingCharacters(const QString& text) {
  QProcess p;
  p.start(QStringLiteral("xmodmap"), {QStringLiteral("-pke")});
  if (!p.waitForFinished(60000)) return;
  QSet<QString> present;
  QList<int> spare;
  for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split('\n')) {
    const qsizetype eq = line.indexOf('=');
    if (!line.startsWith(QStringLiteral("keycode")) || eq < 0) continue;
    const QStringList syms = line.mid(eq + 1).split(' ', Qt::SkipEmptyParts);
    if (syms.isEmpty()) spare.append(line.mid(7, eq - 7).trimmed().toInt());
    for (const QString& s : syms) present.insert(s);
  }
  QStringList args;
  for (const char32_t c : text.toUcs4()) {
    if (c < 0x80) continue;
    const QString sym = QStringLiteral("U%1").arg(uint(c), 4, 16, QLatin1Char('0')).toUpper();
    // The last spare key stays free: xdotool remaps it for what is still missing.
    if (present.contains(sym) || spare.size() < 2) continue;
    present.insert(sym);
    args << QStringLiteral("-e") << QStringLiteral("keycode %1 = %2").arg(spare.takeFirst()).arg(sym);
  }
  if (args.isEmpty()) return;
  p.start(QStringLiteral("xmodmap"), args);
  p.waitForFinished(60000);
}
inline void typeText(const QString& text) {
  mapMissingCharacters(text);
  xdotool({"type", "--delay", "60", text});
}
inline void key(const QString& name) { xdotool({"key", name}); }

// A drag with the left button from the top-left of `r` to its bottom-right, in eight
// steps the pointer reaches one by one: a selection of `r`.
inline void dragAcross(const QRect& r) {
  xdotool({"mousemove", "--sync", QString::number(r.x()), QString::number(r.y())});
  xdotool({"mousedown", "1"});
  for (int i = 1; i <= 8; ++i)
    xdotool({"mousemove", "--sync", QString::number(r.x() + r.width() * i / 8),
             QString::number(r.y() + r.height() * i / 8)});
  xdotool({"mouseup", "1"});
}

// Lets the event loop run for `ms` (the program's screen catching up).
inline void pauseFor(int ms) { testutil::waitUntil([] { return false; }, ms); }

// Everything on the primary screen as it is now.
inline QImage grabScreen() { return QGuiApplication::primaryScreen()->grabWindow(0).toImage(); }

// True when each channel of `a` is within `tolerance` of that of `b`.
inline bool colourNear(const QColor& a, const QColor& b, int tolerance) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

// Ends a running program as the session would (SIGTERM) and waits for its quit to end;
// only a program that hangs in its quit is killed (after 60 s).
inline void stop(QProcess& p) {
  if (p.state() == QProcess::NotRunning) return;
  testutil::signalProcess(p, SIGTERM);
  if (!p.waitForFinished(60000)) {
    p.kill();
    p.waitForFinished(5000);
  }
}

}  // namespace testprogram
