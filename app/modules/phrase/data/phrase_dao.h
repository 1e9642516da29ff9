#pragma once
// PhraseDao: the phrases module's data-access object over one AppDatabase (see
// PhraseStore for the rules of each operation). Every operation is asynchronous: its
// database work runs on the database's worker, image-store work (sizes, copies,
// deleting released files) on the GUI thread around it; the returned future finishes
// on the GUI thread when everything is done, or fails with the db::DbError, the
// image store's error or PhraseArgumentError. Call it on the GUI thread.
//
// Streams (watch*) deliver the current rows at once and again after every committed
// change of the tables they read, until the handle or the context goes away.
//
// Image files released by a write are deleted only after that write committed, and
// never while another phrase still refers to them (PhraseStore::syncPhraseMedia).

#include "app/core/account/usage_events.h"
#include "app/core/database/app_database.h"
#include "app/modules/phrase/data/phrase_media.h"
#include "app/modules/phrase/data/phrase_store.h"
#include "common/clock.h"

#include <QFuture>
#include <QObject>

#include <functional>
#include <memory>

namespace app::phrase {

struct PhraseDaoServices {
  const vorlenta::Clock* clock = nullptr;           // nullptr: the system clock; must outlive the DAO
  std::shared_ptr<account::UsageEventSink> usage;   // nullptr: events are dropped
  std::shared_ptr<PhraseMedia> media;               // nullptr: images are neither read, copied nor deleted
};

class PhraseDao : public QObject {
  Q_OBJECT

 public:
  explicit PhraseDao(std::shared_ptr<db::AppDatabase> db, PhraseDaoServices services = {}, QObject* parent = nullptr);
  ~PhraseDao() override;

  const std::shared_ptr<db::AppDatabase>& database() const { return db_; }
  const std::shared_ptr<PhraseMedia>& media() const { return media_; }
  // The time source of the rows' times.
  const vorlenta::Clock& clock() const { return *clock_; }

  template <class Rows>
  using OnRows = std::function<void(const Rows&)>;

  // --- streams and reads -------------------------------------------------------------
  db::WatchHandle watchPhraseCategories(QObject* context, OnRows<std::vector<db::PhraseCategory>> onData);
  db::WatchHandle watchPhraseGroups(QObject* context, OnRows<std::vector<db::PhraseGroup>> onData);
  db::WatchHandle watchPhrases(QObject* context, OnRows<std::vector<db::Phrase>> onData,
                               std::function<void(const db::DbError&)> onError = {});
  db::WatchHandle watchTrashedPhrases(QObject* context, OnRows<std::vector<db::Phrase>> onData);
  QFuture<std::vector<db::Phrase>> getAllPhrases();
  QFuture<std::optional<db::Phrase>> getPhrase(const QString& id);
  QFuture<std::optional<db::Phrase>> findPhraseByShortcut(const QString& shortcut,
                                                          const std::optional<QString>& ignoreId);

  // --- phrases -------------------------------------------------------------------------
  // Reports "phrase_create" afterwards when `report` is true. Its group and category as
  // with updatePhrase (a category that is gone fails, nothing written). `takeShortcutFrom`: the
  // phrases whose shortcut the new one takes over; in the same transaction, each of them
  // that still holds the phrase's shortcut loses it (PhraseStore::clearShortcutHolders).
  QFuture<db::Phrase> addPhrase(const NewPhrase& phrase, bool report = true, const QStringList& takeShortcutFrom = {});
  // A copy of the phrase (none when it is missing or deleted, also when a pull deletes it
  // while its picture is copied: the copied picture is then deleted).
  QFuture<std::optional<db::Phrase>> duplicatePhrase(const QString& id);
  // Fails with PhraseArgumentError("常用语分类不存在") when the phrase is to go into a
  // category without a group that is gone (nothing written); a group that is gone
  // leaves it ungrouped (PhraseStore::membershipFor).
  // `takeShortcutFrom` as with addPhrase, against the phrase's shortcut after the edit.
  // A phrase that is no longer there (or only a deletion record) is not written, nor
  // are the holders: the write fails with PhraseArgumentError("常用语不存在"); so does
  // the edit of a phrase in the trash that would take a shortcut from a holder.
  QFuture<void> updatePhrase(const QString& id, const PhraseChanges& changes, const QStringList& takeShortcutFrom = {});
  QFuture<void> togglePhrasePin(const QString& id, bool pinned);
  QFuture<void> trashPhrase(const QString& id);
  // Only a phrase still in the trash; answers whether it was (a phrase restored or
  // deleted for good elsewhere meanwhile is left as it is).
  QFuture<bool> restorePhrase(const QString& id, bool clearShortcut = false);
  QFuture<void> incrementUseCount(const QString& id);
  QFuture<void> setPriority(const QString& id, int64_t priority);
  // A group that is gone leaves the phrase where it is; a category that is gone fails
  // with PhraseArgumentError("常用语分类不存在").
  QFuture<void> movePhraseToGroup(const QString& id, const std::optional<QString>& groupId,
                                  const std::optional<QString>& categoryId = std::nullopt);
  QFuture<void> reorderPhrases(const QStringList& ids);
  QFuture<void> reorderRecentPhrases(const QStringList& ids);
  QFuture<void> permanentlyDeletePhrase(const QString& id);
  // The same for a phrase still in the trash; answers whether it was (one restored or
  // deleted elsewhere meanwhile is left as it is).
  QFuture<bool> permanentlyDeleteTrashedPhrase(const QString& id);
  // Deletes every trashed phrase for good, one after the other; answers how many.
  QFuture<int> purgeTrashedPhrases();
  QFuture<void> purgePhrasePending(const QString& id);
  // Makes the phrase's media records equal to its one image (or to none).
  QFuture<void> syncPhraseMedia(const QString& phraseId, const std::optional<QString>& imageRef);

