// PhraseDao over an in-memory database: placement, counters, moves, trash, lookups,
// reorders, copies, deletions, the purge of the trash and the media records, with
// images shared by two phrases.
#include "phrase_test_support.h"

#include "app/modules/phrase/logic/phrase_ids.h"
#include "common/futures.h"

namespace {

using namespace phrase_test;
using app::db::Phrase;
using app::phrase::PhraseChanges;
using app::phrase::PhraseStore;

// Where a new phrase lands without a group or category, and the fallback when a group's own
// category is gone too. deletePhraseCategory leaves it in place.
const QString kDefault = QStringLiteral("phrase_sys_default");

class PhraseDaoTest : public PhraseDbFixture {};

// A new phrase stores its group or its category, not both: with a group the category column stays
// empty, because the group already belongs to one.
TEST_F(PhraseDaoTest, AddPlacesThePhraseByItsGroupOrCategory) {
  const auto cat = await(dao->addPhraseCategory(QStringLiteral("工作"), std::nullopt));
  const auto group = await(dao->addPhraseGroup(cat.id, QStringLiteral("客户")));
  struct Case {
    const char* name;
    std::optional<QString> group, category;
    std::optional<QString> wantCategory;
  } cases[] = {
      {"group wins over category", group.id, cat.id, std::nullopt},
      {"no group, no category", std::nullopt, std::nullopt, kDefault},
      {"no group, category", std::nullopt, cat.id, cat.id},
  };
  // Sorts must rise from case to case although the phrases land in different places, so numbering
  // does not restart per group or category. Starting at 0 also requires the first sort to be
  // positive.
  int64_t lastSort = 0;
  for (const Case& c : cases) {
    const Phrase p = add(QStringLiteral("x"), std::nullopt, c.group, c.category);
    EXPECT_EQ(p.categoryId, c.wantCategory) << c.name;
    EXPECT_EQ(p.groupId, c.group) << c.name;
    EXPECT_EQ(p.status, 0);
    EXPECT_EQ(p.useCount, 0);
    EXPECT_FALSE(p.lastUsedAt);
    // 1 marks a row waiting to be pushed; rows written by a pull carry 0.
    EXPECT_EQ(p.syncState, 1);
    EXPECT_GT(p.sort, lastSort) << c.name;
    lastSort = p.sort;
  }
  // One event per creation in call order: the category and group made above, then the three
  // phrases.
  EXPECT_EQ(usage->events, (QStringList{"phrase_category_create", "phrase_group_create", "phrase_create",
                                        "phrase_create", "phrase_create"}));
}

TEST_F(PhraseDaoTest, NextSortCountsTombstonesAndTrash) {
  const Phrase a = add(QStringLiteral("a"));
  // This leaves the row behind as a tombstone that keeps its sort. The next number is taken past
  // it, so b gets a.sort + 1 although no live phrase is left.
  await(dao->permanentlyDeletePhrase(a.id));
  const Phrase b = add(QStringLiteral("b"));
  EXPECT_EQ(b.sort, a.sort + 1);
}

TEST_F(PhraseDaoTest, UseCountCountsTrashedPhrasesAndEveryPress) {
  const Phrase p = add(QStringLiteral("hi"));
  await(dao->trashPhrase(p.id));
  // Moves time past the creation and the trashing, so the stamps checked below can come only from
  // the presses.
  clock.advanceMs(5000);
  // Two presses in a row, neither waiting for the other: both count.
  auto f1 = dao->incrementUseCount(p.id);
  // Started before the first one is awaited. If each press computed its count from a value read
  // before the other's write, the result would be 1.
  auto f2 = dao->incrementUseCount(p.id);
  await(f1);
  await(f2);
  const Phrase after = phrase(p.id);
  EXPECT_EQ(after.useCount, 2);
  EXPECT_EQ(after.lastUsedAt, now());
  EXPECT_EQ(after.updatedAt, now());
  await(dao->incrementUseCount(QStringLiteral("nope")));  // unknown id: nothing
}

TEST_F(PhraseDaoTest, MoveSetsGroupOrCategoryAndKeepsSort) {
  const auto cat = await(dao->addPhraseCategory(QStringLiteral("C"), std::nullopt));
  const auto group = await(dao->addPhraseGroup(cat.id, QStringLiteral("G")));
  const Phrase p = add(QStringLiteral("x"), std::nullopt, std::nullopt, cat.id);
  // The cases run in order on one phrase, each starting from what the last one left. Naming a
  // group empties the category, and the next case must empty the group again.
  struct Case {
    std::optional<QString> group, category, wantGroup, wantCategory;
  } cases[] = {
      {group.id, cat.id, group.id, std::nullopt},
      {std::nullopt, cat.id, std::nullopt, cat.id},
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt},  // reads as the default category
  };
  for (const Case& c : cases) {
    // With neither group nor category a move leaves both columns empty, unlike adding a phrase,
    // which stores the default category's id.
    await(dao->movePhraseToGroup(p.id, c.group, c.category));
    const Phrase after = phrase(p.id);
    EXPECT_EQ(after.groupId, c.wantGroup);
    EXPECT_EQ(after.categoryId, c.wantCategory);
    // A moved phrase keeps its number and is not sent to the end of its new place.
    EXPECT_EQ(after.sort, p.sort);
  }
}

TEST_F(PhraseDaoTest, TrashKeepsShortcutAndRestoreMayClearIt) {
  const Phrase p = add(QStringLiteral("x"), QStringLiteral("ctrl+1"));
  await(dao->trashPhrase(p.id));
  // Status 2 is the trash and 0 is live. Trashing sets no deletion stamp, which is what makes it
  // reversible.
  EXPECT_EQ(phrase(p.id).status, 2);
  EXPECT_EQ(phrase(p.id).shortcut, QStringLiteral("ctrl+1"));
  // Read straight from the store: a trashed phrase leaves the live list and appears in the trash
  // list.
  EXPECT_TRUE(sync([](PhraseStore& s) { return s.livePhrases(); }).empty());
  EXPECT_EQ(sync([](PhraseStore& s) { return s.trashedPhrases(); }).size(), 1u);
  await(dao->restorePhrase(p.id));
  EXPECT_EQ(phrase(p.id).shortcut, QStringLiteral("ctrl+1"));
  await(dao->trashPhrase(p.id));
  // The second argument drops the shortcut, for a restore after another phrase has taken the key;
  // left out, the shortcut stays.
  await(dao->restorePhrase(p.id, true));
  EXPECT_EQ(phrase(p.id).status, 0);
  EXPECT_FALSE(phrase(p.id).shortcut);
}

