#include "app/modules/home/folder/folder_services.h"

#include <QtGlobal>

#include "app/core/shell/shell_menu.h"
#include "app/core/shell/system_action.h"

namespace home {

FolderShellServices FolderShellServices::fromShellClients() {
  using namespace app::shell;
  FolderShellServices s;
  s.hiddenPaths = [](const QStringList& paths) { return FileIcons::hiddenPaths(paths); };
  s.displayNames = [](const QStringList& paths) { return FileIcons::displayNames(paths); };
  s.icons = [](const QStringList& paths, double px) { return FileIcons::icons(paths, px); };
  s.rememberDisplayName = [](const QString& path, const QString& name) { FileIcons::rememberDisplayName(path, name); };
  s.listed = [](const void* listing, const QStringList& paths) { FileIcons::setListed(listing, paths); };
  s.showMenu = [](const QString& path) { return ShellMenu::show(path); };
  s.rename = [](const QString& path, const QString& name) { return ShellMenu::rename(path, name); };
  s.open = [](const QString& path) { return SystemAction::executeExec(path); };
  return s;
}

void FolderShellServices::print(const QString& line) const {
  if (log) log(line);
  else qInfo().noquote() << line;
}

}  // namespace home
