/*
 * Wires the phrase hotkeys in two stages: the constructor makes the channel and the guard over one
 * messenger, then attach builds the DAO provider that startHub needs to join everything in the
 * hub.
 */
#include "app/main/phrase_hotkeys.h"

#include "app/core/account/usage_reporter.h"
#include "app/modules/phrase/data/phrase_media.h"

namespace app {

PhraseHotkeys::PhraseHotkeys(engine::BinaryMessenger& messenger, clipboard::ClipboardClient* clipboard)
    : clipboard_(clipboard), channel_(messenger), guard_(messenger) {}

PhraseHotkeys::~PhraseHotkeys() = default;

void PhraseHotkeys::attach(DatabaseManager& databases, const media::ImageStore& images,
                           account::UsageReporter& usage) {
  // A repeated attach stops here, because the hub may already follow the existing provider.
  if (provider_) return;
  phrase::PhraseDaoServices services;
  services.usage = account::usageEventSink(usage);
  services.media = std::make_shared<phrase::StorePhraseMedia>(images);
  provider_ = std::make_unique<phrase::PhraseDaoProvider>(databases, std::move(services));
}

void PhraseHotkeys::startHub() {
  if (provider_) hub_.start(*provider_, channel_, phrase::PhraseClipboard{clipboard_});
}

}  // namespace app