TEST_F(PhraseDaoTest, WritesNeverPutAPhraseIntoAGroupOrCategoryThatIsGone) {
  const auto live = await(dao->addPhraseCategory(QStringLiteral("在"), std::nullopt));
  const auto gone = await(dao->addPhraseCategory(QStringLiteral("去"), std::nullopt));
  const auto g = await(dao->addPhraseGroup(live.id, QStringLiteral("组")));
  // Its category is deleted below along with it, so there is no parent left to fall back to.
  const auto orphan = await(dao->addPhraseGroup(gone.id, QStringLiteral("孤")));
  const Phrase p = add(QStringLiteral("p"));
  // Owns the shortcut that the refused writes try to take over.
  const Phrase holder = add(QStringLiteral("h"), QStringLiteral("ctrl+5"));
  // Deleted on another device after the user chose them.
  pullDeleted(QStringLiteral("phrase_groups"), g.id);
  // The pull helper marks the row deleted without going through the dao, so none of the dao's own
  // clean-up of phrases runs.
  pullDeleted(QStringLiteral("phrase_groups"), orphan.id);
  pullDeleted(QStringLiteral("phrase_categories"), gone.id);

  // A gone group: ungrouped in the group's category, the default one when that is gone.
  struct GroupCase {
    // The fallback reads the category from the deleted group's row: g still names a live category,
    // orphan names a deleted one, and the unknown id has no row to read. The last two end in the
    // default category.
    QString group;
    QString wantCategory;
  } groupCases[] = {{g.id, live.id}, {orphan.id, kDefault}, {QStringLiteral("never-there"), kDefault}};
  for (const GroupCase& c : groupCases) {
    SCOPED_TRACE(c.group.toStdString());
    const Phrase added = add(QStringLiteral("new"), std::nullopt, c.group);
    EXPECT_FALSE(added.groupId);
    EXPECT_EQ(added.categoryId, c.wantCategory);
    PhraseChanges into;
    into.groupId = c.group;
    // The caller asks for the group alone, yet a category must be stored when the group is gone,
    // or the phrase would have neither.
    into.clearCategory = true;
    await(dao->updatePhrase(p.id, into));
    EXPECT_FALSE(phrase(p.id).groupId);
    EXPECT_EQ(phrase(p.id).categoryId, c.wantCategory);
  }

  // A gone category: refused with the argument error, nothing written (the takeover of
  // the holder's shortcut neither).
  const Phrase before = phrase(p.id);
  // Gives the text of the argument error, or an empty string when the write went through. Another
  // exception type would end the test.
  const auto refused = [](QFuture<void> f) {
    try {
      await(f);
    } catch (const app::phrase::PhraseArgumentError& e) {
      return QString::fromUtf8(e.what());
    }
    return QString();
  };
  app::phrase::NewPhrase n;
  n.content = QStringLiteral("n");
  n.categoryId = gone.id;
  n.shortcut = QStringLiteral("ctrl+5");
  // The id list names the phrases whose shortcut the new one takes over. `then` drops the returned
  // phrase, so that `refused` can accept the future as QFuture<void>.
  EXPECT_EQ(refused(dao->addPhrase(n, true, {holder.id}) | vorlenta::futures::then([](const Phrase&) {})),
            QStringLiteral("常用语分类不存在"));
  PhraseChanges out;
  // Leaves the gone category as the sole target, so there is no group to fall back on.
  out.clearGroup = true;
  out.categoryId = gone.id;
  out.content = QStringLiteral("changed");
  out.shortcut = QStringLiteral("ctrl+5");
  EXPECT_EQ(refused(dao->updatePhrase(p.id, out, {holder.id})), QStringLiteral("常用语分类不存在"));
  EXPECT_EQ(refused(dao->movePhraseToGroup(p.id, std::nullopt, gone.id)), QStringLiteral("常用语分类不存在"));
  // A new group is held to the same rule as a phrase: its category must be live.
  EXPECT_EQ(refused(dao->addPhraseGroup(gone.id, QStringLiteral("新组")) |
                    vorlenta::futures::then([](const app::db::PhraseGroup&) {})),
            QStringLiteral("常用语分类不存在"));
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM phrase_groups WHERE name = '新组'")), 0);
  EXPECT_EQ(phrase(p.id), before);
  // Taking over a shortcut and writing the phrase belong together. If the holder had been cleared
  // before the category check, the key would now belong to nobody.
  EXPECT_EQ(phrase(holder.id).shortcut, QStringLiteral("ctrl+5"));
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM phrases WHERE content = 'n'")), 0);
}

// The trash view may show a phrase that a pull has changed since. Both actions check the row again
// and return whether they did anything.
TEST_F(PhraseDaoTest, PurgeAndRestoreActOnlyOnAPhraseStillInTheTrash) {
  // The fake media keeps a size for each reference it can read.
  media->images.insert(QStringLiteral("img1"), 5);
  const Phrase restoredElsewhere = add(QStringLiteral("回来了"), std::nullopt, std::nullopt, std::nullopt, QStringLiteral("img1"));
  const Phrase purgedElsewhere = add(QStringLiteral("没了"), QStringLiteral("ctrl+6"));
  const Phrase removed = add(QStringLiteral("删了"));
  for (const Phrase& p : {restoredElsewhere, purgedElsewhere, removed}) await(dao->trashPhrase(p.id));
  // Another device restores one, deletes one for good, and one is gone entirely.
  pull(QStringLiteral("phrases"), restoredElsewhere.id, QStringLiteral("status = 0, deleted_at = NULL"));
  // Arrives as a tombstone: no longer in the trash by status, deleted by its stamp, with its
  // content emptied.
  pull(QStringLiteral("phrases"), purgedElsewhere.id, QStringLiteral("status = 0, deleted_at = ?, content = ''"), {now()});
  // Removes the row itself, so this id stands for a phrase with no record left at all.
  sync([&](PhraseStore& s) { s.purgePhrasePending(removed.id); });

  // The phrase is live again, so the purge must refuse. Going ahead would delete what the other
  // device had just brought back, picture included.
  EXPECT_FALSE(await(dao->permanentlyDeleteTrashedPhrase(restoredElsewhere.id)));
  const Phrase kept = phrase(restoredElsewhere.id);
  EXPECT_FALSE(kept.deletedAt);
  EXPECT_EQ(kept.content, QStringLiteral("回来了"));
  // Still as pulled: the refused purge has queued nothing for sync.
  EXPECT_EQ(kept.syncState, 0);
  EXPECT_EQ(mediaRefs().size(), 1u);
  EXPECT_TRUE(media->deleted.isEmpty());

  // A tombstone and an absent row are refused alike, with false instead of an exception.
  for (const Phrase& p : {purgedElsewhere, removed}) EXPECT_FALSE(await(dao->restorePhrase(p.id)));
  EXPECT_TRUE(phrase(purgedElsewhere.id).deletedAt);
  EXPECT_EQ(phrase(purgedElsewhere.id).syncState, 0);
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM phrases WHERE id = ?"), {removed.id}), 0);
  // The card menu's writes leave a phrase deleted for good elsewhere as it is.
  const Phrase tomb = phrase(purgedElsewhere.id);
  await(dao->setPriority(tomb.id, 3));
  await(dao->togglePhrasePin(tomb.id, true));
  await(dao->trashPhrase(tomb.id));
  await(dao->reorderPhrases({tomb.id}));
  // The whole row is compared, so even a write that changed no visible value would show through
  // its sync mark.
  EXPECT_EQ(phrase(tomb.id), tomb);

  // Still in the trash: both act.
  const Phrase trashed = add(QStringLiteral("还在"));
  await(dao->trashPhrase(trashed.id));
  EXPECT_TRUE(await(dao->restorePhrase(trashed.id)));
  // The restore took the phrase out of the trash, so it has to go back before the purge can act on
  // it.
  await(dao->trashPhrase(trashed.id));
  EXPECT_TRUE(await(dao->permanentlyDeleteTrashedPhrase(trashed.id)));
  EXPECT_TRUE(phrase(trashed.id).deletedAt);
}

