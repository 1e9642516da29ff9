/*
 * Turns changes in the phrase list into register and unregister calls, and answers a pressed
 * hotkey by copying its phrase. A DAO watch delivers each list to sync(), which compares it with
 * the list kept in previous_. A trigger does not use that list: it reads the phrases afresh from
 * the DAO, copies the match and then counts the use. start() has to run before any of this
 * happens, as it sets the provider, the channel and the clipboard.
 */
#include "app/modules/phrase/services/phrase_shortcut_hub.h"

#include "app/core/foundation/debug_log.h"
#include "app/modules/phrase/data/phrase_dao_provider.h"
#include "app/modules/phrase/logic/phrase_codec.h"
#include "app/modules/phrase/logic/phrase_ids.h"
#include "app/modules/phrase/logic/shortcut.h"
#include "app/modules/phrase/services/hotkey_channel.h"
#include "common/futures.h"

namespace app::phrase {
namespace {

// The phrase pointer refers into the list given to shortcutMap, so an entry is good only while
// that list lives unchanged.
struct Entry {
  QString canonical;
  const db::Phrase* phrase;
};

// canonical → phrase, in first-seen order of the strings; a later phrase with the same
// string replaces the earlier one in its place.
std::vector<Entry> shortcutMap(const std::vector<db::Phrase>& list) {
  std::vector<Entry> out;
  QHash<QString, size_t> index;
  for (const db::Phrase& p : list) {
    if (!p.shortcut || p.shortcut->isEmpty()) continue;
    const QString key = normalizeShortcut(*p.shortcut);
    if (key.isEmpty()) continue;
    auto it = index.constFind(key);
    if (it != index.constEnd()) {
      // With phrases 1 and 3 on one string and phrase 2 on another, the result is {first string,
      // phrase 3}, {second string, phrase 2}: the place stays, the phrase changes.
      out[it.value()].phrase = &p;
    } else {
      index.insert(key, out.size());
      out.push_back({key, &p});
    }
  }
  return out;
}

const db::Phrase* lookup(const std::vector<Entry>& map, const QHash<QString, size_t>& index, const QString& key) {
  auto it = index.constFind(key);
  return it == index.constEnd() ? nullptr : map[it.value()].phrase;
}

QHash<QString, size_t> indexOf(const std::vector<Entry>& map) {
  QHash<QString, size_t> out;
  out.reserve(qsizetype(map.size()));
  for (size_t i = 0; i < map.size(); ++i) out.insert(map[i].canonical, i);
  return out;
}

}  // namespace

PhraseShortcutHub::PhraseShortcutHub(QObject* parent) : QObject(parent) {}

PhraseShortcutHub::~PhraseShortcutHub() {
  // The trigger holds a bare pointer to this hub, so it is taken off before the hub goes. channel_
  // is null if the channel went first.
  if (channel_) channel_->setTrigger(nullptr);
}

void PhraseShortcutHub::sync(HotkeyChannel& channel, const std::vector<db::Phrase>& next,
                             const std::vector<db::Phrase>& previous) {
  const std::vector<Entry> oldMap = shortcutMap(previous);
  const std::vector<Entry> newMap = shortcutMap(next);
  const QHash<QString, size_t> oldIndex = indexOf(oldMap);
  const QHash<QString, size_t> newIndex = indexOf(newMap);
  // All unregistering comes before any registering. A string that moves from phrase A to phrase B
  // is in both maps with different ids, so it is unregistered here and registered again below; the
  // other order would end with it unregistered.
  for (const Entry& e : oldMap) {
    const db::Phrase* now = lookup(newMap, newIndex, e.canonical);
    if (!now || now->id != e.phrase->id) channel.unregisterHotkey(e.canonical);
  }
  for (const Entry& e : newMap) {
    const db::Phrase* before = lookup(oldMap, oldIndex, e.canonical);
    if (!before || before->id != e.phrase->id)
      channel.registerHotkey(e.canonical, encodeHotkeyPayload(e.phrase->content, e.phrase->id));
  }
}

void PhraseShortcutHub::start(PhraseDaoProvider& provider, HotkeyChannel& channel, PhraseClipboard clipboard) {
  if (started_) return;
  // Set before the connection is made, so a second call can neither connect daoChanged twice nor
  // swap the clipboard.
  started_ = true;
  provider_ = &provider;
  channel_ = &channel;
  clipboard_ = std::move(clipboard);
  channel.setTrigger(
      [this](const QString& canonical, std::shared_ptr<const bool> expired) { return trigger(canonical, expired); });
  connect(provider_, &PhraseDaoProvider::daoChanged, this, &PhraseShortcutHub::watchCurrentDao);
  watchCurrentDao();
}

void PhraseShortcutHub::watchCurrentDao() {
  std::shared_ptr<PhraseDao> dao = provider_->dao();
  // With no DAO the present watch and previous_ stay, so the next DAO's list is still compared
  // with the last one seen.
  if (!dao) return;
  watch_ = dao->watchPhrases(
      this,
      [this](const std::vector<db::Phrase>& next) {
        // For the first list previous_ is empty, so every shortcut in it is registered and nothing
        // is unregistered.
        if (channel_) sync(*channel_, next, previous_.value_or(std::vector<db::Phrase>()));
        previous_ = next;
      },
      [](const db::DbError& e) { dlog(QStringLiteral("[HOTKEY] reading phrases failed: ") + e.message()); });
}

QFuture<void> PhraseShortcutHub::trigger(const QString& canonical, std::shared_ptr<const bool> expired) {
  dlog(QStringLiteral("[HOTKEY] triggered ") + canonical);
  std::shared_ptr<PhraseDao> dao = provider_ ? provider_->dao() : nullptr;
  if (!dao) return QtFuture::makeReadyFuture();
  // The lambda holds the DAO, which keeps it alive until the phrases are read, even if the
  // provider moves on to another one.
  return dao->getAllPhrases()
      | vorlenta::futures::then(this,
            [this, dao, canonical, expired](const std::vector<db::Phrase>& all) -> QFuture<void> {
              const db::Phrase* found = nullptr;
              for (const db::Phrase& p : all) {
                if (p.status != kStatusLive || p.deletedAt || !p.shortcut || p.shortcut->isEmpty()) continue;
                // The stored shortcut is normalised on each comparison, while canonical is taken
                // as it is: a caller must pass the normalised form.
                if (normalizeShortcut(*p.shortcut) == canonical) {
                  found = &p;
                  break;
                }
              }
              if (!found) {
                if (channel_) channel_->unregisterHotkey(canonical);
                return QtFuture::makeReadyFuture();
              }
              // The host gave up waiting: its clipboard is the user's again, leave it
              // (checked again before each clipboard write).
              if (expired && *expired) return QtFuture::makeReadyFuture();
              // Copied because found points into the list of this callback, which may be gone by
              // the time the copy finishes.
              const QString id = found->id;
              return copyPhraseToClipboard(*found, dao->media().get(), clipboard_, expired)
                  | vorlenta::futures::then(this, [dao, id] {
                    // The count is part of the awaited chain, but a database error in it is only
                    // logged: the phrase is on the clipboard by then, and the paste should not
                    // fail for it.
                    return dao->incrementUseCount(id) | vorlenta::futures::onFailed([](const db::DbError& e) {
                      dlog(QStringLiteral("[HOTKEY] counting the use failed: ") + e.message());
                    });
                  })
                  | vorlenta::futures::unwrap();
            })
      | vorlenta::futures::unwrap();
}

}  // namespace app::phrase