  // --- categories and groups -------------------------------------------------------------
  // Reports "phrase_category_create".
  QFuture<db::PhraseCategory> addPhraseCategory(const QString& name, const std::optional<QString>& icon);
  // Writes a live category only; a name or icon left unset (and clearIcon false) keeps
  // the stored one.
  QFuture<void> updatePhraseCategory(const QString& id, const std::optional<QString>& name,
                                     const std::optional<QString>& icon, bool clearIcon = false);
  QFuture<void> reorderPhraseCategories(const QStringList& ids);
  QFuture<void> deletePhraseCategory(const QString& id);
  // Fails with PhraseArgumentError("常用语分类不存在") when there is no such category.
  QFuture<db::PhraseCategory> duplicatePhraseCategory(const QString& id);
  // Reports "phrase_group_create". Fails with PhraseArgumentError("常用语分类不存在")
  // when the category is gone.
  QFuture<db::PhraseGroup> addPhraseGroup(const QString& categoryId, const QString& name);
  // Writes a live group only; a name or icon left unset (and clearIcon false) keeps the
  // stored one.
  QFuture<void> updatePhraseGroup(const QString& id, const std::optional<QString>& name,
                                  const std::optional<QString>& icon = std::nullopt, bool clearIcon = false);
  QFuture<void> reorderPhraseGroups(const QStringList& ids);
  QFuture<void> deletePhraseGroup(const QString& id, bool deletePhrases = false,
                                  const std::optional<QString>& moveToGroupId = std::nullopt);

  // Runs fn(PhraseStore&) on the worker, with one "now" for the call.
  template <class F>
  auto run(F fn) {
    const int64_t now = clock_->nowSeconds();
    return db_->run([fn = std::move(fn), now](db::Executor& x) mutable {
      PhraseStore store(x, now);
      return fn(store);
    });
  }
  // The same in one transaction.
  template <class F>
  auto transaction(F fn) {
    const int64_t now = clock_->nowSeconds();
    return db_->transaction([fn = std::move(fn), now](db::Executor& x) mutable {
      PhraseStore store(x, now);
      return fn(store);
    });
  }

 private:
  template <class Row, class Query>
  db::WatchHandle watchRows(Query query, QObject* context, OnRows<Row> onData,
                            std::function<void(const db::DbError&)> onError = {});
  QFuture<std::optional<qint64>> sizeOf(const std::optional<QString>& ref);
  // addPhrase, written only while `wanted` (when given) holds in the write's
  // transaction; none when it does not.
  QFuture<std::optional<db::Phrase>> addPhraseIf(const NewPhrase& phrase, bool report,
                                                 const QStringList& takeShortcutFrom,
                                                 std::function<bool(PhraseStore&)> wanted);
  // Deletes released files on the GUI thread, then finishes.
  QFuture<void> releaseFiles(QFuture<QStringList> files);
  void report(const char* eventType);

  std::shared_ptr<db::AppDatabase> db_;
  const vorlenta::Clock* clock_;
  std::shared_ptr<account::UsageEventSink> usage_;
  std::shared_ptr<PhraseMedia> media_;
};

}  // namespace app::phrase
