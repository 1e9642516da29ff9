#pragma once
// The updater's command line: the options record every mode receives, the parser, and
// the help and version texts.

#include <QString>
#include <QStringList>

#include "common/build_version.h"

namespace updater {

// The updater's version is the build's.
inline constexpr const char* kUpdaterVersion = vorlenta::kBuildVersion;

inline const QString kProductTitle = QStringLiteral("栖木工作台");

struct Options {
  QString mode = QStringLiteral("help");  // "update", "repair", "uninstall", "version" or "help"
  QString zip;
  QString url;
  QString sha256;
  QString installTo;
  bool relaunched = false;  // accepted and ignored: a running program may be replaced in place here
  bool silent = false;
  QString fromPending;  // folder holding "pending-update.json"; empty: none
};

// Reads the arguments after the program's name, left to right; `defaultDataDir` is the
// folder that a bare --from-pending stands for.
Options parseArgs(const QStringList& args, const QString& defaultDataDir);

QString helpText();     // the five usage lines, each ending in a line break
QString versionLine();  // "<title> updater <version>" and a line break

}  // namespace updater
