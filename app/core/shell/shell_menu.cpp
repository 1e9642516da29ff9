#include "app/core/shell/shell_menu.h"

#include "common/channels/shell_menu.h"

namespace app::shell {
namespace {

namespace wire = vorlenta::channels::shell_menu;
using engine::EncodableList;
using engine::EncodableMap;
using engine::EncodableValue;

EncodableValue itemList(const std::vector<MenuItem>& items) {
  EncodableList list;
  for (const MenuItem& item : items)
    list.emplace_back(EncodableMap{{wire::kItemId, item.id.toStdString()}, {wire::kItemTitle, item.title.toStdString()}});
  return EncodableValue(std::move(list));
}

}  // namespace

ShellMenu::ShellMenu(engine::BinaryMessenger& messenger) : HostClient(messenger, wire::kChannel) {}

QFuture<std::optional<QString>> ShellMenu::show(const QString& path, const ShellMenuOptions& options) {
  if (path.isEmpty()) return QtFuture::makeReadyFuture(std::optional<QString>());
  EncodableMap args{
      {wire::kArgPath, path.toStdString()},
      {wire::kArgCustomItems, itemList(options.customItems)},
      {wire::kArgViewItems, itemList(options.viewItems)},
  };
  if (options.viewCurrentId) args.emplace(wire::kArgViewCurrentId, options.viewCurrentId->toStdString());
  if (options.folderCardMode) args.emplace(wire::kArgFolderCardMode, true);
  return callHostText(&channel(), wire::kShowMenu, std::move(args));
}

QFuture<std::optional<QString>> ShellMenu::rename(const QString& path, const QString& newName) {
  if (path.isEmpty() || newName.trimmed().isEmpty()) return QtFuture::makeReadyFuture(std::optional<QString>());
  return callHostText(&channel(), wire::kRename,
                      EncodableMap{{wire::kArgPath, path.toStdString()}, {wire::kArgNewName, newName.toStdString()}});
}

}  // namespace app::shell
