#pragma once
// The phrase hotkeys of the main engine. The host's hotkey and keyboard
// clients are made at start-up beside the other host clients (the keyboard guard is
// handed on to the phrase dialogs' shortcut field); once the database
// manager and the image store exist, the phrases DAO provider over the manager joins,
// and the app gate's start-up work starts the shortcut hub, which then runs for the
// engine's whole life (following every database switch).

#include <memory>

#include "app/modules/phrase/data/phrase_dao_provider.h"
#include "app/modules/phrase/services/hotkey_channel.h"
#include "app/modules/phrase/services/phrase_shortcut_hub.h"

namespace engine {
class BinaryMessenger;
}
namespace app::media {
class ImageStore;
}
namespace app::account {
class UsageReporter;
}
namespace app::clipboard {
class ClipboardClient;
}

namespace app {

class DatabaseManager;

class PhraseHotkeys {
 public:
  // Phrases triggered by their hotkey are copied through `clipboard` (null: their plain
  // text only); it must outlive this object.
  PhraseHotkeys(engine::BinaryMessenger& messenger, clipboard::ClipboardClient* clipboard);
  ~PhraseHotkeys();

  // The phrases DAO over the manager's current database, with the engine's image
  // store and the usage events of `usage`; once. The manager and the store must
  // outlive this object.
  void attach(DatabaseManager& databases, const media::ImageStore& images, account::UsageReporter& usage);
  // Starts the shortcut hub: once, and only after attach (later calls do nothing).
  void startHub();

  phrase::HotkeyChannel& channel() { return channel_; }
  phrase::GlobalHotkeyGuard& guard() { return guard_; }
  phrase::PhraseDaoProvider* provider() const { return provider_.get(); }
  const phrase::PhraseShortcutHub& hub() const { return hub_; }

 private:
  clipboard::ClipboardClient* clipboard_;
  phrase::HotkeyChannel channel_;
  phrase::GlobalHotkeyGuard guard_;
  std::unique_ptr<phrase::PhraseDaoProvider> provider_;
  phrase::PhraseShortcutHub hub_;  // goes first: it follows the provider
};

}  // namespace app