// Writes of one row (a count, a move, a reorder, a rename) that another device deleted
// meanwhile leave the deletion record as the pull wrote it.
TEST_F(PhraseDaoTest, WritesLeaveARowDeletedMeanwhileAlone) {
  // Stays live throughout, as the target of the move and as the neighbour in the category reorder.
  const auto cat = await(dao->addPhraseCategory(QStringLiteral("工作"), std::nullopt));
  // `make` creates the row and returns its id; `write` is the edit tried after the deletion. Both
  // are functions, so that each row is created inside the loop, right before its own deletion.
  struct Case {
    const char* what;
    const char* table;
    std::function<QString()> make;
    std::function<void(const QString&)> write;
  };
  const Case cases[] = {
      {"use count", "phrases", [&] { return add(QStringLiteral("计数")).id; },
       [&](const QString& id) { await(dao->incrementUseCount(id)); }},
      {"move", "phrases", [&] { return add(QStringLiteral("移动")).id; },
       [&](const QString& id) { await(dao->movePhraseToGroup(id, std::nullopt, cat.id)); }},
      {"recent order", "phrases", [&] { return add(QStringLiteral("最近")).id; },
       [&](const QString& id) { await(dao->reorderRecentPhrases({id})); }},
      {"category order", "phrase_categories",
       [&] { return await(dao->addPhraseCategory(QStringLiteral("分类"), std::nullopt)).id; },
       [&](const QString& id) { await(dao->reorderPhraseCategories({id, cat.id})); }},
      {"category rename", "phrase_categories",
       [&] { return await(dao->addPhraseCategory(QStringLiteral("分类"), std::nullopt)).id; },
       [&](const QString& id) { await(dao->updatePhraseCategory(id, QStringLiteral("新名"), std::nullopt)); }},
      {"group order", "phrase_groups", [&] { return await(dao->addPhraseGroup(cat.id, QStringLiteral("组"))).id; },
       [&](const QString& id) { await(dao->reorderPhraseGroups({id})); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QString id = c.make();
    // From here the row is a tombstone with sync_state 0, as if it had come from the server.
    pullDeleted(QString::fromLatin1(c.table), id);
    // A table name can't be a bound value, so it is put into the text; the id is bound.
    const int64_t before = count(QStringLiteral("SELECT updated_at FROM %1 WHERE id = ?").arg(QLatin1String(c.table)), {id});
    // Without the step forward, a rewritten stamp could equal the old one and go unnoticed.
    clock.advanceMs(60000);
    c.write(id);
    // A value of 1 would push the row again, with a newer stamp than the deletion it records.
    EXPECT_EQ(count(QStringLiteral("SELECT sync_state FROM %1 WHERE id = ?").arg(QLatin1String(c.table)), {id}), 0)
        << "not written again";
    EXPECT_EQ(count(QStringLiteral("SELECT updated_at FROM %1 WHERE id = ?").arg(QLatin1String(c.table)), {id}), before);
  }
}

TEST_F(PhraseDaoTest, FindByShortcutComparesCanonicalFormsOfLivePhrases) {
  const Phrase a = add(QStringLiteral("a"), QStringLiteral("ctrl+shift+a"));
  const Phrase t = add(QStringLiteral("t"), QStringLiteral("ctrl+2"));
  // Leaves ctrl+2 on a trashed phrase, which must not block the key for others.
  await(dao->trashPhrase(t.id));
  // Spaces around the text, letter case and the order of the modifiers don't matter:
  // "shift+ctrl+a" finds "ctrl+shift+a". `ignore` leaves out one phrase, so that a phrase being
  // edited does not clash with itself, and blank text matches nothing.
  struct Case {
    const char* text;
    std::optional<QString> ignore;
    std::optional<QString> want;
  } cases[] = {
      {" Ctrl+Shift+A ", std::nullopt, a.id},
      {"shift+ctrl+a", std::nullopt, a.id},
      {"ctrl+shift+a", a.id, std::nullopt},
      {"ctrl+2", std::nullopt, std::nullopt},  // only the trashed phrase has it
      {"   ", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    auto found = await(dao->findPhraseByShortcut(QString::fromUtf8(c.text), c.ignore));
    EXPECT_EQ(found ? std::optional<QString>(found->id) : std::nullopt, c.want) << c.text;
  }
}

TEST_F(PhraseDaoTest, ReordersWriteSortsAndRecentTimes) {
  const Phrase a = add(QStringLiteral("a")), b = add(QStringLiteral("b")), c = add(QStringLiteral("c"));
  // Sorts are the positions counted from 1: c 1, a 2, b 3. The unknown id at the end has no row to
  // write.
  await(dao->reorderPhrases({c.id, a.id, b.id, QStringLiteral("missing")}));
  EXPECT_EQ(phrase(c.id).sort, 1);
  EXPECT_EQ(phrase(a.id).sort, 2);
  EXPECT_EQ(phrase(b.id).sort, 3);
  const Phrase untouched = add(QStringLiteral("d"));
  // Clears the sync marks of the earlier writes, so that a 1 found later was set by the recent
  // reorder.
  db->runSync([](app::db::Executor& x) { return x.execute(QStringLiteral("UPDATE phrases SET sync_state = 0")); });
  // 90 seconds in milliseconds, while the stored stamps count seconds.
  clock.advanceMs(90'000);
  // An unknown id still uses up its position: b is at 0, the unknown id at 1, c at 2 and a at 3,
  // which gives now, now - 2 and now - 3.
  await(dao->reorderRecentPhrases({b.id, QStringLiteral("missing"), c.id, a.id}));
  // One "now" for the call; each later position one second older. The rows are
  // written like every other edit: the time of the write and marked for sync.
  for (const auto& [id, lastUse] : std::vector<std::pair<QString, int64_t>>{
           {b.id, now()}, {c.id, now() - 2}, {a.id, now() - 3}}) {
    EXPECT_EQ(phrase(id).lastUsedAt, lastUse);
    EXPECT_EQ(phrase(id).updatedAt, now());
    EXPECT_EQ(phrase(id).syncState, 1);
  }
  EXPECT_EQ(phrase(untouched.id).lastUsedAt, std::nullopt);
  // A phrase not named in the list is not written.
  EXPECT_EQ(phrase(untouched.id).syncState, 0);
}

TEST_F(PhraseDaoTest, DuplicatePhraseStaysInItsCategoryAsANewPhrase) {
  const auto cat = await(dao->addPhraseCategory(QStringLiteral("C"), std::nullopt));
  const Phrase src = add(QStringLiteral("hello"), QStringLiteral("ctrl+1"), std::nullopt, cat.id);
  // Pins and uses the source first, so that the reset values checked on the copy differ from the
  // source's.
  await(dao->togglePhrasePin(src.id, true));
  await(dao->incrementUseCount(src.id));
  // Comes after the source, so the copy must be numbered at the end of the list and not next to
  // its original.
  const Phrase other = add(QStringLiteral("later"));
  const auto copy = await(dao->duplicatePhrase(src.id));
  ASSERT_TRUE(copy);
  EXPECT_NE(copy->id, src.id);
  EXPECT_EQ(copy->categoryId, cat.id);
  EXPECT_EQ(copy->content, QStringLiteral("hello"));
  // A shortcut belongs to one live phrase, so the copy starts without it.
  EXPECT_FALSE(copy->shortcut);
  EXPECT_FALSE(copy->isPinned);
  EXPECT_EQ(copy->useCount, 0);
  EXPECT_GT(copy->sort, other.sort);
  // An unknown phrase gives an empty result, while copying an unknown category throws.
  EXPECT_FALSE(await(dao->duplicatePhrase(QStringLiteral("missing"))));
  EXPECT_EQ(usage->events.count(QStringLiteral("phrase_create")), 2);  // the copy is not reported
}

// Copies of a phrase or category that a pull deletes while their pictures are copied
// write nothing and delete the pictures copied for them; a copy that is written keeps
// its picture.
TEST_F(PhraseDaoTest, CopiesOfRowsDeletedMeanwhileWriteNothingAndDropTheirPictures) {
  // A deleted phrase ends its copy quietly with an empty result; a deleted category is refused
  // with an error, whichever of the two copies was asked for.
  struct Case {
    const char* name;
    const char* gone;  // "phrase", "category" or none
    bool wholeCategory;  // the category's copy, else the phrase's
    const char* error;   // the refusal, when there is one
  };
  const Case cases[] = {
      {"phrase copied", nullptr, false, nullptr},
      {"phrase deleted meanwhile", "phrase", false, nullptr},
      {"its category deleted meanwhile", "category", false, "常用语分类不存在"},
      {"category copied", nullptr, true, nullptr},
      {"category deleted meanwhile", "category", true, "常用语分类不存在"},
  };
  // Numbers the category and picture of each round, so that no case meets the picture of an
  // earlier one.
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto cat = await(dao->addPhraseCategory(QStringLiteral("C%1").arg(++n), std::nullopt));
    const QString image = QStringLiteral("pic%1").arg(n);
    media->images.insert(image, 5);
    const Phrase src = add(QStringLiteral("with picture"), std::nullopt, std::nullopt, cat.id, image);
    // Forgets what earlier rounds deleted; the check below expects exactly one entry.
    media->deleted.clear();
    // Called by the fake while it copies the picture. That is the gap in question: the source has
    // been read, and the copy's row is not written yet.
    media->onCopy = [&] {
      if (!c.gone) return;
      if (QLatin1String(c.gone) == QLatin1String("phrase")) pull(QStringLiteral("phrases"), src.id, QStringLiteral("deleted_at = 5"));
      else pullDeleted(QStringLiteral("phrase_categories"), cat.id);
    };
    // Counts tombstones too, so a deletion by the pull doesn't change the totals and a difference
    // can come only from the copy.
    const int64_t phrases = count(QStringLiteral("SELECT COUNT(*) FROM phrases"));
    const int64_t categories = count(QStringLiteral("SELECT COUNT(*) FROM phrase_categories"));
    std::string error;
    try {
      // When the category is gone, either call throws. For the single phrase the comparison in the
      // else branch is then never reached, and the catch records the text instead.
      if (c.wholeCategory) await(dao->duplicatePhraseCategory(cat.id));
      else EXPECT_EQ(await(dao->duplicatePhrase(src.id)).has_value(), !c.gone);
    } catch (const app::phrase::PhraseArgumentError& e) {
      error = e.what();
    }
    // The hook refers to variables of this round, so it must not outlive them.
    media->onCopy = nullptr;
    EXPECT_EQ(error, c.error ? c.error : "");
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM phrases")), phrases + (c.gone ? 0 : 1));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM phrase_categories")),
              categories + (c.wholeCategory && !c.gone ? 1 : 0));
    if (c.gone) {
      // One picture was copied and one is dropped. The prefix below proves it is the new copy and
      // not the source's "pic" reference, which the source row still names.
      ASSERT_EQ(media->deleted.size(), 1);
      EXPECT_TRUE(media->deleted[0].startsWith(QStringLiteral("copy"))) << media->deleted[0].toStdString();
    } else {
      EXPECT_TRUE(media->deleted.isEmpty());
    }
  }
}

