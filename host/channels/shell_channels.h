#pragma once
// The main engine's shell channels together: "vorlenta/system",
// "vorlenta/file_icons" and "vorlenta/shell_menu", with the platform back-ends they
// use. One object holds the back-ends and the three channels.

#include <QObject>
#include <memory>

#include "engine/binary_messenger.h"
#include "host/host_channel.h"
#include "host/platform/file_manager.h"
#include "host/platform/power_control.h"
#include "host/platform/program_launcher.h"
#include "host/platform/shell_items.h"

class QWidget;

namespace host {

class FileIconService;
class ShellMenuService;
class SystemService;

struct ShellBackends {
  std::unique_ptr<platform::ProgramLauncher> launcher;
  std::unique_ptr<platform::PowerControl> power;
  std::unique_ptr<platform::ShellItems> items;
  std::unique_ptr<platform::FileManager> files;

  // This platform's back-ends (system and session bus, icon theme, xdg tools).
  static ShellBackends forPlatform();
};

class ShellChannels : public QObject {
 public:
  ShellChannels(engine::BinaryMessenger& messenger, QWidget* menuOwner, ShellBackends backends,
                QObject* parent = nullptr);
  ~ShellChannels() override;

  ShellBackends& backends() { return backends_; }
  ShellMenuService& shellMenu() { return *shellMenu_; }

 private:
  ShellBackends backends_;
  std::unique_ptr<SystemService> system_;
  std::unique_ptr<FileIconService> fileIcons_;
  std::unique_ptr<ShellMenuService> shellMenu_;
};

// The three channels on the engine with this platform's back-ends; the context's
// window owns the menus.
std::unique_ptr<HostChannel> CreateShellChannels(const ChannelContext& context);

}  // namespace host
