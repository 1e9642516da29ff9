#include "host/native_channels.h"

#include <memory>

#include "common/channels/cursor.h"
#include "engine/method_channel.h"
#include "host/channels/cursor_channel.h"
#include "host/channels/save_image_channel.h"
#include "host/native_log.h"
#include "host/platform/cursor_service.h"

namespace host {
namespace {

struct NativeChannelHolders {
  std::unique_ptr<engine::MethodChannel> saveImage;
  std::unique_ptr<engine::MethodChannel> cursor;
};

NativeChannelHolders& holders() {
  static NativeChannelHolders h;
  return h;
}

}  // namespace

void RegisterNativeChannels(engine::Engine* engine, QWidget* mainWindow) {
  if (!engine) return;
  engine::BinaryMessenger& messenger = engine->hostMessenger();

  // In this order, each registered by its service: "vorlenta/audio" (the sound
  // service, with the main window and the players' finished callbacks),
  // "vorlenta/saveImage" (the save dialog, owned by the main window),
  // "vorlenta/clipboard", then the cursor channel below, then
  // "vorlenta/reminder_main" (the secondary-window host).

  holders().saveImage = SaveImageService::Register(messenger, mainWindow);

  auto cursor = std::make_unique<engine::MethodChannel>(messenger, vorlenta::channels::cursor::kChannel);
  cursor->setMethodCallHandler([](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result) {
    CursorChannel::HandleCall(platform::cursorService(), call, std::move(result));
  });
  holders().cursor = std::move(cursor);

  NativeLog("[SYS] all native channels registered");
}

}  // namespace host
