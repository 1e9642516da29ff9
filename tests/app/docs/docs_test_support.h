#pragma once
// Shared pieces of the document tests: an in-memory database with a DocumentDao on a
// manual clock, fake media and usage events, and small row builders.

#include "app/core/database/open_database.h"
#include "app/core/foundation/pending_saves.h"
#include "app/modules/docs/data/document_dao.h"
#include "app/modules/docs/state/doc_page_state.h"
#include "common/clock.h"
#include "support/qt_test_util.h"

#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <tuple>
#include <vector>

#include <ostream>
#include "support/qt_print.h"

// gtest prints texts in failure messages through this.

namespace docs_test {

using testutil::await;

class FakeUsage : public app::account::UsageEventSink {
 public:
  void report(const QString& eventType) override { events << eventType; }
  QStringList events;
};

// Pictures "exist" when listed in `images`; a copy gets "copy-<n>-of-<ref>".
class FakeMedia : public app::docs::DocMediaOps {
 public:
  QFuture<std::optional<QString>> copyImage(const QString& ref) override {
    if (beforeCopy) beforeCopy();
    if (!images.contains(ref)) return QtFuture::makeReadyFuture(std::optional<QString>());
    const QString copy = QStringLiteral("copy-%1-of-%2").arg(++counter).arg(ref);
    images.insert(copy);
    return QtFuture::makeReadyFuture(std::optional<QString>(copy));
  }
  void queueDelete(const app::docs::DocMediaFiles& files) override {
    deleted.insert(deleted.end(), files.begin(), files.end());
  }
  QFuture<void> registerCopyMedia(const QString& docId, const QStringList& refs) override {
    registered.push_back({docId, refs});
    return QtFuture::makeReadyFuture();
  }
  QSet<QString> images;
  std::function<void()> beforeCopy;  // runs at each copy: between a copy's read and its write
  app::docs::DocMediaFiles deleted;
  std::vector<std::pair<QString, QStringList>> registered;
  int counter = 0;
};

inline QString body(std::initializer_list<const char*> ops) {
  QStringList parts;
  for (const char* op : ops) parts << QString::fromUtf8(op);
  return QLatin1Char('[') + parts.join(QLatin1Char(',')) + QLatin1Char(']');
}

class DocDaoFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    clock.setLocal(QDateTime(QDate(2025, 3, 10), QTime(7, 0)));
    app::db::OpenOptions options;
    options.clock = &clock;
    db = app::db::openInMemoryDatabase(options);
    usage = std::make_shared<FakeUsage>();
    media = std::make_shared<FakeMedia>();
    dao = std::make_shared<app::docs::DocumentDao>(db, app::docs::DocumentDaoServices{&clock, usage, media});
  }
  void TearDown() override {
    // An editor closed by the test may still have saves queued or under way against this
    // database and clock: they end first, as the program's quit lets them end before it
    // closes the database.
    EXPECT_TRUE(testutil::waitUntil([] { return app::PendingSaves::runningWrites() == 0; }))
        << "saves still running at the end of the test";
    dao.reset();
    testutil::drainEvents();
    db.reset();
  }

  template <class F>
  auto sync(F fn) {
    const vorlenta::Clock* c = &clock;
    return db->runSync([fn = std::move(fn), c](app::db::Executor& x) mutable {
      app::docs::DocStore store(x, *c);
      return fn(store);
    });
  }

  app::db::DocGroup group(const QString& cat, const char* name, std::optional<QString> parent = std::nullopt) {
    return await(dao->addDocGroup(cat, QString::fromUtf8(name), parent));
  }
  app::db::Document doc(const QString& cat, std::optional<QString> group, const char* title) {
    return await(dao->addDocument({cat, group, QString::fromUtf8(title)}));
  }
  // Whether the page state holds the rows the database holds now: its streams deliver a
  // write's rows some event-loop turns after it.
  bool holdsStoredRows(const app::docs::DocPageState& st) {
    const auto [cats, groups, live, trashed] = sync([](app::docs::DocStore& s) {
      return std::make_tuple(s.categories(), s.liveGroups(), s.liveDocuments(), s.trashedDocuments());
    });
    return cats == st.categories() && groups == st.groups() && live == st.documents() &&
           trashed == st.trashedDocuments();
  }
  app::db::DocGroup groupRow(const QString& id) { return *sync([id](app::docs::DocStore& s) { return s.getGroup(id); }); }
  app::db::Document docRow(const QString& id) {
    return *sync([id](app::docs::DocStore& s) { return s.getDocument(id); });
  }
  // Names of the live groups of a level, by sort, as "name:sort".
  QStringList level(const QString& cat, std::optional<QString> parent = std::nullopt) {
    auto rows = sync([](app::docs::DocStore& s) { return s.liveGroups(); });
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.sort < b.sort; });
    QStringList out;
    for (const auto& g : rows)
      if (g.categoryId == cat && g.parentId == parent) out << QStringLiteral("%1:%2").arg(g.name).arg(g.sort);
    return out;
  }

  const QString def = QStringLiteral("doc_sys_default");
  vorlenta::ManualClock clock;
  std::shared_ptr<app::db::AppDatabase> db;
  std::shared_ptr<FakeUsage> usage;
  std::shared_ptr<FakeMedia> media;
  std::shared_ptr<app::docs::DocumentDao> dao;
};

}  // namespace docs_test
