// The home page owner over a real database manager, joined to the other pages by the
// start-up's links: the cards' lists follow the reminders, documents and phrases data;
// opening a task or a document switches the page and leaves the pending selection;
// copying a phrase marks it and counts its use; the shown board follows a database
// switch (login, logout) at once.

#include "app/core/database/open_database.h"
#include "app/core/database_manager/database_manager.h"
#include "app/core/foundation/app_paths.h"
#include "app/core/foundation/shared_preferences.h"
#include "app/core/gate/pending_nav_selection.h"
#include "app/main/home_module_data.h"
#include "app/modules/alarm/providers/alarm_dao_provider.h"
#include "app/modules/docs/data/document_dao.h"
#include "app/modules/home/board/home_board.h"
#include "app/modules/home/board/home_canvas.h"
#include "app/modules/home/board/home_page_owner.h"
#include "app/modules/home/data/home_dao.h"
#include "app/modules/home/state/home_state.h"
#include "app/widgets/free_card/free_card.h"
#include "app/modules/phrase/data/phrase_dao.h"
#include "app/modules/phrase/data/phrase_dao_provider.h"
#include "app/modules/phrase/logic/copied_phrase_notifier.h"
#include "app/widgets/frame/home_nav_index.h"
#include "support/qt_test_util.h"
#include "home_test_store.h"

#include <QApplication>
#include <QClipboard>
#include <QPointer>

#include <gtest/gtest.h>

namespace {

using namespace app::home;
using testutil::await;
using testutil::waitUntil;

TEST(HomePageOwner, ListsFollowTheModulesAndClicksReachThem) {
  auto db = app::db::openInMemoryDatabase();
  app::DatabaseManager manager(db);
  app::alarm::AlarmDaoProvider alarms(manager, {});
  app::phrase::PhraseDaoProvider phrases(manager, {});
  app::phrase::CopiedPhraseNotifier copied;
  app::frame::HomeNavIndex nav;
  app::gate::PendingNavSelection pending;
  QString selectedTaskCategory;
  {
    HomePageDeps deps;
    deps.databases = &manager;
    deps.links = app::homeModuleLinks({&alarms, &manager, nullptr, &phrases, &copied});
    deps.navIndex = [&] { return &nav; };
    deps.pending = [&] { return &pending; };
    deps.selectTaskCategory = [&](const QString& id) { selectedTaskCategory = id; };
    HomePageOwner owner(std::move(deps));
    HomeState& state = owner.state();

    db->runSync([](app::db::Executor& x) {
      app::db::TasksCompanion t;
      t.id = QStringLiteral("t1");
      t.title = QStringLiteral("交周报");
      t.categoryId = QStringLiteral("sys_default");
      t.createdAt = int64_t(1);
      t.updatedAt = int64_t(1);
      x.insert(app::db::TasksCompanion::insert(t));
    });
    app::docs::DocumentDao docs(db);
    const auto doc = await(docs.addDocument({QStringLiteral("doc_sys_default"), std::nullopt, QStringLiteral("纪要")}));
    auto phraseDao = phrases.dao();
    app::phrase::NewPhrase np;
    np.content = QStringLiteral("收到");
    const auto phrase = await(phraseDao->addPhrase(np, false));

    ASSERT_TRUE(waitUntil([&] {
      const auto& l = state.lists();
      return l.tasks.size() == 1 && l.documents.size() == 1 && l.phrases.size() == 1 && !l.taskCategories.empty() &&
             !l.phraseCategories.empty();
    }));

    owner.actions().openTask(QStringLiteral("t1"));
    EXPECT_EQ(nav.value(), 1);
    EXPECT_EQ(pending.taskId(), QStringLiteral("t1"));
    EXPECT_EQ(selectedTaskCategory, QStringLiteral("sys_default"));
    owner.actions().openDoc(QStringLiteral("gone"));  // no longer listed: page and pending id only
    EXPECT_EQ(nav.value(), 2);
    EXPECT_EQ(pending.docId(), QStringLiteral("gone"));

    owner.actions().copyPhrase(phrase.id);
    EXPECT_EQ(owner.actions().copiedPhraseId(), phrase.id);
    ASSERT_TRUE(waitUntil([&] { return await(phraseDao->getPhrase(phrase.id))->useCount == 1; }));
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("收到"));
    owner.actions().copyPhrase(QStringLiteral("deleted"));
    EXPECT_EQ(owner.actions().copiedPhraseId(), phrase.id) << "a phrase that is gone is neither marked nor copied";

    owner.actions().markTaskDone(QStringLiteral("t1"));
    ASSERT_TRUE(waitUntil([&] { return state.lists().tasks.empty() || state.lists().tasks.front().status == 1; }));
    (void)doc;
  }
  testutil::drainEvents(10);
}

