/*
 * A fixture gives each test a fresh database and hands one clock, one image fake and one usage
 * fake to the DAO, so a test steers the DAO and sees its effects through the pointers it holds
 * itself. Phrases are added through the DAO, whose futures `await` turns into plain values or
 * exceptions. Reads for checks, and changes that stand in for another device, go straight to the
 * database and pass the DAO by. The helpers need SetUp to have run, and what a test builds on the
 * DAO should go before TearDown does.
 */
#pragma once
// Shared pieces of the phrase tests: waiting for futures, an in-memory database with
// a PhraseDao on a manual clock, and a fake image store.

#include "app/core/media/media_holds.h"
#include "app/core/database/open_database.h"
#include "app/modules/phrase/data/phrase_dao.h"
#include "common/clock.h"
#include "support/qt_test_util.h"

#include <QHash>
#include <QPromise>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace phrase_test {

template <class T>
T await(QFuture<T> f, int timeoutMs = 120000) {
  // Throws instead of using a gtest ASSERT, which can't be used in a function that returns a
  // value.
  if (!testutil::waitUntil([&] { return f.isFinished(); }, timeoutMs)) throw std::runtime_error("future did not finish");
  if constexpr (std::is_void_v<T>) {
    // The future is already finished here, so this doesn't block; it is called because it rethrows
    // an exception stored in the future, as result() does below.
    f.waitForFinished();
  } else {
    return f.result();
  }
}

// Images "exist" when listed in `images` (ref → size); a copy gets "copy<n>". `onCopy`
// runs before each copy (a pull landing while the pictures are copied).
class FakeMedia : public app::phrase::PhraseMedia {
 public:
  QFuture<std::optional<qint64>> imageSize(const QString& ref) override {
    return QtFuture::makeReadyFuture(images.contains(ref) ? std::optional<qint64>(images.value(ref)) : std::nullopt);
  }
  QFuture<std::optional<app::phrase::StoredImage>> copyImage(const QString& ref) override {
    // Runs before the lookup, so a hook that removes `ref` makes this copy come back empty.
    if (onCopy) onCopy();
    if (!images.contains(ref)) return QtFuture::makeReadyFuture(std::optional<app::phrase::StoredImage>());
    // The counter is shared with saveImage: a copy followed by a save gives "copy1" and "saved2".
    const QString copy = QStringLiteral("copy%1").arg(++counter);
    images.insert(copy, images.value(ref));
    return QtFuture::makeReadyFuture(std::optional<app::phrase::StoredImage>({copy, images.value(ref)}));
  }
  // Each ref is recorded, even one that was not held, so `deleted` shows what was asked for.
  // Entries in savedBytes stay behind, but readAsDataUri looks in `images` first and doesn't reach
  // them.
  void deleteImages(const QStringList& refs) override {
    for (const QString& r : refs) {
      deleted << r;
      images.remove(r);
    }
  }
  QFuture<std::optional<QString>> readAsDataUri(const QString& ref) override {
    // Comes before the existence check, so while a promise is held even an unknown ref waits on
    // it.
    if (heldRead) return heldRead->future();
    if (!images.contains(ref)) return QtFuture::makeReadyFuture(std::optional<QString>());
    if (savedBytes.contains(ref)) {
      return QtFuture::makeReadyFuture(std::optional<QString>(
          QStringLiteral("data:image/png;base64,") + QString::fromLatin1(savedBytes.value(ref).toBase64())));
    }
    // An image without saved bytes carries its own ref as the data, so "img" reads as
    // "data:image/png;base64,img" and a test can tell which image was used.
    return QtFuture::makeReadyFuture(std::optional<QString>(QStringLiteral("data:image/png;base64,") + ref));
  }
  // A saved picture gets "saved<n>"; with failSave set, saving fails.
  QFuture<QString> saveImage(const QByteArray& bytes, const QString&) override {
    // The failure travels in the future, not as a throw from the call, and comes before the
    // counter or the maps change.
    if (failSave) return QtFuture::makeExceptionalFuture<QString>(std::make_exception_ptr(std::runtime_error("save")));
    const QString ref = QStringLiteral("saved%1").arg(++counter);
    images.insert(ref, bytes.size());
    savedBytes.insert(ref, bytes);
    return QtFuture::makeReadyFuture(ref);
  }
  std::shared_ptr<app::media::MediaHolds> holds() const override { return mediaHolds; }
  std::function<void()> onCopy;
  std::shared_ptr<app::media::MediaHolds> mediaHolds = app::media::MediaHolds::create();
  QHash<QString, qint64> images;
  QHash<QString, QByteArray> savedBytes;
  bool failSave = false;
  // When set, reading an image waits until the test fulfils it.
  std::shared_ptr<QPromise<std::optional<QString>>> heldRead;
  QStringList deleted;
  int counter = 0;
};