TEST_F(PhraseDaoTest, UpdatePhraseClearFlagsWinOverValues) {
  const auto cat = await(dao->addPhraseCategory(QStringLiteral("C"), std::nullopt));
  const auto group = await(dao->addPhraseGroup(cat.id, QStringLiteral("G")));
  const Phrase p = add(QStringLiteral("x"), QStringLiteral("ctrl+1"), group.id);
  PhraseChanges ch;
  // Asks to clear the group and also names one. The flag wins, and because no group is left, the
  // category given below is stored.
  ch.clearGroup = true;
  ch.groupId = group.id;
  ch.categoryId = cat.id;
  // The same contradiction for the shortcut: the result is none, neither ctrl+2 nor the old
  // ctrl+1.
  ch.clearShortcut = true;
  ch.shortcut = QStringLiteral("ctrl+2");
  ch.content = QStringLiteral("y");
  // Lies outside the 16-bit range, so it also checks that a surrogate pair survives the database.
  ch.icon = QStringLiteral("😀");
  await(dao->updatePhrase(p.id, ch));
  const Phrase after = phrase(p.id);
  EXPECT_FALSE(after.groupId);
  EXPECT_EQ(after.categoryId, cat.id);
  EXPECT_FALSE(after.shortcut);
  EXPECT_EQ(after.content, QStringLiteral("y"));
  EXPECT_EQ(after.icon, QStringLiteral("😀"));
}

