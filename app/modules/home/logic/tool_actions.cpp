/*
 * Maps the fixed tool targets to something the desktop can open, then opens it. resolveToolAction
 * turns a target into a program or folder path, using toolProgramCandidates for the program tools
 * and ToolEnvironment for every lookup, so other lookups can be put in its place. toolIconKey
 * reuses that result for icons. runToolAction resolves in the background and hands the path to
 * SystemAction, except for the default browser, which has its own call.
 */
#include "app/modules/home/logic/tool_actions.h"

#include "app/core/shell/system_action.h"
#include "common/futures.h"

#include <QDir>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>

namespace app::home {

namespace futures = vorlenta::futures;

ToolEnvironment ToolEnvironment::system() {
  ToolEnvironment env;
  env.findProgram = [](const QString& program) { return QStandardPaths::findExecutable(program); };
  env.homePath = [] { return QDir::homePath(); };
  env.desktopPath = [] { return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation); };
  env.downloadsPath = [] { return QStandardPaths::writableLocation(QStandardPaths::DownloadLocation); };
  env.documentsPath = [] { return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation); };
  env.picturesPath = [] { return QStandardPaths::writableLocation(QStandardPaths::PicturesLocation); };
  // Built from the generic data location, since QStandardPaths is asked for no trash folder of its
  // own.
  env.trashFilesPath = [] {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Trash/files");
  };
  return env;
}

// Order is preference: the first name found on the machine wins. An empty list tells
// resolveToolAction that the target isn't a program tool.
QStringList toolProgramCandidates(const QString& target) {
  auto list = [](std::initializer_list<const char*> names) {
    QStringList out;
    for (const char* n : names) out << QString::fromLatin1(n);
    return out;
  };
  if (target == QLatin1String("sysicon:controlpanel"))
    return list({"gnome-control-center", "systemsettings", "systemsettings5", "xfce4-settings-manager",
                 "mate-control-center", "lxqt-config"});
  if (target == QLatin1String("sysicon:calculator"))
    return list({"gnome-calculator", "kcalc", "galculator", "mate-calc", "qalculate-gtk", "xcalc"});
  if (target == QLatin1String("SYS32:cmd.exe"))
    return list({"x-terminal-emulator", "gnome-terminal", "konsole", "xfce4-terminal", "xterm"});
  if (target == QLatin1String("SYS32:taskmgr.exe"))
    return list({"gnome-system-monitor", "plasma-systemmonitor", "ksysguard", "xfce4-taskmanager",
                 "mate-system-monitor", "lxtask"});
  if (target == QLatin1String("SYS32:mstsc.exe")) return list({"remmina", "krdc", "gnome-connections", "vinagre"});
  return {};
}

namespace {

// Calling an empty std::function throws, so an unset lookup yields an empty string instead.
QString call(const std::function<QString()>& f) { return f ? f() : QString(); }

}  // namespace

std::optional<QString> resolveToolAction(const QString& target, const ToolEnvironment& env) {
  const QStringList programs = toolProgramCandidates(target);
  if (!programs.isEmpty()) {
    for (const QString& p : programs) {
      const QString found = env.findProgram ? env.findProgram(p) : QString();
      if (!found.isEmpty()) return found;
    }
    // No candidate is installed. This is the only case without a value; an unset folder lookup
    // gives an empty string, so callers have to check for both.
    return std::nullopt;
  }
  if (target == QLatin1String("sysicon:computer")) return QStringLiteral("/");
  if (target == QLatin1String("TRASH")) return call(env.trashFilesPath);
  if (target.startsWith(QLatin1String("HOME/"))) {
    // Drops the five characters of "HOME/", so "HOME/Downloads" leaves "Downloads".
    const QString rest = target.mid(5);
    QString xdg;
    if (rest == QLatin1String("Desktop")) xdg = call(env.desktopPath);
    else if (rest == QLatin1String("Downloads")) xdg = call(env.downloadsPath);
    else if (rest == QLatin1String("Documents")) xdg = call(env.documentsPath);
    else if (rest == QLatin1String("Pictures")) xdg = call(env.picturesPath);
    if (!xdg.isEmpty()) return xdg;
    // Used when the lookup gave nothing or the name isn't one of the four: the name is then taken
    // as a folder directly under home.
    return QDir(call(env.homePath)).filePath(rest);
  }
  // Other targets pass through unchanged. "DEFAULT_BROWSER" would too, which is why both callers
  // below handle it before they get here.
  return target;
}

QString toolIconKey(const QString& target, const ToolEnvironment& env) {
  if (target.startsWith(QLatin1String("sysicon:"))) return target;
  if (target == QLatin1String("TRASH")) return QStringLiteral("sysicon:recyclebin");
  if (target == QLatin1String("DEFAULT_BROWSER")) return QStringLiteral("sysapp:default_browser");
  // Here the lookup runs on the caller's thread, and a tool that isn't installed gives an empty
  // key.
  return resolveToolAction(target, env).value_or(QString());
}

QFuture<bool> runToolAction(const QString& target, std::function<shell::SystemAction*()> system,
                            ToolEnvironment env) {
  // Asks for the SystemAction at the moment of use, so no pointer to it is held while the
  // background lookup runs.
  auto client = [system] { return system ? system() : nullptr; };
  if (target == QLatin1String("DEFAULT_BROWSER")) {
    shell::SystemAction* s = client();
    return s ? s->launchDefaultBrowser() : QtFuture::makeReadyFuture(false);
  }
  auto p = futures::makePromise<bool>();
  // The lookup runs on a worker thread with its own copies of target and env, so the functions in
  // env must be fit to be called there.
  futures::whenDone(QtConcurrent::run([target, env] { return resolveToolAction(target, env); }),
                    [p, client](QFuture<std::optional<QString>> done) {
                      std::optional<QString> path;
                      try {
                        path = futures::takeResult(done);
                      } catch (...) {
                      }
                      shell::SystemAction* s = client();
                      if (!path || path->isEmpty() || !s) return futures::resolve(p, false);
                      futures::forward(s->executeExec(*path), p);
                    });
  return p->future();
}

}  // namespace app::home
