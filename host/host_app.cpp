/*
 * Starts the program and returns its exit code. Platform choice and arguments are settled first,
 * then the application object, the app library and the main window are made in turn, and the event
 * loop runs. Termination signals reach that loop through a socket pair. A failed library load or
 * window creation returns 1 without entering the loop.
 */
#include "host/host_app.h"

#include <QApplication>
#include <QDir>
#include <QSocketNotifier>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

#include "common/build_version.h"
#include "engine/engine.h"
#include "host/command_line.h"
#include "host/host_application.h"
#include "host/host_main_window.h"
#include "host/native_log.h"

namespace host {
namespace {

int gSignalFds[2] = {-1, -1};

// Runs in signal context, where only async-signal-safe calls such as write are allowed; the rest
// happens in the event loop.
void onTerminateSignal(int) {
  const char b = 1;
  [[maybe_unused]] ssize_t n = ::write(gSignalFds[0], &b, 1);
}

// SIGTERM and SIGINT end the event loop like a quit request.
void installQuitSignals(QApplication& app) {
  // Without the pair the handlers are not installed, and both signals keep their previous
  // disposition.
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, gSignalFds) != 0) return;
  auto* notifier = new QSocketNotifier(gSignalFds[1], QSocketNotifier::Read, &app);
  QObject::connect(notifier, &QSocketNotifier::activated, &app, [notifier] {
    char b;
    [[maybe_unused]] ssize_t n = ::read(gSignalFds[1], &b, 1);
    // The first signal is enough: with the notifier off, later ones start no second quit.
    notifier->setEnabled(false);
    NativeLog("[SYS] quit signal received");
    QCoreApplication::quit();
  });
  struct sigaction sa{};
  sa.sa_handler = onTerminateSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
}

}  // namespace

int runHost(int argc, char** argv) {
  // X11 only: Wayland sessions run us through XWayland.
  const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
  // Qt reads this while the application object is constructed, so it must be set before; another
  // explicit value, such as "offscreen", is kept.
  if (platform.isEmpty() || platform.startsWith("wayland")) qputenv("QT_QPA_PLATFORM", "xcb");

  // Taken before QApplication, which removes the options it recognises from argv.
  const std::vector<std::string> args = CommandLineArgs(argc, argv);
  HostApplication qapp(argc, argv);
  QApplication::setApplicationName(QStringLiteral("vorlenta"));
  QApplication::setApplicationVersion(QString::fromLatin1(vorlenta::kBuildVersion));
  QApplication::setQuitOnLastWindowClosed(false);
  installQuitSignals(qapp);

  HostProject project;
  QString error;
  project.library = engine::AppLoader::load(engine::AppLoader::defaultLibraryPath(), &error);
  if (!project.library) {
    NativeLog("[SYS] app library not loaded: %s", error.toUtf8().constData());
    std::fprintf(stderr, "vorlenta: %s\n", error.toUtf8().constData());
    return 1;
  }
  project.engineProject.assetsPath = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("data/assets"));
  project.engineProject.entrypointArgs = args;

  auto window = std::make_unique<HostMainWindow>(std::move(project));
  if (!window->create(QStringLiteral("栖木工作台"), QPoint(10, 10), QSize(1280, 720))) {
    std::fprintf(stderr, "vorlenta: the main window could not be created\n");
    return 1;
  }
  const int rc = QApplication::exec();
  window.reset();
  NativeLog("[SYS] exit %d", rc);
  return rc;
}

}  // namespace host
