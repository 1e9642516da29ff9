// HomeDao over an in-memory database and the seeding of the default board.

#include "app/core/database/open_database.h"
#include "app/core/foundation/shared_preferences.h"
#include "app/modules/home/data/home_dao.h"
#include "app/modules/home/logic/home_seed.h"
#include "common/clock.h"
#include "support/qt_test_util.h"

#include <gtest/gtest.h>

namespace {

using namespace app::home;
using app::db::HomeCard;
using testutil::await;

// Each test gets its own in-memory database, with HomeDao over it and one manual clock under both,
// so write times can be checked to the second. The helpers wait for each answer, so a test reads
// as a plain sequence of steps.
class HomeStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clock.setMs(1'700'000'000'000);
    app::db::OpenOptions o;
    o.clock = &clock;
    db = app::db::openInMemoryDatabase(o);
    dao = std::make_unique<HomeDao>(db, &clock);
    prefs = app::SharedPreferences::load(QString());
  }
  void TearDown() override {
    // The DAO goes first, then the queued events run while the fixture still holds the database,
    // so late answers are dealt with before it is given up.
    dao.reset();
    testutil::drainEvents();
    db.reset();
  }
  NewHomeCard newCard(const char* title = "c") {
    NewHomeCard c;
    c.source = QStringLiteral("doc");
    c.title = QString::fromUtf8(title);
    c.w = 300;
    c.h = 350;
    return c;
  }
  std::vector<HomeCard> cards() { return await(dao->getCards()); }
  std::vector<app::db::HomeCardItem> items(const QString& id) { return await(dao->getItems(id)); }
  // Sets deleted_at by hand and leaves the row in the table, unlike deleteCard(). getCards() and
  // cardCount() then pass over it, while nextZOrder() still sees it.
  void markDeleted(const QString& id) {
    db->runSync([id](app::db::Executor& x) {
      x.execute(QStringLiteral("UPDATE home_cards SET deleted_at = 1 WHERE id = ?"), {id});
    });
  }

  // Declared before the database and the DAO, which are given its address: members are destroyed
  // in reverse order, so the clock outlives both.
  vorlenta::ManualClock clock;
  std::shared_ptr<app::db::AppDatabase> db;
  std::unique_ptr<HomeDao> dao;
  std::unique_ptr<app::SharedPreferences> prefs;
};

TEST_F(HomeStoreTest, ZOrderAndCountIgnoreNothingButCountOnlyLiveCards) {
  EXPECT_EQ(await(dao->nextZOrder()), 1);
  EXPECT_EQ(await(dao->cardCount()), 0);
  const QString a = await(dao->insertCard(newCard("a")));
  const QString b = await(dao->insertCard(newCard("b")));
  auto rows = cards();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].zOrder, 1);
  EXPECT_EQ(rows[1].zOrder, 2);
  // newCard() names no icon size, so this is the default.
  EXPECT_EQ(rows[0].iconSize, QStringLiteral("medium"));
  markDeleted(b);
  EXPECT_EQ(await(dao->cardCount()), 1);
  EXPECT_EQ(await(dao->nextZOrder()), 3) << "deleted rows still count for the stacking order";
  // Card a holds 1 and the deleted b still holds 2, so a is lifted to 3, the value nextZOrder()
  // has just answered.
  await(dao->bringToFront(a));
  EXPECT_EQ(cards().front().zOrder, 3);
}

