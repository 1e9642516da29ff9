/*
 * Decides how a path, a desktop ID or the browser choice becomes a started process. Opening sorts
 * a path into cases: a bare program name, a launcher, a ".desktop" file that is none, a compiled
 * program, or anything else for xdg-open. Desktop entries, whether opened, chosen by ID or found
 * as the browser, go through launchEntry, which turns the Exec line into an argument list. The
 * MIME type found from name and content serves both the compiled-program test and the list of
 * programs offered for a file.
 */
#include "host/platform/linux/xdg_program_launcher.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <sys/stat.h>
#include <unistd.h>

#include "common/atomic_file.h"
#include "host/native_log.h"
#include "host/platform/display_name.h"
#include "host/platform/linux/desktop_exec.h"
#include "host/platform/linux/process_start.h"

namespace host::platform {

using linux_desktop::DesktopApp;
using linux_desktop::kEntryGroup;
using linux_desktop::qpath;

namespace {

constexpr char kOpener[] = "xdg-open";
// The terminal emulator the system names (Debian's alternatives).
constexpr char kTerminal[] = "x-terminal-emulator";
// As much of a file's start as the content rules of shared-mime-info look at.
constexpr qint64 kMimeSniffBytes = 16 * 1024;

// Executables the desktop starts rather than opens in a viewer: compiled programs
// and AppImages. Scripts open in their editor, as in the file managers.
bool isCompiledProgram(const QMimeType& mime) {
  static const QStringList kTypes{QStringLiteral("application/x-executable"),
                                  QStringLiteral("application/x-pie-executable"),
                                  QStringLiteral("application/x-sharedlib"),
                                  QStringLiteral("application/vnd.appimage"),
                                  QStringLiteral("application/x-iso9660-appimage")};
  // Inheritance counts as well as equality, so a type derived from a listed one is also a program.
  for (const QString& t : kTypes)
    if (mime.inherits(t)) return true;
  return false;
}

}  // namespace

bool isDesktopEntryName(const std::string& path) {
  constexpr std::string_view kSuffix = ".desktop";
  if (path.size() <= kSuffix.size()) return false;
  const std::string_view tail = std::string_view(path).substr(path.size() - kSuffix.size());
  // The cast matters: std::tolower is undefined for negative values, which plain char can give for
  // bytes of non-ASCII names.
  for (size_t i = 0; i < kSuffix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(tail[i])) != kSuffix[i]) return false;
  // A name that is nothing but the suffix does not count: in "/a/.desktop" the character before
  // the suffix is "/", while "/a/x.desktop" passes on its "x".
  return path[path.size() - kSuffix.size() - 1] != '/';
}

QMimeType fileMimeType(const QMimeDatabase& mimes, const std::string& path) {
  const QString qp = qpath(path);
  struct stat st {};
  // The kind is settled before any content is read, since opening a FIFO or a device could block
  // or have effects. A regular file leaves inode null and goes on to the content check, as does a
  // path that stat cannot reach.
  if (::stat(path.c_str(), &st) == 0) {
    const char* inode = S_ISDIR(st.st_mode)    ? "inode/directory"
                        : S_ISFIFO(st.st_mode) ? "inode/fifo"
                        : S_ISCHR(st.st_mode)  ? "inode/chardevice"
                        : S_ISBLK(st.st_mode)  ? "inode/blockdevice"
                        : S_ISSOCK(st.st_mode) ? "inode/socket"
                                               : nullptr;
    if (inode) return mimes.mimeTypeForName(QString::fromLatin1(inode));
  }
  const std::optional<QByteArray> head = vorlenta::fileio::readPrefix(qp, kMimeSniffBytes);
  // When the start of the file cannot be read, the data is empty and the type rests on the name.
  return mimes.mimeTypeForFileNameAndData(QFileInfo(qp).fileName(), head.value_or(QByteArray()));
}

bool XdgProgramLauncher::launchEntry(const DesktopApp& app, const std::vector<std::string>& files,
                                     const QStringList& extraArgs) {
  const std::string type = app.type();
  // A link has no Exec line; its URL goes to the opener, and both `files` and `extraArgs` are
  // ignored.
  if (type == "Link") {
    const std::string url = app.entry.string(kEntryGroup, "URL");
    return !url.empty() && linux_desktop::startProgram(kOpener, {qpath(url)});
  }
  if (type != "Application") return false;
  const auto exec = app.entry.raw(kEntryGroup, "Exec");
  if (!exec) return false;
  linux_desktop::ExecContext context{files, app.icon(), app.name(), app.path.toStdString()};
  std::string why;
  const auto argv = linux_desktop::expandExec(*exec, context, &why);
  if (!argv) {
    NativeLog("[SYS] launch refused: %s: %s", app.path.toUtf8().constData(), why.c_str());
    return false;
  }
  QStringList args;
  // Starts at 1 because element 0 is the program itself. The caller's extra arguments follow the
  // entry's own.
  for (size_t i = 1; i < argv->size(); ++i) args << qpath((*argv)[i]);
  args << extraArgs;
  QString program = qpath(argv->front());
  if (app.entry.boolean(kEntryGroup, "Terminal")) {
    // A program that runs in a terminal gets the system's terminal emulator, which
    // starts what follows its "-e" with those arguments.
    const QString terminal = QStandardPaths::findExecutable(QString::fromLatin1(kTerminal));
    if (terminal.isEmpty()) {
      NativeLog("[SYS] launch refused: %s: it runs in a terminal and no %s was found", app.path.toUtf8().constData(),
                kTerminal);
      return false;
    }
    // Two prepends build the order from the back: program "htop" with "-d 5" becomes the terminal
    // with "-e htop -d 5".
    args.prepend(program);
    args.prepend(QStringLiteral("-e"));
    program = terminal;
  }
  return linux_desktop::startProgram(program, args, qpath(app.entry.string(kEntryGroup, "Path")));
}

