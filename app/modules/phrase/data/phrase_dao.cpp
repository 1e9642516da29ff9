/*
 * Gives the GUI asynchronous access to phrases, groups and categories: each call hands a piece of
 * PhraseStore work to the database and answers with a future or a watch. Picture files lie outside
 * the database's transactions, so they are handled around them: sizes are read and copies made
 * before the write, and files no longer needed are deleted after it has succeeded. A write the
 * store refuses with a PhraseArgumentError is carried back as a plain value and thrown again in
 * the continuation. Usage reports are sent only after the write they count.
 */
#include "app/modules/phrase/data/phrase_dao.h"

#include "app/modules/phrase/logic/phrase_ids.h"

#include <QFuture>
#include "common/futures.h"

namespace app::phrase {

using db::Phrase;
using db::PhraseCategory;
using db::PhraseGroup;

// A missing clock falls back to the system one, so clock_ is never null. The usage and media
// services may be null, and the methods below test them before use.
PhraseDao::PhraseDao(std::shared_ptr<db::AppDatabase> db, PhraseDaoServices services, QObject* parent)
    : QObject(parent),
      db_(std::move(db)),
      clock_(services.clock ? services.clock : &vorlenta::Clock::system()),
      usage_(std::move(services.usage)),
      media_(std::move(services.media)) {}

PhraseDao::~PhraseDao() = default;

namespace {

// The answer of a write that may be refused: its value, or the message of the
// PhraseArgumentError that rolled it back.
template <class T>
struct Refusable {
  // T may itself be an optional, as in addPhraseIf. Then a set value holding an empty optional
  // means the write chose to do nothing, while an unset value means it was refused.
  std::optional<T> value;
  std::string refused;
};

// Runs fn() in a savepoint of its own: a PhraseArgumentError rolls back what fn wrote
// and comes back as the answer's message (the worker would turn it into a DbError).
template <class F>
auto refusable(PhraseStore& s, F&& fn) -> Refusable<std::invoke_result_t<F&>> {
  try {
    return {s.transactionally(fn), {}};
  } catch (const PhraseArgumentError& e) {
    return {std::nullopt, e.what()};
  }
}

// On the GUI thread: the value, or the PhraseArgumentError again.
template <class T>
T unlessRefused(const Refusable<T>& r) {
  // Tests the value and not the message, so a refusal with an empty message still throws.
  if (!r.value) throw PhraseArgumentError(r.refused);
  return *r.value;
}

}  // namespace

void PhraseDao::report(const char* eventType) {
  if (usage_) usage_->report(QString::fromLatin1(eventType));
}

QFuture<std::optional<qint64>> PhraseDao::sizeOf(const std::optional<QString>& ref) {
  // Without a reference or a media service the size is simply unknown. The ready future lets
  // callers chain the same way in both cases.
  if (!ref || ref->isEmpty() || !media_) return QtFuture::makeReadyFuture(std::optional<qint64>());
  return media_->imageSize(*ref);
}

QFuture<void> PhraseDao::releaseFiles(QFuture<QStringList> files) {
  // The deletion hangs on the write's own future and takes its plain value, so a write that fails
  // deletes no file. The service is captured as a shared pointer, which keeps it alive for as long
  // as the continuation exists.
  std::shared_ptr<PhraseMedia> media = media_;
  return files | vorlenta::futures::then(this, [media](const QStringList& refs) {
    if (media && !refs.isEmpty()) media->deleteImages(refs);
  });
}

// --- streams and reads ------------------------------------------------------------------

template <class Row, class Query>
db::WatchHandle PhraseDao::watchRows(Query query, QObject* context, OnRows<Row> onData,
                                     std::function<void(const db::DbError&)> onError) {
  // The query gets a new PhraseStore over the executor handed in for that read, so no store
  // outlives the read it serves. The query is moved into the watch, which may run it again later,
  // and must therefore not refer to locals of the caller.
  return db_->watch(
      [query = std::move(query)](db::Executor& x) {
        PhraseStore store(x, 0);
        return query(store);
      },
      context, std::move(onData), std::move(onError));
}

db::WatchHandle PhraseDao::watchPhraseCategories(QObject* context, OnRows<std::vector<PhraseCategory>> onData) {
  return watchRows<std::vector<PhraseCategory>>([](PhraseStore& s) { return s.liveCategories(); }, context,
                                                std::move(onData));
}

db::WatchHandle PhraseDao::watchPhraseGroups(QObject* context, OnRows<std::vector<PhraseGroup>> onData) {
  return watchRows<std::vector<PhraseGroup>>([](PhraseStore& s) { return s.liveGroups(); }, context,
                                             std::move(onData));
}

db::WatchHandle PhraseDao::watchPhrases(QObject* context, OnRows<std::vector<Phrase>> onData,
                                        std::function<void(const db::DbError&)> onError) {
  return watchRows<std::vector<Phrase>>([](PhraseStore& s) { return s.livePhrases(); }, context, std::move(onData),
                                        std::move(onError));
}

db::WatchHandle PhraseDao::watchTrashedPhrases(QObject* context, OnRows<std::vector<Phrase>> onData) {
  return watchRows<std::vector<Phrase>>([](PhraseStore& s) { return s.trashedPhrases(); }, context,
                                        std::move(onData));
}

QFuture<std::vector<Phrase>> PhraseDao::getAllPhrases() {
  return run([](PhraseStore& s) { return s.allPhrases(); });
}

QFuture<std::optional<Phrase>> PhraseDao::getPhrase(const QString& id) {
  return run([id](PhraseStore& s) { return s.getPhrase(id); });
}

QFuture<std::optional<Phrase>> PhraseDao::findPhraseByShortcut(const QString& shortcut,
                                                               const std::optional<QString>& ignoreId) {
  return run([shortcut, ignoreId](PhraseStore& s) { return s.findPhraseByShortcut(shortcut, ignoreId); });
}

// --- phrases ------------------------------------------------------------------------------

QFuture<Phrase> PhraseDao::addPhrase(const NewPhrase& phrase, bool report, const QStringList& takeShortcutFrom) {
  // With no condition passed, addPhraseIf has no path to an empty answer: it yields a row or
  // fails. That is what allows the dereference here.
  return addPhraseIf(phrase, report, takeShortcutFrom, {})
      | vorlenta::futures::then([](const std::optional<Phrase>& row) { return *row; });
}

QFuture<std::optional<Phrase>> PhraseDao::addPhraseIf(const NewPhrase& phrase, bool report,
                                                      const QStringList& takeShortcutFrom,
                                                      std::function<bool(PhraseStore&)> wanted) {
  using Added = std::optional<std::pair<Phrase, QStringList>>;
  // The size is read first because the media service answers through a future, while the work
  // inside a transaction runs straight through and cannot wait for one.
  return sizeOf(phrase.imageFile)
      | vorlenta::futures::then(this,
            [this, phrase, takeShortcutFrom, wanted](std::optional<qint64> size) {
              return transaction([phrase, size, takeShortcutFrom, wanted](PhraseStore& s) {
                return refusable(s, [&]() -> Added {
                  // Asked inside the transaction, so the condition and the insert see the same
                  // data. An empty answer here is a decision and not an error: nothing is written
                  // and no exception follows.
                  if (wanted && !wanted(s)) return std::nullopt;
                  // Taking the shortcut away and inserting the new phrase share one savepoint. If
                  // the insert is refused, the former holders keep their shortcut.
                  s.clearShortcutHolders(takeShortcutFrom, phrase.shortcut);
                  const Phrase row = s.insertPhrase(phrase);
                  const QStringList files = s.syncPhraseMedia(row.id, row.imageFile, size);
                  return std::make_pair(row, files);
                });
              });
            })
      | vorlenta::futures::unwrap()
      | vorlenta::futures::then(this, [this, report](const Refusable<Added>& answer) -> std::optional<Phrase> {
        // Three outcomes part here: a refusal throws, an unmet condition gives an empty answer,
        // and a written row goes on to the file clean-up and the report.
        const Added out = unlessRefused(answer);
        if (!out) return std::nullopt;
        if (media_ && !out->second.isEmpty()) media_->deleteImages(out->second);
        if (report) this->report(kUsagePhraseCreate);
        return out->first;
      });
}

QFuture<std::optional<Phrase>> PhraseDao::duplicatePhrase(const QString& id) {
  // Works in three steps: read the source, copy its picture, then insert through addPhraseIf. The
  // source can vanish during the copy, which is why its existence is tested at the start and again
  // inside the insert's transaction.
  return getPhrase(id)
      | vorlenta::futures::then(this,
            [this](std::optional<Phrase> src) -> QFuture<std::optional<Phrase>> {
              // A phrase deleted elsewhere (a pull) is not copied; the write checks again.
              if (!src || src->deletedAt) return QtFuture::makeReadyFuture(std::optional<Phrase>());
              QFuture<std::optional<StoredImage>> copy =
                  (src->imageFile && media_) ? media_->copyImage(*src->imageFile)
                                             : QtFuture::makeReadyFuture(std::optional<StoredImage>());
              return copy
                  | vorlenta::futures::then(this,
                        [this, src = *src](std::optional<StoredImage> image) {
                          // Only the fields set below are carried over. The shortcut is not among
                          // them, so the copy does not compete with its source for the hotkey.
                          NewPhrase p;
                          p.content = src.content;
                          p.groupId = src.groupId;
                          p.icon = src.icon;
                          p.imagePos = src.imagePos;
                          p.priority = src.priority;
                          // When no copy was made, the new row refers to the same picture as the
                          // source. Only a reference from copyImage counts as copied below, so a
                          // failure never deletes the source's own picture.
                          p.imageFile = image ? std::optional<QString>(image->ref) : src.imageFile;
                          p.categoryId = src.categoryId;
                          const auto stillThere = [id = src.id](PhraseStore& s) {
                            const std::optional<Phrase> now = s.getPhrase(id);
                            return now && !now->deletedAt;
                          };
                          // A copy not written (source gone, category gone, failure)
                          // leaves no copied picture behind.
                          const QStringList copied = image ? QStringList{image->ref} : QStringList();
                          return addPhraseIf(p, false, {}, stillThere)
                              | vorlenta::futures::then(this, [this, copied](QFuture<std::optional<Phrase>> done) {
                                  // Takes the future itself and not its value, because a plain
                                  // value handler would not run after a failure and the copied
                                  // picture would stay behind.
                                  std::optional<Phrase> row;
                                  try {
                                    row = done.result();
                                  } catch (...) {
                                    if (media_ && !copied.isEmpty()) media_->deleteImages(copied);
                                    throw;
                                  }
                                  // An empty row without an exception means that stillThere said
                                  // no, so this path needs the same clean-up as the failure above.
                                  if (!row && media_ && !copied.isEmpty()) media_->deleteImages(copied);
                                  return row;
                                });
                        })
                  | vorlenta::futures::unwrap();
            })
      | vorlenta::futures::unwrap();
}

QFuture<void> PhraseDao::updatePhrase(const QString& id, const PhraseChanges& changes,
                                      const QStringList& takeShortcutFrom) {
  // The image after the edit, and whether it still has to be recorded (then its size
  // is read first).
  struct Plan {
    std::optional<QString> image;
    bool needsSize = false;
  };
  // Runs in three steps: plan which picture the phrase will have, read its size if that is not yet
  // recorded, then write everything in one transaction. The plan is only a forecast, since the row
  // can change before the write, so the write reads the row again.
  return run([id, changes](PhraseStore& s) {
           Plan plan;
           if (changes.clearImage) plan.image = std::nullopt;
           else if (changes.imageFile) plan.image = changes.imageFile;
           else if (auto row = s.getPhrase(id)) plan.image = row->imageFile;
           // The size is asked for only when there is a picture that the store has not recorded
           // for this phrase. An edit of the text alone therefore normally skips the media
           // service.
           plan.needsSize = plan.image && !s.phraseMediaRecorded(id, *plan.image);
           return plan;
         })
      | vorlenta::futures::then(this,
            [this, id, changes, takeShortcutFrom](const Plan& plan) {
              QFuture<std::optional<qint64>> size =
                  plan.needsSize ? sizeOf(plan.image) : QtFuture::makeReadyFuture(std::optional<qint64>());
              return size
                  | vorlenta::futures::then(this,
                        [this, id, changes, takeShortcutFrom, image = plan.image](std::optional<qint64> bytes) {
                          QFuture<QStringList> files =
                              transaction([id, changes, takeShortcutFrom, image, bytes](PhraseStore& s) {
                                return refusable(s, [&] {
                                  // A phrase deleted meanwhile (another device) is not written,
                                  // and the editor is told so.
                                  if (!s.updatePhrase(id, changes)) throw PhraseArgumentError(kMsgPhraseMissing);
                                  // Clearing the phrase's own shortcut and taking one from others
                                  // exclude each other: with clearShortcut set there is nothing to
                                  // take.
                                  if (!takeShortcutFrom.isEmpty() && !changes.clearShortcut) {
                                    // Read back after the update, because the edit may leave the
                                    // shortcut unchanged. What must be taken from the others is
                                    // the shortcut the row holds now, not the one in the changes.
                                    const std::optional<Phrase> row = s.getPhrase(id);
                                    const std::optional<QString> shortcut = row ? row->shortcut : std::nullopt;
                                    QStringList others = takeShortcutFrom;
                                    // The phrase now holds the shortcut itself. Left in the list,
                                    // it would lose the hotkey this edit has just given it.
                                    others.removeAll(id);
                                    // A phrase put in the trash meanwhile (another device) answers
                                    // no hotkey: it takes none away from a live one, and the edit
                                    // is refused as a deleted one's is (the savepoint undoes it).
                                    const bool live = row && row->status == kStatusLive && !row->deletedAt;
                                    // The order of the two tests matters. clearShortcutHolders
                                    // does the work and must run for a live phrase too; with the
                                    // live test first, the short circuit would skip it. If no
                                    // other phrase lost the shortcut, the edit of a trashed phrase
                                    // goes through.
                                    if (!s.clearShortcutHolders(others, shortcut).isEmpty() && !live)
                                      throw PhraseArgumentError(kMsgPhraseMissing);
                                  }
                                  // The picture as stored now (a pull may have changed it
                                  // since the plan was made); its size only when it is the
                                  // planned one.
                                  const auto row = s.getPhrase(id);
                                  const std::optional<QString> now = row ? row->imageFile : std::nullopt;
                                  // If a.png was planned and a pull has since stored b.png, b.png
                                  // is synced with an unknown size and not with the size of a.png.
                                  return s.syncPhraseMedia(id, now, now == image ? bytes : std::nullopt);
                                });
                              })
                              | vorlenta::futures::then([](const Refusable<QStringList>& r) { return unlessRefused(r); });
                          // The refusal has already been thrown again in the future passed on
                          // here, so a refused edit reaches the caller as a failure and releases
                          // no files.
                          return releaseFiles(files);
                        })
                  | vorlenta::futures::unwrap();
            })
      | vorlenta::futures::unwrap();
}

QFuture<void> PhraseDao::syncPhraseMedia(const QString& phraseId, const std::optional<QString>& imageRef) {
  // Brings the media record in line with a picture reference that the caller already has. As in
  // updatePhrase, the size is read only for a picture not yet recorded, and without a reference
  // the sync runs with neither picture nor size.
  return run([phraseId, imageRef](PhraseStore& s) { return imageRef && !s.phraseMediaRecorded(phraseId, *imageRef); })
      | vorlenta::futures::then(this,
            [this, phraseId, imageRef](bool needsSize) {
              QFuture<std::optional<qint64>> size =
                  needsSize ? sizeOf(imageRef) : QtFuture::makeReadyFuture(std::optional<qint64>());
              return size
                  | vorlenta::futures::then(this,
                        [this, phraseId, imageRef](std::optional<qint64> bytes) {
                          return releaseFiles(transaction([phraseId, imageRef, bytes](PhraseStore& s) {
                            return s.syncPhraseMedia(phraseId, imageRef, bytes);
                          }));
                        })
                  | vorlenta::futures::unwrap();
            })
      | vorlenta::futures::unwrap();
}

QFuture<void> PhraseDao::togglePhrasePin(const QString& id, bool pinned) {
  return run([id, pinned](PhraseStore& s) { s.togglePhrasePin(id, pinned); });
}

QFuture<void> PhraseDao::trashPhrase(const QString& id) {
  return run([id](PhraseStore& s) { s.trashPhrase(id); });
}

QFuture<bool> PhraseDao::restorePhrase(const QString& id, bool clearShortcut) {
  return transaction([id, clearShortcut](PhraseStore& s) { return s.restorePhrase(id, clearShortcut); });
}

QFuture<void> PhraseDao::incrementUseCount(const QString& id) {
  return run([id](PhraseStore& s) { s.incrementUseCount(id); });
}

QFuture<void> PhraseDao::setPriority(const QString& id, int64_t priority) {
  return run([id, priority](PhraseStore& s) { s.setPriority(id, priority); });
}

QFuture<void> PhraseDao::movePhraseToGroup(const QString& id, const std::optional<QString>& groupId,
                                           const std::optional<QString>& categoryId) {
  return transaction([id, groupId, categoryId](PhraseStore& s) {
           // The lambda returns true only because Refusable needs a value to hold. The last step
           // drops it and is there for the throw of a refused move.
           return refusable(s, [&] {
             s.movePhraseToGroup(id, groupId, categoryId);
             return true;
           });
         })
      | vorlenta::futures::then([](const Refusable<bool>& r) { unlessRefused(r); });
}

QFuture<void> PhraseDao::reorderPhrases(const QStringList& ids) {
  return transaction([ids](PhraseStore& s) { s.reorderPhrases(ids); });
}

QFuture<void> PhraseDao::reorderRecentPhrases(const QStringList& ids) {
  return transaction([ids](PhraseStore& s) { s.reorderRecentPhrases(ids); });
}

QFuture<void> PhraseDao::permanentlyDeletePhrase(const QString& id) {
  // The rows go first and the store answers with the files to delete. Deleting files first could
  // leave a phrase without its picture if the transaction then failed.
  return releaseFiles(transaction([id](PhraseStore& s) { return s.permanentlyDeletePhrase(id); }));
}

QFuture<bool> PhraseDao::permanentlyDeleteTrashedPhrase(const QString& id) {
  std::shared_ptr<PhraseMedia> media = media_;
  return transaction([id](PhraseStore& s) { return s.permanentlyDeleteTrashedPhrase(id); })
      | vorlenta::futures::then(this, [media](const std::optional<QStringList>& files) {
        if (media && files && !files->isEmpty()) media->deleteImages(*files);
        // An empty list still counts as true: the phrase was deleted and had no files to remove.
        // Only a missing list means false.
        return files.has_value();
      });
}

QFuture<int> PhraseDao::purgeTrashedPhrases() {
  std::shared_ptr<PhraseMedia> media = media_;
  // Uses run and not transaction, since the body opens a transaction per phrase. The trash is
  // listed once at the start, so a phrase that is trashed later is not purged by this call.
  return run([](PhraseStore& s) {
           const std::vector<Phrase> trashed = s.trashedPhrases();
           QStringList files;
           // One phrase after the other, each in its own transaction.
           for (const Phrase& p : trashed)
             files += s.transactionally([&] { return s.permanentlyDeletePhrase(p.id); });
           // The count is that of phrases listed, not of files: three trashed phrases of which one
           // has a single picture give 3 and one file.
           return std::make_pair(int(trashed.size()), files);
         })
      | vorlenta::futures::then(this, [media](const std::pair<int, QStringList>& out) {
        if (media && !out.second.isEmpty()) media->deleteImages(out.second);
        return out.first;
      });
}

QFuture<void> PhraseDao::purgePhrasePending(const QString& id) {
  return releaseFiles(transaction([id](PhraseStore& s) { return s.purgePhrasePending(id); }));
}

// --- categories and groups ----------------------------------------------------------------

QFuture<PhraseCategory> PhraseDao::addPhraseCategory(const QString& name, const std::optional<QString>& icon) {
  return run([name, icon](PhraseStore& s) { return s.addPhraseCategory(name, icon); })
      | vorlenta::futures::then(this, [this](const PhraseCategory& c) {
        report(kUsagePhraseCategoryCreate);
        return c;
      });
}

QFuture<void> PhraseDao::updatePhraseCategory(const QString& id, const std::optional<QString>& name,
                                              const std::optional<QString>& icon, bool clearIcon) {
  // The lambda captures copies. The parameters are references that may be gone by the time the
  // work runs.
  return run([=](PhraseStore& s) { s.updatePhraseCategory(id, name, icon, clearIcon); });
}

QFuture<void> PhraseDao::reorderPhraseCategories(const QStringList& ids) {
  return transaction([ids](PhraseStore& s) { s.reorderPhraseCategories(ids); });
}

QFuture<void> PhraseDao::deletePhraseCategory(const QString& id) {
  // The built-in default category is never deleted. The call succeeds without touching the
  // database, so callers need no check of their own.
  if (id == QLatin1String(kSysDefaultCategory)) return QtFuture::makeReadyFuture();
  // Works in two stages. The first transaction removes the category's rows and answers with the
  // ids of phrases whose pictures need releasing; then each of those phrases is synced to no
  // picture in a transaction of its own. The files gathered on the way are deleted once the whole
  // run has succeeded.
  return releaseFiles(run([id](PhraseStore& s) {
    const QStringList withImage = s.transactionally([&] { return s.deletePhraseCategoryRows(id); });
    QStringList files;
    for (const QString& pid : withImage)
      files += s.transactionally([&] { return s.syncPhraseMedia(pid, std::nullopt, std::nullopt); });
    return files;
  }));
}

QFuture<PhraseCategory> PhraseDao::duplicatePhraseCategory(const QString& id) {
  using Source = PhraseStore::CategoryCopySource;
  // Reads the category with its phrases, starts all picture copies, and inserts the new rows only
  // when every copy has finished. Any failure or refusal after that point deletes the pictures
  // already copied, because no row refers to them.
  return run([id](PhraseStore& s) { return s.categoryCopySource(id); })
      | vorlenta::futures::then(this,
            [this](std::optional<Source> src) {
              if (!src) throw PhraseArgumentError(kMsgCategoryMissing);
              // Holds exactly one future per phrase, a ready empty one where there is nothing to
              // copy. Position i in this list therefore belongs to phrase i, which the loops below
              // rely on.
              QList<QFuture<std::optional<StoredImage>>> copies;
              for (const Phrase& p : src->phrases)
                copies << ((p.imageFile && media_) ? media_->copyImage(*p.imageFile)
                                                   : QtFuture::makeReadyFuture(std::optional<StoredImage>()));
              return vorlenta::futures::whenAll(copies.begin(), copies.end())
                  | vorlenta::futures::then(this,
                        [this, src = *src](const QList<QFuture<std::optional<StoredImage>>>& done) {
                          std::vector<std::optional<QString>> images;
                          std::vector<std::optional<int64_t>> sizes;
                          QStringList copied;  // the pictures stored for the copy
                          // A separate pass that collects every finished copy before the next loop
                          // can throw. With three phrases whose second copy fails, this pass notes
                          // pictures one and three; the next loop throws at the second, and both
                          // are deleted. In a single loop the third would be missed.
                          for (qsizetype i = 0; i < done.size(); ++i) {
                            if (done[i].resultCount() > 0) {
                              if (const std::optional<StoredImage> image = done[i].result()) copied << image->ref;
                            }
                          }
                          // Must be made after the loop above: it captures the list by value, and
                          // an earlier capture would hold an empty one. The copy also lets it be
                          // used in the later continuation.
                          auto dropCopied = [this, copied] {
                            if (media_ && !copied.isEmpty()) media_->deleteImages(copied);
                          };
                          try {
                            for (qsizetype i = 0; i < done.size(); ++i) {
                              const std::optional<StoredImage> image = done[i].result();  // rethrows a failure
                              // A phrase without a copied picture keeps the source's reference, if
                              // it has one, with an unknown size. Both vectors grow by one entry
                              // per phrase and so stay parallel to src.phrases.
                              images.push_back(image ? std::optional<QString>(image->ref)
                                                     : src.phrases[size_t(i)].imageFile);
                              sizes.push_back(image ? std::optional<int64_t>(image->size) : std::nullopt);
                            }
                          } catch (...) {
                            dropCopied();
                            throw;
                          }
                          return transaction([src, images, sizes](PhraseStore& s) {
                                   return s.insertCategoryCopy(src, images, sizes);
                                 })
                              | vorlenta::futures::then(this,
                                    [dropCopied](QFuture<std::optional<PhraseCategory>> written) {
                                      // Receives the future itself so that a failed insert can be
                                      // caught and cleaned up. An empty answer is handled apart,
                                      // as it is no exception yet and has to be turned into one.
                                      std::optional<PhraseCategory> copy;
                                      try {
                                        copy = written.result();
                                      } catch (...) {
                                        dropCopied();
                                        throw;
                                      }
                                      if (!copy) {
                                        // Deleted while its pictures were copied.
                                        dropCopied();
                                        throw PhraseArgumentError(kMsgCategoryMissing);
                                      }
                                      return *copy;
                                    });
                        })
                  | vorlenta::futures::unwrap();
            })
      | vorlenta::futures::unwrap();
}

QFuture<PhraseGroup> PhraseDao::addPhraseGroup(const QString& categoryId, const QString& name) {
  return transaction([categoryId, name](PhraseStore& s) {
           // The savepoint turns a refusal by the store into a value, and the continuation throws
           // it again before the report, so a refused group is not counted.
           return refusable(s, [&] { return s.addPhraseGroup(categoryId, name); });
         })
      | vorlenta::futures::then(this, [this](const Refusable<PhraseGroup>& answer) {
        const PhraseGroup g = unlessRefused(answer);
        report(kUsagePhraseGroupCreate);
        return g;
      });
}

QFuture<void> PhraseDao::updatePhraseGroup(const QString& id, const std::optional<QString>& name,
                                           const std::optional<QString>& icon, bool clearIcon) {
  return run([=](PhraseStore& s) { s.updatePhraseGroup(id, name, icon, clearIcon); });
}

QFuture<void> PhraseDao::reorderPhraseGroups(const QStringList& ids) {
  return transaction([ids](PhraseStore& s) { s.reorderPhraseGroups(ids); });
}

QFuture<void> PhraseDao::deletePhraseGroup(const QString& id, bool deletePhrases,
                                           const std::optional<QString>& moveToGroupId) {
  // Follows the same two stages as deletePhraseCategory: group rows first, then one media sync for
  // each phrase the store names as removed. If it names none, the loop adds no files and nothing
  // is deleted from the media service.
  return releaseFiles(run([=](PhraseStore& s) {
    const QStringList removed =
        s.transactionally([&] { return s.deletePhraseGroupRows(id, deletePhrases, moveToGroupId); });
    QStringList files;
    for (const QString& pid : removed)
      files += s.transactionally([&] { return s.syncPhraseMedia(pid, std::nullopt, std::nullopt); });
    return files;
  }));
}

}  // namespace app::phrase
