#pragma once
// PhrasePageModel: the shared state behind the phrases page for the main engine's whole
// life: the view state (selection, group tab, search, sort preferences and the watched
// categories, groups and live phrases), the trashed phrases, the copied mark, and the
// data-access object of the current database (followed across database switches).
// It also holds the page's actions that are not drawing: selecting a sidebar entry,
// copying a card, the order written after a card drag, and restoring from the trash.

#include "app/modules/phrase/data/phrase_dao.h"
#include "app/modules/phrase/logic/copied_phrase_notifier.h"
#include "app/modules/phrase/logic/phrase_view_state.h"
#include "app/modules/phrase/services/phrase_clipboard.h"

#include <QFuture>
#include <QObject>

#include <memory>
#include <optional>
#include <vector>

namespace app {
class SharedPreferences;
}

namespace app::phrase {
class PhraseDaoProvider;
}

namespace app::phrase::page {

// What the user chose in the restore conflict dialog.
enum class RestoreChoice { keepTrashShortcut, keepExistingShortcut, cancel };

class PhrasePageModel : public QObject {
  Q_OBJECT

 public:
  // The provider (and the preferences, when given) must outlive the model. Copied
  // cards go to `clipboard`.
  PhrasePageModel(PhraseDaoProvider& daos, SharedPreferences* prefs, PhraseClipboard clipboard = {},
                  QObject* parent = nullptr);
  ~PhrasePageModel() override;

  PhraseViewState& view() { return view_; }
  const PhraseViewState& view() const { return view_; }
  CopiedPhraseNotifier& copied() { return copied_; }
  std::shared_ptr<PhraseDao> dao() const { return dao_; }

  // Until the first list of live phrases arrived.
  bool phrasesLoaded() const { return phrasesLoaded_; }
  const std::vector<db::Phrase>& livePhrases() const { return live_; }
  const std::vector<db::Phrase>& trashed() const { return trashed_; }
  const std::vector<db::PhraseCategory>& categories() const { return categories_; }
  const std::vector<db::PhraseGroup>& groups() const { return groups_; }
  int trashedCount() const { return int(trashed_.size()); }
  std::optional<db::Phrase> phrase(const QString& id) const;  // live or trashed

  // The page's start: sort preferences loaded, the recent view, all groups, no search.
  void pageStarted();
  // A sidebar entry: all groups, no search, the entry; the trash's first selection
  // sorts it by deletion time.
  void selectEntry(const QString& id);

  // The trash in its sort order.
  std::vector<db::Phrase> sortedTrash() const;

  // The copy of a card: the mark first, then the clipboard, then the use count.
  QFuture<void> copyPhrase(const db::Phrase& phrase);
  // A card of the listed phrases dropped from one position on another: the order is
  // written (by last use in the recent view, by sort elsewhere) and the view's sort
  // becomes manual. Nothing when from equals to.
  void dropCard(const std::vector<db::Phrase>& listed, int from, int to);

  // Restores without asking (no conflict); only a phrase still in the trash.
  QFuture<void> restore(const QString& id);
  // Carries out a choice of the conflict dialog for trashed phrase `trashedId` whose
  // shortcut `holderId` holds; one transaction, nothing at all when the phrase has left
  // the trash meanwhile.
  QFuture<void> applyRestoreChoice(const QString& trashedId, const QString& holderId, RestoreChoice choice);

 signals:
  void changed();

 private:
  void bindDao();
  void logDragFailure(const QFuture<void>& write);

  PhraseDaoProvider& daos_;
  PhraseClipboard clipboard_;
  PhraseViewState view_;
  CopiedPhraseNotifier copied_;
  std::shared_ptr<PhraseDao> dao_;
  std::vector<db::PhraseCategory> categories_;
  std::vector<db::PhraseGroup> groups_;
  std::vector<db::Phrase> live_;
  std::vector<db::Phrase> trashed_;
  bool phrasesLoaded_ = false;
  db::WatchHandle watchCategories_, watchGroups_, watchPhrases_, watchTrash_;
};

}  // namespace app::phrase::page