bool XdgProgramLauncher::open(const std::string& path, const std::string& args) {
  if (!linux_desktop::isUsablePath(path)) return false;
  // Quotes keep blanks together: -a "b c" gives the two arguments -a and b c.
  const QStringList extra = args.empty() ? QStringList() : QProcess::splitCommand(qpath(args));
  if (path.find('/') == std::string::npos) {
    // A program name, as the desktop's run dialog takes it.
    const QString program = QStandardPaths::findExecutable(qpath(path));
    return !program.isEmpty() && linux_desktop::startProgram(program, extra);
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  // A folder whose name ends in ".desktop" stays a folder and goes to the opener below.
  if (!S_ISDIR(st.st_mode) && isDesktopEntryName(path)) {
    if (linux_desktop::isTrustedEntryFile(path)) {
      const auto app = linux_desktop::loadDesktopFile(qpath(path));
      return app && launchEntry(*app, {}, extra);
    }
    // Not a launcher: shown as text, never handed to an opener that might run it.
    const auto editors = linux_desktop::appsFor({QStringLiteral("text/plain")}, 1);
    return !editors.empty() && launchEntry(editors.front(), {path}, {});
  }
  // The cheap tests come first, so content is read only for regular files with execute permission.
  // A script with that permission fails the type test and goes to xdg-open, where `args` are not
  // passed on.
  if (S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0 && isCompiledProgram(fileMimeType(mimes_, path)))
    return linux_desktop::startProgram(qpath(path), extra);
  return linux_desktop::startProgram(kOpener, {qpath(path)});
}

std::vector<AppChoice> XdgProgramLauncher::appsFor(const std::string& path) {
  std::vector<AppChoice> out;
  if (!linux_desktop::isUsablePath(path)) return out;
  const QMimeType mime = fileMimeType(mimes_, path);
  if (!mime.isValid()) return out;
  QStringList types{mime.name()};
  // Programs for parent types can open the file too: a C source file also gets the programs for
  // text/plain, which its type inherits.
  types << mime.allAncestors();
  for (const DesktopApp& app : linux_desktop::appsFor(types, 16)) {
    const std::string name = app.name();
    // An entry without a Name is offered under its desktop ID, so the choice does not appear
    // blank.
    out.push_back({app.id.toStdString(), linux_desktop::validUtf8(name.empty() ? app.id.toStdString() : name)});
  }
  return out;
}

bool XdgProgramLauncher::openWith(const std::string& appId, const std::string& path) {
  if (!linux_desktop::isUsablePath(path)) return false;
  const auto app = linux_desktop::findApp(QString::fromStdString(appId));
  // The file's type is not compared with the types the program lists; the caller's choice stands.
  return app && launchEntry(*app, {path}, {});
}

bool XdgProgramLauncher::launchDefaultBrowser() {
  // The alternative is tried only when no browser entry was found; if a found one fails to start,
  // its failure is the result.
  if (const auto browser = linux_desktop::defaultBrowser()) return launchEntry(*browser, {}, {});
  const QString alternative = QStandardPaths::findExecutable(QStringLiteral("x-www-browser"));
  return !alternative.isEmpty() && linux_desktop::startProgram(alternative, {});
}

std::string XdgProgramLauncher::programDisplayName(const std::string& path) {
  if (path.empty()) return {};
  if (linux_desktop::isUsablePath(path) && isDesktopEntryName(path)) {
    // An entry that is no launcher, or whose Name is empty, falls through to the file-name rule.
    if (const auto app = linux_desktop::loadTrustedDesktopFile(path)) {
      const std::string name = app->name();
      if (!name.empty()) return linux_desktop::validUtf8(name);
    }
  }
  return linux_desktop::validUtf8(fileNameDisplayName(path));
}

std::unique_ptr<ProgramLauncher> createProgramLauncher() { return std::make_unique<XdgProgramLauncher>(); }

}  // namespace host::platform