TEST_F(PhraseDaoTest, DuplicateCategoryCopiesLiveGroupsAndPhrases) {
  // Created first, to show that categories are numbered in order of creation and that the copy is
  // numbered after its source.
  const auto userCat = await(dao->addPhraseCategory(QStringLiteral("先"), std::nullopt));
  const auto cat = await(dao->addPhraseCategory(QStringLiteral("源"), QStringLiteral("📁")));
  const auto g1 = await(dao->addPhraseGroup(cat.id, QStringLiteral("G1")));
  const auto gone = await(dao->addPhraseGroup(cat.id, QStringLiteral("gone")));
  // Given a shortcut here and a pin and a use below, to tell apart what the copy keeps from what
  // it resets.
  const Phrase grouped = add(QStringLiteral("grouped"), QStringLiteral("ctrl+1"), g1.id);
  const Phrase direct = add(QStringLiteral("direct"), std::nullopt, std::nullopt, cat.id);
  const Phrase trashed = add(QStringLiteral("trashed"), std::nullopt, std::nullopt, cat.id);
  const Phrase inGone = add(QStringLiteral("in gone"), std::nullopt, gone.id);
  media->images.insert(QStringLiteral("img1"), 10);
  const Phrase withImage = add(QStringLiteral("pic"), std::nullopt, std::nullopt, cat.id, QStringLiteral("img1"));
  await(dao->togglePhrasePin(grouped.id, true));
  await(dao->incrementUseCount(grouped.id));
  await(dao->trashPhrase(trashed.id));
  // With false and no target, the group's phrases become direct phrases of the category. This one
  // is therefore copied, although its group is not.
  await(dao->deletePhraseGroup(gone.id, false, std::nullopt));  // its phrase moves to the category
  const Phrase loose = add(QStringLiteral("loose"));              // neither group nor category: not copied

  // The result is the new category alone; its groups and phrases are read back from the store.
  const auto copy = await(dao->duplicatePhraseCategory(cat.id));
  EXPECT_EQ(copy.name, QStringLiteral("源 副本"));
  EXPECT_EQ(copy.icon, QStringLiteral("📁"));
  EXPECT_FALSE(copy.isSystem);
  EXPECT_GT(copy.sort, cat.sort);
  EXPECT_GT(cat.sort, userCat.sort);

  // Groups point to their category by id, so the copy's groups are those naming the new category.
  auto groups = sync([id = copy.id](PhraseStore& s) {
    std::vector<app::db::PhraseGroup> out;
    for (auto& g : s.liveGroups())
      if (g.categoryId == id) out.push_back(g);
    return out;
  });
  // The size must be certain before groups[0] is used here and in the loop below.
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].name, QStringLiteral("G1"));
  EXPECT_EQ(groups[0].sort, g1.sort);

  QStringList contents;
  for (const Phrase& p : sync([](PhraseStore& s) { return s.livePhrases(); })) {
    // A copied phrase hangs on the new category either directly or through its group, so both
    // links have to be checked.
    const bool inCopy = (p.groupId && *p.groupId == groups[0].id) || (p.categoryId && *p.categoryId == copy.id);
    if (!inCopy) continue;
    contents << p.content;
    // Shortcut and usage start over, as for the copy of a single phrase.
    EXPECT_FALSE(p.shortcut);
    EXPECT_EQ(p.useCount, 0);
    EXPECT_FALSE(p.lastUsedAt);
    if (p.content == QStringLiteral("grouped")) {
      // Unlike duplicatePhrase, the category's copy keeps pins and sorts, so that it looks like
      // the original.
      EXPECT_TRUE(p.isPinned);
      EXPECT_FALSE(p.categoryId);
      EXPECT_EQ(p.sort, grouped.sort);
    }
    if (p.content == QStringLiteral("pic")) {
      // A readable image is copied under a new reference and recorded for the copy.
      ASSERT_TRUE(p.imageFile);
      EXPECT_NE(*p.imageFile, QStringLiteral("img1"));
      // The media record names its owner in task_id, here the id of the copied phrase. Without a
      // record of its own, the new picture would belong to no phrase.
      EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM media_refs WHERE task_id = ? AND local_ref = ?"),
                      {p.id, *p.imageFile}),
                1);
    }
  }
  contents.sort();
  // The trashed phrase and the loose one are absent. Sorting the list first keeps the check
  // independent of the store's order.
  EXPECT_EQ(contents, (QStringList{"direct", "grouped", "in gone", "pic"}));
  // These phrases matter for their rows; the variables themselves are not read again.
  Q_UNUSED(direct);
  Q_UNUSED(inGone);
  Q_UNUSED(withImage);
  Q_UNUSED(loose);

  try {
    await(dao->duplicatePhraseCategory(QStringLiteral("missing")));
    FAIL() << "no error";
  } catch (const app::phrase::PhraseArgumentError& e) {
    EXPECT_STREQ(e.what(), "常用语分类不存在");
  }
}

