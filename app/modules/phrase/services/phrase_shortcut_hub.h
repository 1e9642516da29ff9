#pragma once
// PhraseShortcutHub: keeps the host's phrase hotkeys equal to the shortcuts of the
// live phrases and answers the host's `beforePaste`.
//
// start() (once; the app gate calls it for the main engine's whole life) installs the
// trigger on the HotkeyChannel it is given and watches the live phrases of the current DAO. Each new
// list is compared with the previous one by canonical string (normalizeShortcut; of
// two phrases with one string the later in sort order wins): strings whose phrase
// went away or changed are unregistered first, then strings with a new phrase are
// registered with that phrase's payload (encodeHotkeyPayload). An edit of a phrase's
// content alone sends nothing: the trigger copies the current content. Nothing is
// awaited; the messages leave in this order. When the database is replaced (another
// account), the new account's list is compared with the old one the same way.
//
// Trigger (canonical): logs "[HOTKEY] triggered <canonical>", reads every phrase, and
// copies the first live one (in the order read) whose shortcut normalises to the
// string, then counts its use; with none it unregisters the string.
//
// Registration failures reach the gate through HotkeyChannel::registerFailed.

#include "app/core/database/app_database.h"
#include "app/core/database/tables.h"
#include "app/modules/phrase/services/phrase_clipboard.h"

#include <QFuture>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace app::phrase {

class HotkeyChannel;
class PhraseDaoProvider;

class PhraseShortcutHub : public QObject {
  Q_OBJECT

 public:
  explicit PhraseShortcutHub(QObject* parent = nullptr);
  ~PhraseShortcutHub() override;

  // Starts once; later calls do nothing. The provider and the channel must outlive the
  // hub. Triggered phrases are copied to `clipboard`.
  void start(PhraseDaoProvider& provider, HotkeyChannel& channel, PhraseClipboard clipboard = {});
  bool started() const { return started_; }

  // Brings the host from `previous` to `next` through `channel` (see above).
  static void sync(HotkeyChannel& channel, const std::vector<db::Phrase>& next, const std::vector<db::Phrase>& previous);

  // The answer to `beforePaste`; public for tests.
  QFuture<void> trigger(const QString& canonical, std::shared_ptr<const bool> expired = nullptr);

 private:
  void watchCurrentDao();

  bool started_ = false;
  PhraseDaoProvider* provider_ = nullptr;
  QPointer<HotkeyChannel> channel_;
  PhraseClipboard clipboard_;
  std::optional<std::vector<db::Phrase>> previous_;
  db::WatchHandle watch_;
};

}  // namespace app::phrase
