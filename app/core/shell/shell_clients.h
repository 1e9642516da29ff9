#pragma once
// The main engine's three shell clients together, so start-up makes them in one
// step: FileIcons, ShellMenu and SystemAction over the main engine's messenger.

#include "app/core/shell/file_icons.h"
#include "app/core/shell/shell_menu.h"
#include "app/core/shell/system_action.h"

namespace app::shell {

struct ShellClients {
  explicit ShellClients(engine::BinaryMessenger& messenger);
  FileIcons fileIcons;
  ShellMenu shellMenu;
  SystemAction systemAction;
};

}  // namespace app::shell
