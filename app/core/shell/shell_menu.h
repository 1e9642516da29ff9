#pragma once
// The host's context menu of a file or folder and renaming in place
// (common/channels/shell_menu.h), for the main engine. Both fail soft: any error of
// the host call gives null.

#include <QFuture>
#include <QString>
#include <optional>
#include <vector>

#include "app/core/foundation/host_call.h"

namespace app::shell {

struct MenuItem {
  QString id;
  QString title;
};

struct ShellMenuOptions {
  std::vector<MenuItem> customItems;
  bool folderCardMode = false;
  std::optional<QString> viewCurrentId;
  std::vector<MenuItem> viewItems;
};

class ShellMenu : public HostClient<ShellMenu> {
 public:
  // A client over the main engine's messenger.
  explicit ShellMenu(engine::BinaryMessenger& messenger);

  // Shows the menu of `path` and answers the chosen entry's text (null: dismissed).
  // An empty path gives null without asking.
  QFuture<std::optional<QString>> show(const QString& path, const ShellMenuOptions& options = {});
  // Renames `path` to `newName` (sent as given); the new full path, or null. An empty
  // path or a name that is blank after trimming gives null without asking.
  QFuture<std::optional<QString>> rename(const QString& path, const QString& newName);
};

}  // namespace app::shell
