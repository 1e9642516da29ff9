/*
 * Caches the current database's phrase rows, keeps the view state in step with them and sends the
 * page's writes to the DAO. Each DAO change runs bindDao, whose watches refill the caches;
 * categories, groups and live phrases also go to the view state, whose change signal the model
 * passes on. The write methods leave the cached rows alone: those change only in the watch
 * callbacks. Without a DAO nothing is written, and the methods that return a future answer a
 * finished one.
 */
#include "app/modules/phrase/page/phrase_page_model.h"

#include "app/core/foundation/debug_log.h"
#include "app/modules/phrase/data/phrase_dao_provider.h"
#include "app/modules/phrase/logic/phrase_ids.h"
#include "app/modules/phrase/page/phrase_page_logic.h"
#include "common/futures.h"

#include <algorithm>
#include <cstdio>
#include "common/futures.h"

namespace app::phrase::page {

PhrasePageModel::PhrasePageModel(PhraseDaoProvider& daos, SharedPreferences* prefs, PhraseClipboard clipboard,
                                 QObject* parent)
    : QObject(parent), daos_(daos), clipboard_(std::move(clipboard)), view_(prefs) {
  // Connected before the first bindDao, so a change that the first rows cause in the view state is
  // already passed on.
  connect(&view_, &PhraseViewState::changed, this, &PhrasePageModel::changed);
  connect(&daos_, &PhraseDaoProvider::daoChanged, this, &PhrasePageModel::bindDao);
  bindDao();
}

PhrasePageModel::~PhrasePageModel() = default;

void PhrasePageModel::bindDao() {
  dao_ = daos_.dao();
  // Cleared before the null check, so the page also counts as not loaded while the provider has no
  // DAO.
  phrasesLoaded_ = false;
  if (!dao_) return;
  watchCategories_ = dao_->watchPhraseCategories(this, [this](const std::vector<db::PhraseCategory>& rows) {
    categories_ = rows;
    view_.setCategories(rows);
  });
  watchGroups_ = dao_->watchPhraseGroups(this, [this](const std::vector<db::PhraseGroup>& rows) {
    groups_ = rows;
    view_.setGroups(rows);
  });
  watchPhrases_ = dao_->watchPhrases(this, [this](const std::vector<db::Phrase>& rows) {
    // The rows and the flag are stored before the view state hears of them, so a listener reached
    // from setPhrases already reads the new list.
    live_ = rows;
    phrasesLoaded_ = true;
    view_.setPhrases(rows);
  });
  watchTrash_ = dao_->watchTrashedPhrases(this, [this](const std::vector<db::Phrase>& rows) {
    trashed_ = rows;
    // Trashed rows are not handed to the view state, so the model has to announce them itself.
    emit changed();
  });
}

std::optional<db::Phrase> PhrasePageModel::phrase(const QString& id) const {
  // Live phrases are searched first, so a live row wins if both lists briefly hold the same id.
  for (const auto* list : {&live_, &trashed_})
    for (const auto& p : *list)
      if (p.id == id) return p;
  return std::nullopt;
}

void PhrasePageModel::pageStarted() {
  view_.loadSortPrefs();
  view_.setSelectedCategory(QString::fromLatin1(kVirtualRecent));
  view_.setSelectedGroup(QString::fromLatin1(kGroupAll));
  view_.setSearchQuery(QString());
}

void PhrasePageModel::selectEntry(const QString& id) {
  view_.setSelectedGroup(QString::fromLatin1(kGroupAll));
  view_.setSearchQuery(QString());
  view_.setSelectedCategory(id);
  if (id != QLatin1String(kVirtualDeleted)) return;
  // An entry for the trash means that a sort is already stored for it, and that choice stays. Only
  // without one does deletion time become the sort; the call names no category, which is why the
  // trash is selected first.
  for (const auto& [key, prefs] : view_.sortPrefs())
    if (key == id) return;
  view_.setPhraseSortBy(PhraseSortBy::deletedAt);
}

std::vector<db::Phrase> PhrasePageModel::sortedTrash() const {
  return page::sortedTrash(trashed_, view_.sortBy(), view_.sortOrder());
}

QFuture<void> PhrasePageModel::copyPhrase(const db::Phrase& phrase) {
  copied_.flash(phrase.id);
  // The continuation holds its own pointer, so the use is counted in the database the copy began
  // with, even if bindDao replaces dao_ meanwhile.
  auto dao = dao_;
  if (!dao) return QtFuture::makeReadyFuture();
  const QString id = phrase.id;
  return copyPhraseToClipboard(phrase, dao->media().get(), clipboard_)
      | vorlenta::futures::then(this, [dao, id] { return dao->incrementUseCount(id); })
      | vorlenta::futures::unwrap()
      | vorlenta::futures::onFailed(this, [](const std::exception& e) {
        dlog(QStringLiteral("[PhraseCard] copy failed: ") + QString::fromUtf8(e.what()));
      });
}

void PhrasePageModel::logDragFailure(const QFuture<void>& write) {
  vorlenta::futures::logFailure(write, this, [](const QString& error) {
    dlog(QStringLiteral("[PhraseCard] storing the dragged order failed: ") + error);
  });
}

void PhrasePageModel::dropCard(const std::vector<db::Phrase>& listed, int from, int to) {
  // Only `from` is checked here, because idsAfterDrag limits `to` to the list.
  if (!dao_ || from == to || from < 0 || from >= int(listed.size())) return;
  QStringList ids;
  for (const auto& p : listed) ids << p.id;
  const QStringList after = idsAfterDrag(ids, from, to);
  const std::optional<QString> selected = view_.selectedCategory();
  if (selected == QLatin1String(kVirtualRecent)) {
    // The recent view's manual order is by last use, newest first: every listed phrase
    // gets a time one second apart in the dragged order, whatever the sort it was
    // listed by.
    logDragFailure(dao_->reorderRecentPhrases(after));
  } else {
    // The category's whole manual order, so a drag inside one group tab keeps the
    // places of the category's other phrases.
    const GroupCategoryMap map = groupCategoryMap(groups_);
    const QString category = selected.value_or(QString::fromLatin1(kSysDefaultCategory));
    QStringList categoryIds;
    for (const auto& p : live_)
      if (phraseCategoryOf(p, map) == category) categoryIds << p.id;
    // With the category order A B C D and a tab listing B and D, dragging D before B gives D B,
    // and A D C B is written.
    logDragFailure(dao_->reorderPhrases(manualOrderToWrite(categoryIds, after)));
  }
  // Set at once, without waiting for the write; under another sort the cards would not follow the
  // dragged order.
  view_.setPhraseSortBy(PhraseSortBy::manual);
}

QFuture<void> PhrasePageModel::restore(const QString& id) {
  if (!dao_) return QtFuture::makeReadyFuture();
  return dao_->restorePhrase(id) | vorlenta::futures::then([](bool) {});
}

QFuture<void> PhrasePageModel::applyRestoreChoice(const QString& trashedId, const QString& holderId,
                                                  RestoreChoice choice) {
  if (!dao_ || choice == RestoreChoice::cancel) return QtFuture::makeReadyFuture();
  // The flag brings the phrase back without its shortcut, so the holder needs no change.
  if (choice == RestoreChoice::keepExistingShortcut)
    return dao_->restorePhrase(trashedId, true) | vorlenta::futures::then([](bool) {});
  return dao_->transaction([trashedId, holderId](PhraseStore& s) {
    // Only a phrase still in the trash comes back, and the holder loses only the
    // shortcut the restored phrase brings (it may have another one by now).
    if (!s.restorePhrase(trashedId, false)) return;
    // Read back after the restore, since the shortcut to take from the holder is the one the
    // phrase carries now, not the one shown when the dialog opened.
    const std::optional<db::Phrase> restored = s.getPhrase(trashedId);
    s.clearShortcutHolders({holderId}, restored ? restored->shortcut : std::nullopt);
  });
}

}  // namespace app::phrase::page
