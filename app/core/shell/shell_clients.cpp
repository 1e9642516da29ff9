/*
 * Hands one messenger reference to each of the three clients.
 */
#include "app/core/shell/shell_clients.h"

namespace app::shell {

ShellClients::ShellClients(engine::BinaryMessenger& messenger)
    : fileIcons(messenger), shellMenu(messenger), systemAction(messenger) {}

}  // namespace app::shell
