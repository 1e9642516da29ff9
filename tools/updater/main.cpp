// vorlenta-updater: installs an update package, repairs and removes the program.
#include <QApplication>
#include <QCoreApplication>
#include <memory>

#include "common/data_root.h"
#include "common/toolkit_translations.h"
#include "tools/updater/install.h"
#include "tools/updater/options.h"
#include "tools/updater/repair.h"
#include "tools/updater/report.h"
#include "tools/updater/single_instance.h"
#include "tools/updater/uninstall.h"

int main(int argc, char** argv) {
  using namespace updater;
  QStringList args;
  for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
  const Options o = parseArgs(args, vorlenta::localDataFolder());

  if (o.mode == QLatin1String("help")) {
    std::fputs(helpText().toUtf8().constData(), stdout);
    return kExitOk;
  }
  if (o.mode == QLatin1String("version")) {
    std::fputs(versionLine().toUtf8().constData(), stdout);
    return kExitOk;
  }

  // Message boxes only for a run that is not silent and has a display; otherwise every
  // error goes to the standard error.
  const bool display = !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
  const bool boxes = !o.silent && display;
  std::unique_ptr<QCoreApplication> app;
  if (boxes) {
    app = std::make_unique<QApplication>(argc, argv);
    vorlenta::installToolkitTranslations(*app);
  } else
    app = std::make_unique<QCoreApplication>(argc, argv);
  Reporter reporter(boxes);

  if (acquireSingleInstanceLock(vorlenta::localDataFolder()) == LockResult::Busy) {
    reporter.fail(QStringLiteral("另一个更新程序正在运行，本次跳过（请稍后重试）"));
    return kExitBusy;
  }

  if (o.mode == QLatin1String("update")) return runUpdate(o, reporter);
  if (o.mode == QLatin1String("repair")) return runRepair(o, reporter);
  return runUninstall(o, reporter);
}
