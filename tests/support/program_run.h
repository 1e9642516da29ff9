#pragma once
// Starts of the real program (dist/vorlenta with the app) under the test display, in
// a home and data folder of the test's own.
#include <QHostAddress>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <csignal>

namespace testprogram {

// The fixed port of the single-instance guard.
constexpr quint16 kGuardPort = 47623;
inline const QString kTitle = QStringLiteral("栖木工作台");

inline QString hostExe() { return QStringLiteral(VORLENTA_BINARY_DIR) + "/dist/vorlenta"; }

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

// The trimmed output of one xdotool command (waits up to 5 s for it).
inline QString xdotool(const QStringList& args) {
  QProcess p;
  p.start(QStringLiteral("xdotool"), args);
  p.waitForFinished(5000);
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

// Ends a running program as the session would (SIGTERM), killing it after 10 s.
inline void stop(QProcess& p) {
  if (p.state() == QProcess::NotRunning) return;
  ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
  if (!p.waitForFinished(10000)) {
    p.kill();
    p.waitForFinished(5000);
  }
}

}  // namespace testprogram
