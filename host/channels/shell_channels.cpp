/*
 * Builds the platform back-ends and the three shell services that use them, and ties their
 * lifetimes together in one object. The services get references into backends_, so the back-ends
 * must exist before the services and outlive them.
 */
#include "host/channels/shell_channels.h"

#include <QWidget>

#include "host/channels/file_icons_channel.h"
#include "host/channels/shell_menu_channel.h"
#include "host/channels/system_channel.h"

namespace host {

ShellBackends ShellBackends::forPlatform() {
  return {platform::createProgramLauncher(), platform::createPowerControl(), platform::createShellItems(),
          platform::createFileManager()};
}

ShellChannels::ShellChannels(engine::BinaryMessenger& messenger, QWidget* menuOwner, ShellBackends backends,
                             QObject* parent)
    : QObject(parent), backends_(std::move(backends)) {
  // Each back-end is dereferenced without a check, so all four must be non-null. The launcher is
  // shared: the system service and the shell menu use the same one.
  system_ = std::make_unique<SystemService>(messenger, *backends_.launcher, *backends_.power);
  fileIcons_ = std::make_unique<FileIconService>(messenger, *backends_.items);
  shellMenu_ = std::make_unique<ShellMenuService>(messenger, menuOwner, *backends_.files, *backends_.launcher);
}

// Members go in reverse order: the channels before the back-ends they use.
ShellChannels::~ShellChannels() = default;

std::unique_ptr<HostChannel> CreateShellChannels(const ChannelContext& context) {
  return ownChannel(std::make_unique<ShellChannels>(context.messenger, context.window, ShellBackends::forPlatform()));
}

}  // namespace host
