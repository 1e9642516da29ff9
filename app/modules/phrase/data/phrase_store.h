#pragma once
// PhraseStore: the phrases module's reads and writes of phrase_categories,
// phrase_groups, phrases and a phrase's rows in media_refs and pending_deletes, as
// synchronous operations over the database worker's Executor. PhraseDao runs them on
// the worker (with the image-store work around them on the GUI thread); tests and
// benchmarks may call them inside AppDatabase::runSync.
//
// Conventions:
//   - New rows get random UUID v4 ids; `now` is given once per operation (seconds).
//   - Every insert or update of the three phrase tables writes updated_at = now and
//     sync_state = 1 ("marking").
//   - Membership: a phrase with a group stores no category (its category is the
//     group's); a phrase without a group stores its category, and none reads as
//     "phrase_sys_default".
//   - Operations on ids without a row change nothing.
//   - A write that names a group or a category re-reads it (membershipFor): a phrase
//     is never put into a group or a category that is gone.
//   - Every failure is a db::DbError or a PhraseArgumentError; the caller decides
//     about transactions.
//
// Media and shared references: a copy whose image could not be read keeps the
// source's reference, so one image can belong to several phrases while media_refs
// (keyed by the local reference) records only one of them. syncPhraseMedia therefore
// never deletes an image file nor queues its server copy for deletion while another
// phrase that is not a tombstone (live or in the trash) still refers to it; the
// media_refs row then passes to that phrase instead.

#include "app/core/database/executor.h"
#include "app/core/database/tables.h"
#include "app/core/database/write_refused.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace app::phrase {

// A write named a row that is not there ("常用语分类不存在").
class PhraseArgumentError : public db::WriteRefused {
 public:
  using db::WriteRefused::WriteRefused;
};

QString newPhraseRowId();

// Where a phrase is stored: its group, or without one its own category.
struct PhraseMembership {
  std::optional<QString> groupId;
  std::optional<QString> categoryId;
};

// The values of a new phrase (addPhrase).
struct NewPhrase {
  QString content;
  std::optional<QString> groupId;
  std::optional<QString> icon;
  std::optional<QString> imageFile;
  int64_t imagePos = 0;
  int64_t priority = 0;
  std::optional<QString> shortcut;
  std::optional<QString> categoryId;  // used only without a group; none: "phrase_sys_default"
};

// The edits of updatePhrase; a clear flag wins over a value.
struct PhraseChanges {
  bool clearShortcut = false;
  std::optional<QString> shortcut;
  std::optional<QString> groupId;
  bool clearGroup = false;
  std::optional<QString> categoryId;
  bool clearCategory = false;
  std::optional<QString> content;
  std::optional<QString> icon;
  bool clearIcon = false;
  std::optional<int64_t> priority;
  std::optional<QString> imageFile;
  bool clearImage = false;
  std::optional<int64_t> imagePos;
};

// One phrase of a category copy with its image as it will be stored.
struct PhraseCopyPlan {
  db::Phrase source;
  std::optional<QString> newGroupId;  // none: directly in the copy
};

class PhraseStore {
 public:
  PhraseStore(db::Executor& x, int64_t now) : x_(x), now_(now) {}

  int64_t now() const { return now_; }
  // Runs fn() in one transaction (a savepoint inside another).
  template <class F>
  auto transactionally(F&& fn) {
    return x_.transaction(std::forward<F>(fn));
  }

  // --- reads ----------------------------------------------------------------------
  std::vector<db::PhraseCategory> liveCategories();  // deleted_at NULL, by sort
  std::vector<db::PhraseGroup> liveGroups();          // deleted_at NULL, by sort
  std::vector<db::Phrase> livePhrases();              // deleted_at NULL, status 0, by sort
  std::vector<db::Phrase> trashedPhrases();           // status 2, deleted_at NULL, newest updated_at first
  std::vector<db::Phrase> allPhrases();               // every row, natural order
  std::optional<db::Phrase> getPhrase(const QString& id);
  // The first live phrase (natural order) whose shortcut normalises to the same
  // canonical string as `shortcut`; none for an empty one. `ignoreId` is skipped.
  std::optional<db::Phrase> findPhraseByShortcut(const QString& shortcut, const std::optional<QString>& ignoreId);

  // True for a phrase in the trash (status 2, no deletion time).
  bool isTrashed(const QString& id);

