/*
 * Turns menu and rename requests into host calls with named arguments and passes the host's text
 * answer back. Requests that cannot mean anything are answered with null at once, before any
 * arguments are built.
 */
#include "app/core/shell/shell_menu.h"

#include "common/channels/shell_menu.h"

namespace app::shell {
namespace {

namespace shell_menu_wire = vorlenta::channels::shell_menu;
using engine::EncodableList;
using engine::EncodableMap;
using engine::EncodableValue;

// Each item becomes a map of id and title, in the order given. No items give an empty list, not a
// null, so the host finds both list arguments in every menu call.
EncodableValue itemList(const std::vector<MenuItem>& items) {
  EncodableList list;
  for (const MenuItem& item : items)
    list.emplace_back(EncodableMap{{shell_menu_wire::kItemId, item.id.toStdString()}, {shell_menu_wire::kItemTitle, item.title.toStdString()}});
  return EncodableValue(std::move(list));
}

}  // namespace

ShellMenu::ShellMenu(engine::BinaryMessenger& messenger) : HostClient(messenger, shell_menu_wire::kChannel) {}

QFuture<std::optional<QString>> ShellMenu::show(const QString& path, const ShellMenuOptions& options) {
  if (path.isEmpty()) return QtFuture::makeReadyFuture(std::optional<QString>());
  EncodableMap args{
      {shell_menu_wire::kArgPath, path.toStdString()},
      {shell_menu_wire::kArgCustomItems, itemList(options.customItems)},
      {shell_menu_wire::kArgViewItems, itemList(options.viewItems)},
  };
  // The two optional arguments are sent only when set: a missing current id stays distinct from an
  // empty one, and folder card mode is either true or absent, never false.
  if (options.viewCurrentId) args.emplace(shell_menu_wire::kArgViewCurrentId, options.viewCurrentId->toStdString());
  if (options.folderCardMode) args.emplace(shell_menu_wire::kArgFolderCardMode, true);
  return callHostText(&channel(), shell_menu_wire::kShowMenu, std::move(args));
}

QFuture<std::optional<QString>> ShellMenu::rename(const QString& path, const QString& newName) {
  // Trimming serves this check only; " a " passes and keeps its spaces in the call.
  if (path.isEmpty() || newName.trimmed().isEmpty()) return QtFuture::makeReadyFuture(std::optional<QString>());
  return callHostText(&channel(), shell_menu_wire::kRename,
                      EncodableMap{{shell_menu_wire::kArgPath, path.toStdString()}, {shell_menu_wire::kArgNewName, newName.toStdString()}});
}

}  // namespace app::shell