TEST_F(PhraseDaoTest, DeleteCategoryTombstonesItsPhrasesWithThePurgeMarker) {
  const auto cat = await(dao->addPhraseCategory(QStringLiteral("C"), std::nullopt));
  const auto g = await(dao->addPhraseGroup(cat.id, QStringLiteral("G")));
  media->images.insert(QStringLiteral("img1"), 5);
  // Reached through its group and not by a category id, so the delete has to follow both links.
  const Phrase grouped = add(QStringLiteral("g"), QStringLiteral("ctrl+1"), g.id, std::nullopt, QStringLiteral("img1"));
  const Phrase trashed = add(QStringLiteral("t"), std::nullopt, std::nullopt, cat.id);
  const Phrase tomb = add(QStringLiteral("old"), std::nullopt, std::nullopt, cat.id);
  const Phrase elsewhere = add(QStringLiteral("e"));
  await(dao->trashPhrase(trashed.id));
  await(dao->permanentlyDeletePhrase(tomb.id));
  // Kept to show that an older tombstone is not stamped again ten seconds later.
  const int64_t tombTime = now();
  clock.advanceMs(10'000);
  await(dao->deletePhraseCategory(cat.id));

  // The trashed phrase goes too. Its status returns to 0 because a row deleted for good is told by
  // deleted_at, not by the trash status.
  for (const QString& id : {grouped.id, trashed.id}) {
    const Phrase p = phrase(id);
    EXPECT_EQ(p.status, 0);
    EXPECT_EQ(p.deletedAt, now());
    // The marker replaces the phrase's own shortcut, here ctrl+1. A phrase deleted singly or with
    // the trash does not get it.
    EXPECT_EQ(p.shortcut, QStringLiteral("__phrase_purge__"));
  }
  EXPECT_EQ(phrase(tomb.id).deletedAt, tombTime);
  EXPECT_FALSE(phrase(tomb.id).shortcut);
  EXPECT_FALSE(phrase(elsewhere.id).deletedAt);
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM phrase_groups WHERE id = ? AND deleted_at IS NOT NULL"), {g.id}), 1);
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM phrase_categories WHERE id = ? AND deleted_at = ?"), {cat.id, now()}), 1);
  // No other phrase uses the picture, so its file and its record both go.
  EXPECT_EQ(media->deleted, QStringList{"img1"});
  EXPECT_TRUE(mediaRefs().empty());

  await(dao->deletePhraseCategory(kDefault));  // never deleted
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM phrase_categories WHERE id = ? AND deleted_at IS NULL"), {kDefault}), 1);
}

TEST_F(PhraseDaoTest, DeleteGroupMovesOrTombstonesItsPhrases) {
  const auto cat = await(dao->addPhraseCategory(QStringLiteral("C"), std::nullopt));
  const auto g1 = await(dao->addPhraseGroup(cat.id, QStringLiteral("G1")));
  const auto g2 = await(dao->addPhraseGroup(cat.id, QStringLiteral("G2")));
  const auto g3 = await(dao->addPhraseGroup(cat.id, QStringLiteral("G3")));
  const Phrase a = add(QStringLiteral("a"), std::nullopt, g1.id);
  const Phrase b = add(QStringLiteral("b"), std::nullopt, g1.id);
  // A trashed phrase in the deleted group must not come back to life through the move.
  await(dao->trashPhrase(b.id));
  // By default the phrases survive and become direct phrases of the group's category.
  await(dao->deletePhraseGroup(g1.id));
  EXPECT_FALSE(phrase(a.id).groupId);
  EXPECT_EQ(phrase(a.id).categoryId, cat.id);
  EXPECT_EQ(phrase(b.id).status, 2);  // stays in the trash

  const Phrase c = add(QStringLiteral("c"), std::nullopt, g2.id);
  // With a target the phrases change groups, and their category column stays empty because the new
  // group implies it.
  await(dao->deletePhraseGroup(g2.id, false, g3.id));
  EXPECT_EQ(phrase(c.id).groupId, g3.id);
  EXPECT_FALSE(phrase(c.id).categoryId);

  // True deletes the phrases along with the group, with the same marker as deleting a category.
  await(dao->deletePhraseGroup(g3.id, true));
  EXPECT_EQ(phrase(c.id).shortcut, QStringLiteral("__phrase_purge__"));
  EXPECT_TRUE(phrase(c.id).deletedAt);
}

// A delete confirmed after a pull brought the same deletion (the dialog was open) does
// nothing: the tombstones keep their stamps, nothing is marked for a push, the phrases
// deleted with them keep their group and no picture is dropped again. A delete of a
// live group or category leaves the tombstone of a phrase deleted before as it was.
TEST_F(PhraseDaoTest, DeletesOfRowsAlreadyDeletedWriteNothing) {
  struct Case {
    const char* name;
    // Every case gets all three ids and uses those it needs, so the loop can repeat the same call
    // for the second delete.
    std::function<QFuture<void>(const QString& cat, const QString& group, const QString& target)> remove;
  };
  const Case cases[] = {
      {"category", [this](const QString& cat, const QString&, const QString&) { return dao->deletePhraseCategory(cat); }},
      {"group with its phrases",
       [this](const QString&, const QString& g, const QString&) { return dao->deletePhraseGroup(g, true); }},
      {"group, phrases moved",
       [this](const QString&, const QString& g, const QString& target) {
         return dao->deletePhraseGroup(g, false, target);
       }},
  };
  // Dumps the rows of five tables as text, so that one comparison covers stamps, sync marks,
  // links, media records and queued server deletes. ifnull is needed because joining a NULL in SQL
  // makes the whole text NULL.
  auto rows = [this] {
    return db->runSync([](app::db::Executor& x) {
      QStringList out;
      for (const char* sql :
           {"SELECT id||' d='||ifnull(deleted_at,'-')||' u='||updated_at||' y='||sync_state FROM phrase_categories",
            "SELECT id||' c='||category_id||' d='||ifnull(deleted_at,'-')||' u='||updated_at||' y='||sync_state"
            " FROM phrase_groups",
            "SELECT id||' g='||ifnull(group_id,'-')||' c='||ifnull(category_id,'-')||' s='||status||' k='||"
            "ifnull(shortcut,'-')||' d='||ifnull(deleted_at,'-')||' u='||updated_at||' y='||sync_state FROM phrases",
            "SELECT 'media '||local_ref||' '||task_id FROM media_refs", "SELECT 'delete '||server_ref FROM pending_deletes"})
        x.forEachRow(QString::fromLatin1(sql), {}, [&](const app::db::StatementRow& r) { out << r.text(0); });
      // Row order is not part of the check.
      out.sort();
      return out;
    });
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto cat = await(dao->addPhraseCategory(QStringLiteral("C"), std::nullopt));
    const auto g = await(dao->addPhraseGroup(cat.id, QStringLiteral("G")));
    const auto target = await(dao->addPhraseGroup(cat.id, QStringLiteral("T")));
    const QString image = QStringLiteral("img%1").arg(++n);
    media->images.insert(image, 5);
    const Phrase live = add(QStringLiteral("live"), QStringLiteral("ctrl+%1").arg(n), g.id, std::nullopt, image);
    const Phrase earlier = add(QStringLiteral("deleted before"), std::nullopt, g.id);
    // Deleted and pushed before: its tombstone is as the server has it.
    pull(QStringLiteral("phrases"), earlier.id, QStringLiteral("deleted_at = 3, updated_at = 3"));
    clock.advanceMs(60'000);

    // First delete, of live rows: the earlier tombstone is left alone.
    await(c.remove(cat.id, g.id, target.id));
    const Phrase after = phrase(earlier.id);
    EXPECT_EQ(after.deletedAt, 3);
    EXPECT_EQ(after.updatedAt, 3);
    EXPECT_EQ(after.syncState, 0);
    EXPECT_EQ(after.groupId, g.id);
    EXPECT_FALSE(after.shortcut);
    (void)live;

    // The same deletion as a pull brings it: every row of the delete pushed and written
    // back by the apply.
    db->runSync([](app::db::Executor& x) {
      // Moves the stamps of the unpushed rows back by 7 seconds and clears their sync mark. The
      // condition spares rows already at 0, such as the earlier tombstone, and a live row's empty
      // deleted_at stays empty, since NULL - 7 is NULL.
      for (const char* table : {"phrase_categories", "phrase_groups", "phrases"})
        x.execute(QStringLiteral("UPDATE %1 SET deleted_at = deleted_at - 7, updated_at = updated_at - 7,"
                                 " sync_state = 0 WHERE sync_state = 1")
                      .arg(QLatin1String(table)));
    });
    // The state both checks refer to, taken after the simulated pull and before the repeated
    // delete.
    const QStringList pulled = rows();
    const QStringList dropped = media->deleted;
    // A minute later, so a stamp written by the second delete could not match the pulled one.
    clock.advanceMs(60'000);
    await(c.remove(cat.id, g.id, target.id));
    EXPECT_EQ(rows(), pulled);
    EXPECT_EQ(media->deleted, dropped);
  }
}

TEST_F(PhraseDaoTest, DeletedGroupsPhrasesNeverMoveIntoAGroupThatIsGone) {
  // A move target deleted since the dialog offered it (by a pull), one that never
  // existed, or the deleted group itself: the phrases go to the group's category without
  // a group, where its tabs show them. A live target takes them.
  struct Case {
    const char* name;
    bool ungrouped;
  };
  // Each round builds its own category and groups, because the delete under test uses them up.
  for (const Case& c : {Case{"deleted", true}, Case{"missing", true}, Case{"itself", true}, Case{"live", false}}) {
    SCOPED_TRACE(c.name);
    const auto cat = await(dao->addPhraseCategory(QStringLiteral("C"), std::nullopt));
    const auto g = await(dao->addPhraseGroup(cat.id, QStringLiteral("G")));
    const auto live = await(dao->addPhraseGroup(cat.id, QStringLiteral("live")));
    const auto dead = await(dao->addPhraseGroup(cat.id, QStringLiteral("dead")));
    // Leaves a tombstone, so the id still has a row; "nowhere" has none. Checking that the row
    // exists would catch only the second.
    await(dao->deletePhraseGroup(dead.id));
    const Phrase p = add(QStringLiteral("p"), std::nullopt, g.id);
    const QString name = QString::fromLatin1(c.name);
    // Turns the case's name into an id, which can't stand in the table because the groups are
    // created inside the loop.
    const QString target = name == QLatin1String("deleted") ? dead.id
                           : name == QLatin1String("missing") ? QStringLiteral("nowhere")
                           : name == QLatin1String("itself")  ? g.id
                                                              : live.id;
    await(dao->deletePhraseGroup(g.id, false, target));
    const Phrase after = phrase(p.id);
    // The two columns are exact opposites: without a usable target the group is empty and the
    // category set, with a live one the other way round.
    EXPECT_EQ(after.groupId, c.ungrouped ? std::nullopt : std::optional<QString>(live.id));
    EXPECT_EQ(after.categoryId, c.ungrouped ? std::optional<QString>(cat.id) : std::nullopt);
    EXPECT_EQ(after.status, p.status);
    EXPECT_FALSE(after.deletedAt.has_value());
  }
}

TEST_F(PhraseDaoTest, AMoveIntoAGroupThatIsGoneLeavesThePhraseWhereItIs) {
  // The move dialog offered the group before a pull deleted it, or it never existed:
  // the phrase keeps its place instead of being listed under no tab. A live group takes it.
  const auto cat = await(dao->addPhraseCategory(QStringLiteral("C"), std::nullopt));
  // The phrase's place before each move, and after a refused one.
  const auto home = await(dao->addPhraseGroup(cat.id, QStringLiteral("home")));
  const auto live = await(dao->addPhraseGroup(cat.id, QStringLiteral("live")));
  const auto dead = await(dao->addPhraseGroup(cat.id, QStringLiteral("dead")));
  await(dao->deletePhraseGroup(dead.id));
  struct Case {
    const char* name;
    QString target;
    QString expected;
  };
  for (const Case& c : {Case{"deleted", dead.id, home.id}, Case{"missing", QStringLiteral("nowhere"), home.id},
                        Case{"live", live.id, live.id}}) {
    SCOPED_TRACE(c.name);
    const Phrase p = add(QStringLiteral("p"), std::nullopt, home.id);
    // Differs from updatePhrase, where a gone group sends the phrase to a category: here the call
    // completes without an error and changes nothing.
    await(dao->movePhraseToGroup(p.id, c.target));
    const Phrase after = phrase(p.id);
    // Adding a new phrase for each round makes home the starting point again, whatever the last
    // round did.
    EXPECT_EQ(after.groupId, std::optional<QString>(c.expected));
    EXPECT_FALSE(after.deletedAt.has_value());
  }
}

TEST_F(PhraseDaoTest, PurgeOfTheTrash) {
  // An empty trash gives 0 and leaves no row behind.
  EXPECT_EQ(await(dao->purgeTrashedPhrases()), 0);
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM phrases")), 0);

  const Phrase a = add(QStringLiteral("a"), QStringLiteral("ctrl+1"));
  const Phrase b = add(QStringLiteral("b"));
  const Phrase live = add(QStringLiteral("live"));
  await(dao->trashPhrase(a.id));
  await(dao->trashPhrase(b.id));
  // Returns how many phrases were deleted, here a and b; the live one is neither counted nor
  // touched.
  EXPECT_EQ(await(dao->purgeTrashedPhrases()), 2);
  EXPECT_TRUE(phrase(a.id).deletedAt);
  EXPECT_EQ(phrase(a.id).shortcut, QStringLiteral("ctrl+1"));  // the tombstone keeps its text
  EXPECT_EQ(phrase(a.id).status, 0);
  EXPECT_FALSE(phrase(live.id).deletedAt);
  // The tombstone still carries ctrl+1, but the lookup considers live phrases, so the key is free
  // again.
  EXPECT_EQ(await(dao->findPhraseByShortcut(QStringLiteral("ctrl+1"), std::nullopt)), std::nullopt);

  // The step after a tombstone: the row itself disappears.
  await(dao->purgePhrasePending(a.id));
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM phrases WHERE id = ?"), {a.id}), 0);
}

// _syncPhraseMedia transitions. Media rows are (local, server) pairs of the phrase.
TEST_F(PhraseDaoTest, MediaRecordsFollowThePhraseImage) {
  media->images.insert(QStringLiteral("img1"), 100);
  media->images.insert(QStringLiteral("img2"), 200);
  const Phrase p = add(QStringLiteral("x"), std::nullopt, std::nullopt, std::nullopt, QStringLiteral("img1"));
  auto refs = mediaRefs();
  ASSERT_EQ(refs.size(), 1u);
  EXPECT_EQ(refs[0].localRef, QStringLiteral("img1"));
  // Empty until the picture has been uploaded; the test sets it by hand further down.
  EXPECT_FALSE(refs[0].serverRef);
  EXPECT_EQ(refs[0].size, 100);
  EXPECT_EQ(refs[0].entityType, QStringLiteral("phrase"));
  EXPECT_EQ(refs[0].kind, QStringLiteral("image"));
  EXPECT_EQ(refs[0].taskId, p.id);

  // The same image again: nothing changes.
  await(dao->syncPhraseMedia(p.id, QStringLiteral("img1")));
  // Compares the full records, so a delete followed by a fresh insert with other values would also
  // show.
  EXPECT_EQ(mediaRefs(), refs);
  EXPECT_TRUE(media->deleted.isEmpty());

  // Uploaded, then replaced: the old file goes and its server copy is queued.
  db->runSync([](app::db::Executor& x) { x.execute(QStringLiteral("UPDATE media_refs SET server_ref = 'srv1'")); });
  PhraseChanges ch;
  ch.imageFile = QStringLiteral("img2");
  // Replacing the picture goes through the same bookkeeping as the direct calls. The server copy
  // can't be deleted from here, so its reference is queued.
  await(dao->updatePhrase(p.id, ch));
  refs = mediaRefs();
  ASSERT_EQ(refs.size(), 1u);
  EXPECT_EQ(refs[0].localRef, QStringLiteral("img2"));
  EXPECT_EQ(media->deleted, QStringList{"img1"});
  EXPECT_EQ(pendingDeletes(), QStringList{"srv1"});

  // An image that exists only on the server is recorded with its server reference.
  await(dao->syncPhraseMedia(p.id, QStringLiteral("remote")));
  bool sawRemote = false;
  for (const auto& r : mediaRefs())
    if (r.localRef == QStringLiteral("remote")) {
      sawRemote = true;
      EXPECT_EQ(r.serverRef, QStringLiteral("remote"));
      EXPECT_EQ(r.size, 0);
    }
  EXPECT_TRUE(sawRemote);

  // None: every record of the phrase goes.
  await(dao->syncPhraseMedia(p.id, std::nullopt));
  EXPECT_TRUE(mediaRefs().empty());
}

// One image, two phrases: a category copy whose image could not be read keeps the
// source's reference. Neither phrase may take the image from the other.
TEST_F(PhraseDaoTest, SharedImageSurvivesWhileAnotherPhraseUsesIt) {
  const auto cat = await(dao->addPhraseCategory(QStringLiteral("C"), std::nullopt));
  media->images.insert(QStringLiteral("shared"), 50);
  const Phrase src = add(QStringLiteral("src"), std::nullopt, std::nullopt, cat.id, QStringLiteral("shared"));
  // Marks the picture as uploaded, so that a premature delete would show in the queue as well as
  // in the file list.
  db->runSync([](app::db::Executor& x) { x.execute(QStringLiteral("UPDATE media_refs SET server_ref = 'srvS'")); });
  // The copy then has no bytes to duplicate and falls back to the source's reference.
  media->images.remove(QStringLiteral("shared"));  // unreadable now: the copy keeps the reference
  const auto copyCat = await(dao->duplicatePhraseCategory(cat.id));
  const auto copies = sync([id = copyCat.id](PhraseStore& s) {
    std::vector<Phrase> out;
    for (auto& p : s.livePhrases())
      if (p.categoryId == id) out.push_back(p);
    return out;
  });
  ASSERT_EQ(copies.size(), 1u);
  const Phrase copy = copies[0];
  EXPECT_EQ(copy.imageFile, QStringLiteral("shared"));

  // The source is deleted for good: the copy still shows the image, so no file is
  // deleted, nothing is queued on the server, and the record passes to the copy.
  await(dao->permanentlyDeletePhrase(src.id));
  EXPECT_TRUE(media->deleted.isEmpty());
  EXPECT_TRUE(pendingDeletes().isEmpty());
  auto refs = mediaRefs();
  ASSERT_EQ(refs.size(), 1u);
  EXPECT_EQ(refs[0].taskId, copy.id);

  // Now the copy, the last owner, loses it: file and server copy go.
  PhraseChanges ch;
  ch.clearImage = true;
  await(dao->updatePhrase(copy.id, ch));
  EXPECT_EQ(media->deleted, QStringList{"shared"});
  // The server reference survived the change of owner. Had the record been built anew without it,
  // the server copy would never be queued for deletion.
  EXPECT_EQ(pendingDeletes(), QStringList{"srvS"});
  EXPECT_TRUE(mediaRefs().empty());
}

TEST_F(PhraseDaoTest, SharedImageSurvivesWhenTheCopyChangesItsImage) {
  media->images.insert(QStringLiteral("shared"), 50);
  const Phrase src = add(QStringLiteral("src"), std::nullopt, std::nullopt, std::nullopt, QStringLiteral("shared"));
  // As above, this makes the copy share the source's reference, here for a single phrase.
  media->images.remove(QStringLiteral("shared"));
  const auto copy = await(dao->duplicatePhrase(src.id));
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->imageFile, QStringLiteral("shared"));
  media->images.insert(QStringLiteral("new"), 7);
  PhraseChanges ch;
  ch.imageFile = QStringLiteral("new");
  // The copy gives up "shared" while the source still shows it, so the file must stay.
  await(dao->updatePhrase(copy->id, ch));
  // Being in the trash is reversible, and a restore would need the picture again.
  await(dao->trashPhrase(src.id));  // trashed phrases still own their image
  PhraseChanges none;
  none.clearImage = true;
  await(dao->updatePhrase(copy->id, none));
  // Only the copy's own picture goes. "shared" appears in neither step, and its record still names
  // the source.
  EXPECT_EQ(media->deleted, QStringList{"new"});
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM media_refs WHERE local_ref = 'shared' AND task_id = ?"), {src.id}), 1);
}

TEST_F(PhraseDaoTest, StreamsFollowWrites) {
  // Declared before the watcher that refers to it, so it is destroyed after it.
  std::vector<std::vector<Phrase>> seen;
  QObject context;
  auto handle = dao->watchPhrases(&context, [&](const std::vector<Phrase>& v) { seen.push_back(v); });
  // The first delivery comes without a write and carries the current, empty list.
  ASSERT_TRUE(testutil::waitUntil([&] { return seen.size() == 1; }));
  EXPECT_TRUE(seen[0].empty());
  const Phrase p = add(QStringLiteral("a"));
  // Waits for at least two deliveries, as one add may cause more; what counts is that the latest
  // list holds the phrase.
  ASSERT_TRUE(testutil::waitUntil([&] { return seen.size() >= 2 && seen.back().size() == 1; }));
  await(dao->trashPhrase(p.id));
  // Trashing counts as leaving the watched list, although the row still exists.
  ASSERT_TRUE(testutil::waitUntil([&] { return seen.back().empty(); }));
}

}  // namespace