// The cards' tick completes a task only while it is still active: one completed, binned
// or deleted elsewhere after the card showed it stays as the other device left it.
TEST(HomePageOwner, TheTickCompletesOnlyATaskStillActive) {
  auto db = app::db::openInMemoryDatabase();
  app::DatabaseManager manager(db);
  app::alarm::AlarmDaoProvider alarms(manager, {});
  app::phrase::PhraseDaoProvider phrases(manager, {});
  app::phrase::CopiedPhraseNotifier copied;
  const app::home::HomeModuleLinks links = app::homeModuleLinks({&alarms, &manager, nullptr, &phrases, &copied});
  struct Case {
    const char* name;
    const char* meanwhile;  // the row as another device left it, or none
    int64_t status;         // the status afterwards
  };
  const Case cases[] = {
      {"still active", nullptr, 1},
      {"completed elsewhere", "status = 1, completed_at = 5", 1},
      {"binned elsewhere", "status = 2, prev_status = 0", 2},
      {"deleted elsewhere", "deleted_at = 5", 0},
  };
  auto insert = [&](const QString& id) {
    db->runSync([id](app::db::Executor& x) {
      app::db::TasksCompanion t;
      t.id = id;
      t.title = id;
      t.categoryId = QStringLiteral("sys_default");
      t.createdAt = int64_t(1);
      t.updatedAt = int64_t(1);
      x.insert(app::db::TasksCompanion::insert(t));
    });
  };
  auto row = [&](const QString& id) { return *await(alarms.dao()->getTask(id)); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString id = QString::fromUtf8(c.name);
    insert(id);
    if (c.meanwhile) {
      db->runSync([&](app::db::Executor& x) {
        x.execute(QStringLiteral("UPDATE tasks SET %1, sync_state = 0 WHERE id = ?").arg(QLatin1String(c.meanwhile)), {id});
      });
    }
    const auto before = row(id);
    // A control task ticked after it: the writes run in turn, so once it is completed
    // the first tick has been written or refused.
    const QString control = id + QStringLiteral("-control");
    insert(control);
    links.markTaskDone(id);
    links.markTaskDone(control);
    ASSERT_TRUE(waitUntil([&] { return row(control).status == 1; }));
    const auto after = row(id);
    EXPECT_EQ(after.status, c.status);
    if (c.meanwhile) EXPECT_EQ(after, before) << "the row stays as the other device left it";
    else EXPECT_EQ(after.syncState, 1);
  }
}

// The board shown when the account's database opens: it shows that database's cards
// without a page switch (seeding an empty one as a new board would), and after a
// logout the board of the guest's fresh database.
TEST(HomePageOwner, ShownBoardFollowsADatabaseSwitch) {
  auto guest = app::db::openInMemoryDatabase();
  auto filled = app::db::openInMemoryDatabase();  // an account that has its own board
  {
    app::home::HomeDao dao(filled);
    for (const auto& [source, title] : {std::pair{"schedule", "我的日程"}, std::pair{"doc", "我的文档"}}) {
      NewHomeCard c;
      c.source = QString::fromLatin1(source);
      c.title = QString::fromUtf8(title);
      c.w = 300;
      c.h = 350;
      await(dao.insertCard(c));
    }
  }
  auto fresh = app::db::openInMemoryDatabase();  // an account whose board was never seeded
  std::map<QString, std::shared_ptr<app::db::AppDatabase>> accounts{{QStringLiteral("filled"), filled},
                                                                     {QStringLiteral("fresh"), fresh}};
  QString opening;
  app::DatabaseManager manager(guest, [&](const std::optional<QString>&) { return accounts.at(opening); });
  // The board seeds the fresh databases; the last seed may end after the test.
  app::SharedPreferences* prefs = testhome::keepForTheProgram(app::SharedPreferences::load(QString()));
  {
    HomePageDeps deps;
    deps.databases = &manager;
    deps.preferences = prefs;
    HomePageOwner owner(std::move(deps));
    std::unique_ptr<QWidget> page(owner.createPage());
    auto* canvas = static_cast<HomeBoard*>(page.get())->canvas();
    page->resize(1366, 768);
    page->show();
    auto titles = [&] {
      QStringList out;
      for (const QString& id : canvas->cardOrder()) out << canvas->cardWidget(id)->accessibleName();
      return out;
    };
    ASSERT_TRUE(waitUntil([&] { return canvas->cardOrder().size() == 7; })) << "the guest's board is seeded";

    const struct {
      const char* account;  // none: logout
      QStringList cards;    // empty: the seeded board of seven cards
    } switches[] = {
        {"filled", {QStringLiteral("我的日程"), QStringLiteral("我的文档")}},
        {"fresh", {}},
        {nullptr, {}},
    };
    for (const auto& sw : switches) {
      SCOPED_TRACE(sw.account ? sw.account : "logout");
      if (sw.account) {
        opening = QString::fromLatin1(sw.account);
        manager.switchAccount(opening);
      } else {
        manager.closeForLogout();
      }
      if (sw.cards.isEmpty()) {
        ASSERT_TRUE(waitUntil([&] { return canvas->cardOrder().size() == 7; })) << titles().join(u',').toStdString();
        EXPECT_FALSE(canvas->emptyHintShown());
      } else {
        ASSERT_TRUE(waitUntil([&] { return titles() == sw.cards; })) << titles().join(u',').toStdString();
        testutil::drainEvents(20);
        EXPECT_EQ(titles(), sw.cards) << "a board with cards is not seeded over";
      }
    }
  }
  app::AppPaths::setAccountScope(std::nullopt);
  testutil::drainEvents(10);
}

}  // namespace
