#include "host/main_engine_channels.h"

#include "host/channels/app_lifecycle_channel.h"
#include "host/channels/audio_channel.h"
#include "host/channels/autostart_channel.h"
#include "host/channels/clipboard_channel.h"
#include "host/channels/crypto_channel.h"
#include "host/channels/cursor_channel.h"
#include "host/channels/file_selector_channel.h"
#include "host/channels/hotkey_channels.h"
#include "host/channels/launch_args_channel.h"
#include "host/channels/save_image_channel.h"
#include "host/channels/screen_retriever_channel.h"
#include "host/channels/screenshot_channel.h"
#include "host/channels/shell_channels.h"
#include "host/channels/url_launcher_channel.h"
#include "host/channels/window_manager_channel.h"
#include "host/native_log.h"
#include "host/secondary_window_host.h"

namespace host {
namespace {

constexpr ChannelFactory kMainEngineChannels[] = {
    // Plugins, each on the engine's registrar for its name.
    &CreateFileSelectorChannel,
    &CreateScreenRetrieverChannel,
    &CreateUrlLauncherChannel,
    &CreateWindowManagerChannel,
    &CreateCryptoChannel,
    &CreateShellChannels,  // the main window owns the menus
    // The native channels.
    &CreateAudioChannel,
    &CreateSaveImageChannel,  // the main window owns the dialog
    &CreateClipboardChannel,
    &CreateCursorChannel,
    &CreateSecondaryWindowChannel,
    // The presses of the screenshot hotkey start a capture through the callback the
    // main window sets on HotkeyChannels.
    &CreateHotkeyChannels,
    &CreateScreenshotChannel,
    &CreateAppLifecycleChannel,
    &CreateLaunchArgsChannel,
    &CreateAutostartChannel,
};

}  // namespace

MainEngineChannels::MainEngineChannels(const ChannelContext& context) {
  for (ChannelFactory create : kMainEngineChannels) {
    if (auto channel = create(context)) channels_.push_back(std::move(channel));
  }
  NativeLog("[SYS] all native channels registered");
}

MainEngineChannels::~MainEngineChannels() {
  while (!channels_.empty()) channels_.pop_back();
}

}  // namespace host
