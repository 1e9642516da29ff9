#include "app/core/editor/emoji/recent_emoji_store.h"

#include <exception>

#include "app/core/foundation/shared_preferences.h"

namespace app::emoji {

std::optional<QStringList> SharedPrefsStringList::getStringList(const QString& key) {
  return prefs_.getStringList(key);
}

void SharedPrefsStringList::setStringList(const QString& key, const QStringList& value) {
  (void)prefs_.setStringList(key, value);  // saved in the background; not awaited
}

void RecentEmojiStore::load() {
  if (loaded_) return;
  loaded_ = true;
  if (!prefs_) return;
  try {
    std::optional<QStringList> stored = prefs_->getStringList(QString::fromLatin1(kPrefsKey));
    if (stored && !stored->isEmpty()) items_ = *stored;
  } catch (const std::exception&) {
    // an unreadable list leaves the empty one in place
  }
}

void RecentEmojiStore::use(const QString& emoji) {
  items_.removeAll(emoji);
  items_.prepend(emoji);
  if (items_.size() > kMaxItems) items_.resize(kMaxItems);
  if (!prefs_) return;
  try {
    prefs_->setStringList(QString::fromLatin1(kPrefsKey), items_);
  } catch (const std::exception&) {
    // a failed write is ignored; the list in memory stays
  }
}

}  // namespace app::emoji
