/*
 * Turns the argument list into one Options record and builds the texts main prints for help and
 * version before taking the lock. Unrecognised arguments are dropped without an error, so a run
 * without a mode flag keeps the default and prints the usage.
 */
#include "tools/updater/options.h"

namespace updater {

Options parseArgs(const QStringList& args, const QString& defaultDataDir) {
  Options o;
  // Writes *out only on a match, so the || chain below stops at the first fitting prefix;
  // "--zip=/a=b.zip" yields "/a=b.zip".
  auto value = [](const QString& arg, const char* prefix, QString* out) {
    const QLatin1String p(prefix);
    if (!arg.startsWith(p)) return false;
    *out = arg.mid(p.size());
    return true;
  };
  // A later argument overrides an earlier one: "--repair --version" ends as "version".
  for (const QString& a : args) {
    if (a == QLatin1String("--update"))
      o.mode = QStringLiteral("update");
    else if (a == QLatin1String("--repair"))
      o.mode = QStringLiteral("repair");
    else if (a == QLatin1String("--uninstall"))
      o.mode = QStringLiteral("uninstall");
    else if (a == QLatin1String("--version") || a == QLatin1String("-v"))
      o.mode = QStringLiteral("version");
    else if (a == QLatin1String("--silent"))
      o.silent = true;
    else if (a == QLatin1String("--__relaunched"))
      o.relaunched = true;
    else if (a == QLatin1String("--from-pending"))
      o.fromPending = defaultDataDir;
    else if (value(a, "--zip=", &o.zip) || value(a, "--url=", &o.url) || value(a, "--sha256=", &o.sha256) ||
             value(a, "--install-to=", &o.installTo) || value(a, "--from-pending=", &o.fromPending)) {
    }
  }
  return o;
}

QString helpText() {
  return QStringLiteral(
      "用法：\n"
      "  vorlenta-updater --update --zip=<路径>\n"
      "  vorlenta-updater --repair [--url=<地址>] [--sha256=<值>]\n"
      "  vorlenta-updater --uninstall\n"
      "  vorlenta-updater --version\n");
}

// One arg() call fills both places, so a "%2" inside the title would stay as it is.
QString versionLine() { return QStringLiteral("%1 updater %2\n").arg(kProductTitle, QLatin1String(kUpdaterVersion)); }

}  // namespace updater
