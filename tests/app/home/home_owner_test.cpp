// The home page owner over a real database manager, joined to the other pages by the
// start-up's links: the cards' lists follow the reminders, documents and phrases data;
// opening a task or a document switches the page and leaves the pending selection;
// copying a phrase marks it and counts its use.

#include "app/core/database/open_database.h"
#include "app/core/database_manager/database_manager.h"
#include "app/core/gate/pending_nav_selection.h"
#include "app/main/home_module_data.h"
#include "app/modules/alarm/providers/alarm_dao_provider.h"
#include "app/modules/docs/data/document_dao.h"
#include "app/modules/home/board/home_page_owner.h"
#include "app/modules/home/state/home_state.h"
#include "app/modules/phrase/data/phrase_dao.h"
#include "app/modules/phrase/data/phrase_dao_provider.h"
#include "app/modules/phrase/logic/copied_phrase_notifier.h"
#include "app/widgets/frame/home_nav_index.h"
#include "support/qt_test_util.h"

#include <QApplication>
#include <QClipboard>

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

}  // namespace