  // --- phrase writes ----------------------------------------------------------------
  // The membership a write stores for a phrase that names `groupId` (or, without a
  // group, `categoryId`, kept as none when none), read now: a group that is gone
  // (deleted or missing) leaves the phrase ungrouped in that group's category, or in
  // "phrase_sys_default" when that category is gone too; a named category that is gone
  // fails with PhraseArgumentError("常用语分类不存在").
  PhraseMembership membershipFor(const std::optional<QString>& groupId, const std::optional<QString>& categoryId);
  // Inserts the row (its group and category as membershipFor gives them); the caller
  // records its image with syncPhraseMedia.
  db::Phrase insertPhrase(const NewPhrase& p);
  // Answers whether a row was there; a deletion record (deleted_at set) counts as
  // none. A change of group or category is checked as by membershipFor.
  bool updatePhrase(const QString& id, const PhraseChanges& ch);
  // Shortcut takeover: clears the shortcut of each listed phrase whose shortcut
  // normalises to `shortcut` (a holder that meanwhile has another one keeps it);
  // nothing for an empty `shortcut`. Answers the ids cleared.
  QStringList clearShortcutHolders(const QStringList& ids, const std::optional<QString>& shortcut);
  void incrementUseCount(const QString& id);
  // Priority, pin and order touch no deletion record (a phrase deleted for good on
  // another device stays as it is); trashPhrase takes only a live phrase.
  void setPriority(const QString& id, int64_t priority);
  // A group that is gone leaves the phrase where it is; a category that is gone fails
  // as with membershipFor.
  void movePhraseToGroup(const QString& id, const std::optional<QString>& groupId,
                         const std::optional<QString>& categoryId);
  void togglePhrasePin(const QString& id, bool pinned);
  void trashPhrase(const QString& id);
  // Only a phrase still in the trash; answers whether it was.
  bool restorePhrase(const QString& id, bool clearShortcut);
  void reorderPhrases(const QStringList& ids);
  // The recent view's manual order: the phrase at position i gets the last use now − i,
  // so the first is the most recent.
  void reorderRecentPhrases(const QStringList& ids);
  // Media first, then the tombstone (content and shortcut stay). Answers the image
  // files to delete once committed.
  QStringList permanentlyDeletePhrase(const QString& id);
  // The same for a phrase still in the trash; none (nothing written) otherwise.
  std::optional<QStringList> permanentlyDeleteTrashedPhrase(const QString& id);
  // Media, then the row itself.
  QStringList purgePhrasePending(const QString& id);

  // --- categories and groups --------------------------------------------------------
  int64_t nextPhraseSort();
  int64_t nextCategorySort();  // 1 + largest sort of non-system rows, deleted included
  int64_t nextGroupSort(const QString& categoryId);
  db::PhraseCategory addPhraseCategory(const QString& name, const std::optional<QString>& icon);
  void updatePhraseCategory(const QString& id, const std::optional<QString>& name,
                            const std::optional<QString>& icon, bool clearIcon);
  void reorderPhraseCategories(const QStringList& ids);
  // A category that is gone fails as with membershipFor.
  db::PhraseGroup addPhraseGroup(const QString& categoryId, const QString& name);
  void updatePhraseGroup(const QString& id, const std::optional<QString>& name, const std::optional<QString>& icon,
                         bool clearIcon);
  void reorderPhraseGroups(const QStringList& ids);
  // Tombstones the category, its groups and its phrases (purge marker); answers the
  // ids of the tombstoned phrases that had an image. No media work.
  QStringList deletePhraseCategoryRows(const QString& id);
  // The group and its phrases (purge marker) or moves them; answers the ids of the
  // tombstoned phrases. No media work. A move target that is deleted, missing or the
  // group itself moves the phrases out of any group into the group's category instead.
  QStringList deletePhraseGroupRows(const QString& id, bool deletePhrases, const std::optional<QString>& moveToGroupId);

  // Category copy: the source's live groups and the live phrases to copy; none when
  // the category does not exist or carries a deletion mark.
  struct CategoryCopySource {
    db::PhraseCategory category;
    std::vector<db::PhraseGroup> groups;
    std::vector<db::Phrase> phrases;  // grouped ones in a listed group, or directly in the category
  };
  std::optional<CategoryCopySource> categoryCopySource(const QString& categoryId);
  // Inserts the copy; newImages[i] is the image of phrases[i]'s copy. Each copied
  // image is recorded in media_refs for its copy. None (nothing written) when the
  // source category has been deleted since it was read.
  std::optional<db::PhraseCategory> insertCategoryCopy(const CategoryCopySource& src,
                                                       const std::vector<std::optional<QString>>& newImages,
                                                       const std::vector<std::optional<int64_t>>& newImageSizes);

  // --- media ------------------------------------------------------------------------
  // True when the phrase's media_refs rows name `ref` as local or server reference.
  bool phraseMediaRecorded(const QString& phraseId, const QString& ref);
  // Makes the phrase's media_refs rows equal to its one image. localSize: the image's
  // byte count, none when it could not be read locally (only looked at when `ref` is
  // not recorded yet). Answers the local image files to delete once committed.
  QStringList syncPhraseMedia(const QString& phraseId, const std::optional<QString>& ref,
                              std::optional<int64_t> localSize);

 private:
  void markPhrase(const QString& id, db::PhrasesCompanion c);
  // Another phrase that is not a tombstone and refers to one of the references.
  std::optional<QString> otherImageOwner(const QString& phraseId, const QStringList& refs);

  db::Executor& x_;
  int64_t now_;
};

}  // namespace app::phrase
