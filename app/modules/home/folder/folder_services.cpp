/*
 * Binds the folder cards' services to the shell clients, with one forwarding lambda for each
 * service it fills, and writes the cards' console lines.
 */
#include "app/modules/home/folder/folder_services.h"

#include <QtGlobal>

#include "app/core/shell/shell_clients.h"

namespace app::home {

FolderShellServices FolderShellServices::fromShellClients(app::shell::ShellClients& clients) {
  // The lambdas copy these pointers and own nothing, so copies of the returned struct all reach
  // the same clients and are valid only while those live.
  app::shell::FileIcons* icons = &clients.fileIcons;
  app::shell::ShellMenu* menu = &clients.shellMenu;
  app::shell::SystemAction* system = &clients.systemAction;
  FolderShellServices s;
  s.hiddenPaths = [icons](const QStringList& paths) { return icons->hiddenPaths(paths); };
  s.displayNames = [icons](const QStringList& paths) { return icons->displayNames(paths); };
  s.icons = [icons](const QStringList& paths, double px) { return icons->icons(paths, px); };
  s.rememberDisplayName = [icons](const QString& path, const QString& name) { icons->rememberDisplayName(path, name); };
  s.listed = [icons](const void* listing, const QStringList& paths) { icons->setListed(listing, paths); };
  s.showMenu = [menu](const QString& path) { return menu->show(path); };
  s.rename = [menu](const QString& path, const QString& name) { return menu->rename(path, name); };
  s.open = [system](const QString& path) { return system->executeExec(path); };
  // rightClickTaken and log are still empty here and watchDebounceMs keeps its 500; a caller that
  // wants the click report sets it afterwards.
  return s;
}

// noquote keeps qInfo from putting quotation marks around the line and escaping characters in it.
void FolderShellServices::print(const QString& line) const {
  if (log) log(line);
  else qInfo().noquote() << line;
}

}  // namespace app::home
