#pragma once
// The host's handler of the main engine's shell-menu channel
// (common/channels/shell_menu.h): `showMenu` pops up the host's context menu of a
// file or folder at the mouse position (shell_menu_model.h), carries out the host's
// entries and answers what was chosen once the menu closes (null when the entry's
// action failed: nothing was opened, trashed or created); `rename` renames in
// place and never replaces an existing file. The menu is a QMenu shown without a
// nested event loop; a new request closes a menu that is still open (which then
// answers null).

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

#include "engine/method_channel.h"
#include "host/channels/shell_menu_model.h"
#include "host/platform/file_manager.h"
#include "host/platform/program_launcher.h"

class QMenu;
class QWidget;

namespace host {

class ShellMenuService : public QObject {
 public:
  // `owner` owns the menus (may be null); the back-ends are not owned and outlive
  // the channel.
  ShellMenuService(engine::BinaryMessenger& messenger, QWidget* owner, platform::FileManager& files,
                   platform::ProgramLauncher& launcher, QObject* parent = nullptr);
  ~ShellMenuService() override;

  void HandleCall(const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result);

  // The menu being shown, if any.
  QMenu* openMenu() const;

 private:
  using Answer = std::shared_ptr<engine::MethodResult>;
  void showMenu(const engine::EncodableMap* args, Answer answer);
  void rename(const engine::EncodableMap* args, Answer answer);
  void popup(const std::vector<shellmenu::MenuEntry>& menu,
             std::function<void(std::optional<shellmenu::MenuCommand>)> chosen);

  QPointer<QWidget> owner_;
  platform::FileManager& files_;
  platform::ProgramLauncher& launcher_;
  QPointer<QMenu> open_;
  engine::MethodChannel channel_;
};

}  // namespace host
