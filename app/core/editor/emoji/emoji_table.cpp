/*
 * Looks up the emojis of a category, and picks one from a flat list of all categories by a time in
 * milliseconds, so the same time gives the same emoji.
 */
#include "app/core/editor/emoji/emoji_table.h"

namespace app::emoji {

std::span<const std::string_view> emojisOfCategory(std::string_view key) {
  for (const EmojiCategory& c : kEmojiByCategory)
    if (c.key == key) return c.emojis;
  return {};
}

const QStringList& kAllEmojis() {
  // Built on the first call and kept from then on, so the returned reference stays valid for later
  // callers.
  static const QStringList all = [] {
    QStringList list;
    qsizetype n = 0;
    for (const EmojiCategory& c : kEmojiByCategory) n += static_cast<qsizetype>(c.emojis.size());
    list.reserve(n);
    for (const EmojiCategory& c : kEmojiByCategory)
      for (std::string_view e : c.emojis) list.append(QString::fromUtf8(e.data(), static_cast<qsizetype>(e.size())));
    return list;
  }();
  return all;
}

QString randomEmojiAt(qint64 epochMs) {
  const QStringList& all = kAllEmojis();
  if (all.isEmpty()) return QStringLiteral("📌");
  qint64 i = epochMs % all.size();
  // The remainder keeps the sign of the time: with 10 emojis, -3 gives -3 and then index 7.
  if (i < 0) i += all.size();
  return all.at(i);
}

QString randomEmoji(const vorlenta::Clock& clock) { return randomEmojiAt(clock.nowMs()); }

}  // namespace app::emoji
