#include "host/run_host.h"

#include <QApplication>
#include <QDir>
#include <cstdio>

#include "common/build_version.h"
#include "common/crash_trace.h"
#include "common/toolkit_translations.h"
#include "engine/engine.h"
#include "host/app_icon.h"
#include "host/command_line.h"
#include "host/host_application.h"
#include "host/host_main_window.h"
#include "host/native_log.h"
#include "host/platform/quit_request_listener.h"

namespace host {

int runHost(int argc, char** argv) {
  // A fatal signal leaves the stack on stderr and in the host's log.
  vorlenta::crash::installFatalSignalTrace(nativeLogPath().toLocal8Bit().constData());
  // X11 only: Wayland sessions run us through XWayland.
  const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
  if (platform.isEmpty() || platform.startsWith("wayland")) qputenv("QT_QPA_PLATFORM", "xcb");

  const std::vector<std::string> args = CommandLineArgs(argc, argv);
  HostApplication qapp(argc, argv);
  QApplication::setApplicationName(QStringLiteral("vorlenta"));
  QApplication::setApplicationVersion(QString::fromLatin1(vorlenta::kBuildVersion));
  QApplication::setQuitOnLastWindowClosed(false);
  QApplication::setWindowIcon(appIcon());
  vorlenta::installToolkitTranslations(qapp);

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
  // The quit sequence ends the loop; the window (and with it the main engine) is
  // destroyed right after.
  QObject::connect(window.get(), &HostMainWindow::destroyRequested, &qapp, [] { QCoreApplication::exit(0); });
  if (!window->create(QStringLiteral("栖木工作台"), QPoint(10, 10), QSize(1280, 720))) {
    std::fprintf(stderr, "vorlenta: the main window could not be created\n");
    return 1;
  }
  const int rc = QApplication::exec();
  // The quit-request socket outlives the window: a process that asks how the quit stands
  // hears "quitting" until the last exit step is done.
  std::unique_ptr<platform::QuitRequestListener> quitListener = window->takeQuitListener();
  window.reset();
  NativeLog("[SYS] exit %d", rc);
  quitListener.reset();
  return rc;
}

}  // namespace host