// A change has two layers: a field left alone keeps its column, while a field set to an empty
// optional clears it. The first update therefore keeps the target, and the second removes it but
// keeps the category.
TEST_F(HomeStoreTest, UpdateCardWritesOnlyWhatIsNamed) {
  NewHomeCard c = newCard();
  c.target = QStringLiteral("/tmp/x");
  c.categoryId = QStringLiteral("cat");
  const QString id = await(dao->insertCard(c));
  HomeCardChanges keep;
  keep.sortBy = QStringLiteral("title");
  await(dao->updateCard(id, keep));
  HomeCard row = cards().front();
  EXPECT_EQ(row.target, QStringLiteral("/tmp/x"));
  EXPECT_EQ(row.title, QStringLiteral("c"));
  EXPECT_EQ(row.sortBy, QStringLiteral("title"));
  HomeCardChanges clear;
  clear.target = std::optional<QString>();
  clear.groupId = QStringLiteral("g");
  // The write time comes from the manual clock: 5000 ms after the start at 1'700'000'000 s gives
  // the 1'700'000'005 expected below.
  clock.advanceMs(5000);
  await(dao->updateCard(id, clear));
  row = cards().front();
  EXPECT_FALSE(row.target.has_value());
  EXPECT_EQ(row.categoryId, QStringLiteral("cat"));
  EXPECT_EQ(row.groupId, QStringLiteral("g"));
  EXPECT_EQ(row.updatedAt.toSecsSinceEpoch(), 1'700'000'005);
  await(dao->updateGeometry(id, 10, 20, 310, 360));
  row = cards().front();
  EXPECT_EQ(QRectF(row.x, row.y, row.w, row.h), QRectF(10, 20, 310, 360));
}

TEST_F(HomeStoreTest, ItemPositionsUpsertPruneAndGoWithTheirCard) {
  const QString id = await(dao->insertCard(newCard()));
  // Saving an empty set of positions is allowed and adds no rows.
  await(dao->saveItemPositions(id, {}));
  EXPECT_TRUE(items(id).empty());
  await(dao->saveItemPositions(id, {{QStringLiteral("/a"), QPointF(0, 0)}, {QStringLiteral("/b"), QPointF(100, 0)}}));
  // saveItemPositions() is given no sort order, so 7 is planted here: a save that replaced the row
  // instead of updating its position would lose it.
  db->runSync([](app::db::Executor& x) { x.execute(QStringLiteral("UPDATE home_card_items SET sort_order = 7")); });
  clock.advanceMs(60'000);
  // Only /a is named, and /b must stay: a save is no full replacement. The prune further down,
  // which removes exactly one row, shows that /b was still there.
  await(dao->saveItemPositions(id, {{QStringLiteral("/a"), QPointF(200, 118)}}));
  for (const auto& it : items(id)) {
    EXPECT_EQ(it.sortOrder, 7) << "an upsert keeps the sort order";
    if (it.itemKey == QLatin1String("/a")) {
      EXPECT_EQ(QPointF(it.x, it.y), QPointF(200, 118));
      EXPECT_EQ(it.updatedAt.toSecsSinceEpoch(), 1'700'000'060);
    }
  }
  // The list names the keys to keep, and the answer is the number of rows removed: 0 while both
  // are listed, 1 once /b is left out.
  EXPECT_EQ(await(dao->pruneItems(id, {QStringLiteral("/a"), QStringLiteral("/b")})), 0);
  EXPECT_EQ(await(dao->pruneItems(id, {QStringLiteral("/a")})), 1);
  EXPECT_EQ(items(id).size(), 1u);
  await(dao->deleteCard(id));
  EXPECT_TRUE(cards().empty());
  EXPECT_TRUE(items(id).empty());
}

TEST_F(HomeStoreTest, SeedingWritesSevenCardsOnceAndOnlyOnAnEmptyBoard) {
  const HomeSeedPaths paths{QStringLiteral("/home/u"), QStringLiteral("/usr/share/applications")};
  // A board whose only rows are deleted counts as empty; the seeds stack above them.
  const QString old = await(dao->insertCard(newCard("old")));
  markDeleted(old);
  await(HomeSeed::ensureSeeded(*dao, prefs.get(), 1200, 600, paths));
  auto rows = cards();
  ASSERT_EQ(rows.size(), 7u);
  EXPECT_EQ(rows[0].title, QStringLiteral("闹钟日程"));
  // The deleted card holds 1, so the first seed starts at 2.
  EXPECT_EQ(rows[0].zOrder, 2);
  EXPECT_EQ(rows[0].sortBy, QStringLiteral("updatedAt"));
  EXPECT_EQ(rows[3].source, QStringLiteral("tools"));
  // The title is the last part of the home path given above, /home/u.
  EXPECT_EQ(rows[5].title, QStringLiteral("u"));
  EXPECT_EQ(rows[5].sortBy, QStringLiteral("name"));
  EXPECT_FALSE(rows[5].sortDesc);
  EXPECT_EQ(prefs->getBool(QString::fromLatin1(kHomeSeededKey)), true);
  await(HomeSeed::ensureSeeded(*dao, prefs.get(), 1200, 600, paths));
  EXPECT_EQ(cards().size(), 7u) << "cards exist: nothing more is seeded";
}

// Starts from a board with a live card, which ensureSeeded() would leave as it is. The positions
// are asked for by the old card's id, since the card itself can no longer be listed.
TEST_F(HomeStoreTest, RestoreDefaultRemovesEveryCardAndPosition) {
  const QString mine = await(dao->insertCard(newCard("mine")));
  await(dao->saveItemPositions(mine, {{QStringLiteral("/a"), QPointF(1, 2)}}));
  await(HomeSeed::restoreDefault(*dao, prefs.get(), 1000, 560));
  const auto rows = cards();
  ASSERT_EQ(rows.size(), 7u);
  for (const auto& r : rows) EXPECT_NE(r.title, QStringLiteral("mine"));
  EXPECT_TRUE(items(mine).empty());
  EXPECT_EQ(rows[0].w, 240);  // (1000 - 30) / 4 floored to the grid
}

}  // namespace