class FakeUsage : public app::account::UsageEventSink {
 public:
  void report(const QString& e) override { events << e; }
  QStringList events;
};

class PhraseDbFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // The cast comes before the multiplication because 1.7e12 milliseconds don't fit in a 32-bit
    // int.
    clock.setMs(int64_t(1'700'000'000) * 1000);
    app::db::OpenOptions options;
    options.clock = &clock;
    db = app::db::openInMemoryDatabase(options);
    media = std::make_shared<FakeMedia>();
    usage = std::make_shared<FakeUsage>();
    dao = std::make_shared<app::phrase::PhraseDao>(db, app::phrase::PhraseDaoServices{&clock, usage, media});
  }
  void TearDown() override {
    dao.reset();
    // Events still queued when the DAO goes are handled while the database is open; closing it
    // first would leave them without one.
    testutil::drainEvents();
    db.reset();
  }
  int64_t now() const { return clock.nowSeconds(); }

  template <class F>
  auto sync(F fn) {
    // The time is read before the job is made, so the job carries a number and doesn't reach into
    // the fixture.
    const int64_t n = now();
    return db->runSync([fn = std::move(fn), n](app::db::Executor& x) mutable {
      app::phrase::PhraseStore s(x, n);
      return fn(s);
    });
  }
  // Finds phrases in the trash too: the hub tests read a trashed phrase's use count this way.
  app::db::Phrase phrase(const QString& id) {
    auto p = sync([id](app::phrase::PhraseStore& s) { return s.getPhrase(id); });
    if (!p) throw std::runtime_error("no phrase " + id.toStdString());
    return *p;
  }
  app::db::Phrase add(const QString& content, std::optional<QString> shortcut = std::nullopt,
                      std::optional<QString> group = std::nullopt, std::optional<QString> category = std::nullopt,
                      std::optional<QString> image = std::nullopt) {
    app::phrase::NewPhrase p;
    p.content = content;
    p.shortcut = shortcut;
    p.groupId = group;
    p.categoryId = category;
    p.imageFile = image;
    return await(dao->addPhrase(p));
  }
  // A pull from another device, written as the sync apply writes a row: the columns
  // (`assignments` with `params`), deleted_at among them when the record is a
  // deletion, and sync_state 0.
  void pull(const QString& table, const QString& id, const QString& assignments, app::db::SqlParams params = {}) {
    // The id goes last because its placeholder follows those in `assignments`. pullDeleted, for
    // example, binds now, now, id.
    params.push_back(id);
    db->runSync([&](app::db::Executor& x) {
      x.execute(QStringLiteral("UPDATE %1 SET %2, sync_state = 0 WHERE id = ?").arg(table, assignments), params);
    });
  }
  // A group or category deleted on another device.
  void pullDeleted(const QString& table, const QString& id) {
    pull(table, id, QStringLiteral("deleted_at = ?, updated_at = ?"), {now(), now()});
  }
  int64_t count(const QString& sql, const app::db::SqlParams& params = {}) {
    // A query without a value gives -1, which can't pass for a count of 0.
    return db->runSync([=](app::db::Executor& x) { return x.selectValue<int64_t>(sql, params).value_or(-1); });
  }
  std::vector<app::db::MediaRef> mediaRefs() {
    return db->runSync([](app::db::Executor& x) { return x.selectRows<app::db::MediaRefsTable>(); });
  }
  QStringList pendingDeletes() {
    QStringList out;
    for (const auto& d : db->runSync([](app::db::Executor& x) { return x.selectRows<app::db::PendingDeletesTable>(); }))
      out << d.serverRef;
    return out;
  }

  // Declared before `db` and `dao`, which are given its address, so it is destroyed after them.
  vorlenta::ManualClock clock;
  std::shared_ptr<app::db::AppDatabase> db;
  std::shared_ptr<FakeMedia> media;
  std::shared_ptr<FakeUsage> usage;
  std::shared_ptr<app::phrase::PhraseDao> dao;
};

}  // namespace phrase_test
