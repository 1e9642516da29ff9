// DocumentDao over an in-memory database: sort numbers, group placement and moves,
// deletes over group trees, copies with their pictures, erasing with its media.

#include "docs_test_support.h"
#include "support/purge_release_cases.h"

#include <algorithm>
#include <functional>

namespace {

using namespace docs_test;
using app::docs::DocStore;

// The tests drive the asynchronous dao through await, which hands a failure on as an exception,
// and use sync to run a lambda on the DocStore itself, for reading rows back or preparing states
// with plain SQL. The category id def, the clock and the usage and media recorders come from the
// fixture.
class DocStoreTest : public DocDaoFixture {};

TEST_F(DocStoreTest, NewCategoriesCountFromZeroAndNewGroupLevelsFromOne) {
  // The table has to be empty for this test, because a category already there would push the first
  // new one past sort 0.
  sync([](DocStore& s) { s.x().execute(QStringLiteral("DELETE FROM doc_categories")); });
  const auto a = await(dao->addDocCategory(QStringLiteral("A")));
  const auto b = await(dao->addDocCategory(QStringLiteral("B"), QStringLiteral("📁")));
  EXPECT_EQ(a.sort, 0);
  EXPECT_EQ(b.sort, 1);
  EXPECT_EQ(b.icon, QStringLiteral("📁"));
  EXPECT_FALSE(b.isSystem);
  const auto g1 = group(a.id, "g1");
  const auto g2 = group(a.id, "g2");
  const auto child = group(a.id, "c", g1.id);
  EXPECT_EQ(g1.sort, 1);
  EXPECT_EQ(g2.sort, 2);
  // Sort numbers count per level: the child is the first group under g1, so it gets 1 although its
  // category already holds sorts 1 and 2.
  EXPECT_EQ(child.sort, 1);
  EXPECT_EQ(child.syncState, 1);
  EXPECT_EQ(usage->events, (QStringList{"doc_category_create", "doc_category_create", "doc_group_create",
                                        "doc_group_create", "doc_group_create"}));
}

TEST_F(DocStoreTest, AddGroupAtShiftsFromTheBeforeSortOrAppends) {
  struct Case {
    const char* before;  // name of the sibling, "x" for an id that is not a sibling, nullptr for none
    QStringList expected;
  };
  // The new group takes the sort of the sibling it is put before, and that sibling and those after
  // it move up by one: before "c", which has 3, new becomes 3 and c becomes 4. An id from another
  // level is treated like no id, and the group goes to the end.
  const std::vector<Case> cases = {
      {"c", {"a:1", "b:2", "new:3", "c:4"}},
      {"a", {"new:1", "a:2", "b:3", "c:4"}},
      {"x", {"a:1", "b:2", "c:3", "new:4"}},
      {nullptr, {"a:1", "b:2", "c:3", "new:4"}},
  };
  for (const Case& c : cases) {
    // A fresh category for each case keeps the groups of earlier cases out of the level being
    // compared.
    const auto cat = await(dao->addDocCategory(QStringLiteral("cat")));
    QHash<QString, QString> ids;
    for (const char* n : {"a", "b", "c"}) ids.insert(QString::fromUtf8(n), group(cat.id, n).id);
    // This group lives in the category def, so its id exists but names no sibling in cat.
    const auto other = group(def, "x");
    std::optional<QString> before;
    if (c.before) before = QString::fromUtf8(c.before) == "x" ? other.id : ids.value(QString::fromUtf8(c.before));
    // The helper calls above record usage events of their own; clearing them here makes the check
    // below speak for addDocGroupAt alone.
    usage->events.clear();
    await(dao->addDocGroupAt(cat.id, QStringLiteral("new"), before, std::nullopt, false));
    EXPECT_EQ(level(cat.id), c.expected) << (c.before ? c.before : "none");
    EXPECT_TRUE(usage->events.isEmpty());
  }
}

TEST_F(DocStoreTest, MoveGroupAmongSiblingsRenumbersFromOneOrDoesNothingOutOfRange) {
  const auto a = group(def, "a");
  const auto b = group(def, "b");
  const auto c = group(def, "c");
  // Sorts 1, 2, 3 become 5, 10, 15, so a renumbering shows: a move that does nothing leaves the
  // gaps, while one that succeeds closes them to 1, 2, 3.
  sync([&](DocStore& s) { s.x().execute(QStringLiteral("UPDATE doc_groups SET sort = sort * 5")); });
  // a is at index 0 and -1 would put it before the start. The move is dropped, not clamped, and no
  // sort is written.
  await(dao->moveDocGroup(a.id, -1));
  EXPECT_EQ(level(def), (QStringList{"a:5", "b:10", "c:15"}));
  await(dao->moveDocGroup(c.id, 1));
  EXPECT_EQ(level(def), (QStringList{"a:5", "b:10", "c:15"}));
  // c goes from index 2 to index 0, and the whole level is then numbered again from 1.
  await(dao->moveDocGroup(c.id, -2));
  EXPECT_EQ(level(def), (QStringList{"c:1", "a:2", "b:3"}));
  // An unknown id must complete quietly; an exception from the dao would come out of await and
  // fail the test.
  await(dao->moveDocGroup(QStringLiteral("missing"), 1));
  (void)b;
}

TEST_F(DocStoreTest, MoveGroupToRefusesCyclesAndCarriesTheLiveSubtree) {
  const auto target = await(dao->addDocCategory(QStringLiteral("T")));
  const auto t1 = group(target.id, "t1");
  const auto t2 = group(target.id, "t2");
  const auto g = group(def, "g");
  const auto child = group(def, "child", g.id);
  const auto grand = group(def, "grand", child.id);
  const auto dead = group(def, "dead", g.id);
  // Deleted before the move, so that the subtree of g holds a tombstone next to its live groups.
  await(dao->deleteDocGroup(dead.id));
  const auto live = doc(def, child.id, "live");
  const auto trashed = doc(def, grand.id, "trashed");
  await(dao->trashDocument(trashed.id));

  // Self and a descendant as parent: nothing changes.
  for (const QString& parent : {g.id, grand.id}) {
    await(dao->moveDocGroupTo(g.id, target.id, parent));
    EXPECT_EQ(groupRow(g.id).categoryId, def);
    EXPECT_EQ(groupRow(g.id).parentId, std::nullopt);
  }

  // g has sort 1 at home: among t1:1 and t2:2 it keeps its old value until the renumbering.
  await(dao->moveDocGroupTo(g.id, target.id));
  EXPECT_EQ(groupRow(g.id).categoryId, target.id);
  EXPECT_EQ(groupRow(child.id).categoryId, target.id);
  EXPECT_EQ(groupRow(grand.id).categoryId, target.id);
  EXPECT_EQ(groupRow(dead.id).categoryId, def) << "tombstones are not carried";
  EXPECT_EQ(docRow(live.id).categoryId, target.id);
  EXPECT_EQ(docRow(trashed.id).categoryId, def) << "trashed documents keep their category";
  const QStringList top = level(target.id);
  EXPECT_EQ(top.size(), 3);
  // After the move g and t1 both have sort 1, so either may come first; the test leaves that open
  // and checks just that the numbers run 1, 2, 3. t2 had sort 2 and therefore has to be last.
  EXPECT_TRUE(top[0].endsWith(":1") && top[1].endsWith(":2") && top[2].endsWith(":3")) << top.join(',').toStdString();
  EXPECT_EQ(top[2], "t2:3");
  (void)t1;

  // A parent chain that loops in the data does not hang the ancestor walk.
  sync([&](DocStore& s) {
    // t1 and t2 become each other's parent. Walking up from t1 gives t2, then t1 again, so the
    // walk must notice a group it has already seen. grand is not in that loop, which is why the
    // move under t1 still succeeds.
    s.x().execute(QStringLiteral("UPDATE doc_groups SET parent_id = ? WHERE id = ?"), {t2.id, t1.id});
    s.x().execute(QStringLiteral("UPDATE doc_groups SET parent_id = ? WHERE id = ?"), {t1.id, t2.id});
  });
  await(dao->moveDocGroupTo(grand.id, std::nullopt, t1.id));
  EXPECT_EQ(groupRow(grand.id).parentId, t1.id);
}

TEST_F(DocStoreTest, DeletingAGroupTakesItsWholeTreeAndMovesOrErasesItsDocuments) {
  // The first pass moves the documents to target and the second erases them, each on a tree of its
  // own.
  for (bool deleteDocs : {false, true}) {
    const auto cat = await(dao->addDocCategory(QStringLiteral("C")));
    const auto g = group(cat.id, "g");
    const auto sub = group(cat.id, "sub", g.id);
    const auto subsub = group(cat.id, "subsub", sub.id);
    // A tombstone in the middle of the tree still leads to its live children.
    sync([&](DocStore& s) {
      // Written with SQL because deleteDocGroup on sub would take subsub along, and the test needs
      // subsub alive below a dead parent.
      s.x().execute(QStringLiteral("UPDATE doc_groups SET deleted_at = 1 WHERE id = ?"), {sub.id});
    });
    const auto target = group(cat.id, "target");
    const auto d1 = doc(cat.id, g.id, "d1");
    const auto d2 = doc(cat.id, subsub.id, "d2");
    // d2 sits in the deepest group and in the trash, so the delete has to reach trashed documents
    // as well as live ones.
    await(dao->trashDocument(d2.id));
    await(dao->deleteDocGroup(g.id, deleteDocs, target.id));
    for (const auto& id : {g.id, sub.id, subsub.id}) EXPECT_TRUE(groupRow(id).deletedAt.has_value());
    EXPECT_FALSE(groupRow(target.id).deletedAt.has_value());
    for (const auto& id : {d1.id, d2.id}) {
      const auto d = docRow(id);
      if (deleteDocs) {
        EXPECT_TRUE(d.deletedAt.has_value());
        // Erasing resets the status too: d2 had 2 from the trash and ends at 0 with a tombstone.
        EXPECT_EQ(d.status, 0);
      } else {
        EXPECT_FALSE(d.deletedAt.has_value());
        EXPECT_EQ(d.groupId, target.id);
        EXPECT_EQ(d.categoryId, cat.id);
      }
    }
  }
  // With neither a target nor the flag to delete documents, the document stays and just loses its
  // group.
  const auto g = group(def, "plain");
  const auto d = doc(def, g.id, "d");
  await(dao->deleteDocGroup(g.id));
  EXPECT_EQ(docRow(d.id).groupId, std::nullopt);
}

TEST_F(DocStoreTest, DocumentsOfADeletedGroupNeverMoveIntoAGroupThatIsGone) {
  // A target deleted after the dialog offered it, one inside the deleted tree, one that
  // never existed: the documents become ungrouped rather than hidden in a dead group.
  for (const char* which : {"deleted", "inside", "missing"}) {
    const auto g = group(def, "g");
    // inside is live when the delete starts and dies with g, so a target check that ran before the
    // tree was known would accept it wrongly.
    const auto inside = group(def, "inside", g.id);
    const auto dead = group(def, "dead");
    await(dao->deleteDocGroup(dead.id));
    const auto d = doc(def, g.id, "d");
    const QString target = QString::fromLatin1(which) == QLatin1String("deleted")  ? dead.id
                           : QString::fromLatin1(which) == QLatin1String("inside") ? inside.id
                                                                                   : QStringLiteral("nowhere");
    await(dao->deleteDocGroup(g.id, false, target));
    // An empty group id is what keeps the document reachable; the two checks after it make sure
    // that it was neither erased nor moved to another category.
    EXPECT_EQ(docRow(d.id).groupId, std::nullopt) << which;
    EXPECT_FALSE(docRow(d.id).deletedAt.has_value()) << which;
    EXPECT_EQ(docRow(d.id).categoryId, def) << which;
  }
}

TEST_F(DocStoreTest, DeletingACategoryErasesEverythingInItOrNothingWhenAWriteFails) {
  const auto cat = await(dao->addDocCategory(QStringLiteral("C")));
  const auto g = group(cat.id, "g");
  // The name is what the trigger below matches on, so the failure hits this nested group and not
  // its parent g.
  const auto sub = group(cat.id, "boom", g.id);
  const auto d1 = doc(cat.id, std::nullopt, "d1");
  const auto d2 = doc(cat.id, sub.id, "d2");
  await(dao->trashDocument(d2.id));
  sync([](DocStore& s) {
    // RAISE(ABORT) undoes just the statement that failed. Writes made earlier in the same delete
    // come back only if the dao runs the whole delete in one transaction, which is what the checks
    // after the throw establish.
    s.x().exec(QStringLiteral("CREATE TRIGGER fail_boom BEFORE UPDATE OF deleted_at ON doc_groups"
                              " WHEN OLD.name = 'boom' BEGIN SELECT RAISE(ABORT, 'boom'); END"));
  });
  EXPECT_ANY_THROW(await(dao->deleteDocCategory(cat.id)));
  EXPECT_FALSE(docRow(d1.id).deletedAt.has_value());
  // Status 2 is the trashed state d2 had before the attempt; a partly applied erase would have
  // left 0.
  EXPECT_EQ(docRow(d2.id).status, 2);
  EXPECT_FALSE(groupRow(g.id).deletedAt.has_value());

  sync([](DocStore& s) { s.x().exec(QStringLiteral("DROP TRIGGER fail_boom")); });
  // The same call goes through once the trigger is gone, so the failed attempt left nothing behind
  // that blocks a second try.
  await(dao->deleteDocCategory(cat.id));
  for (const auto& id : {d1.id, d2.id}) {
    EXPECT_TRUE(docRow(id).deletedAt.has_value());
    EXPECT_EQ(docRow(id).status, 0);
  }
  EXPECT_TRUE(groupRow(g.id).deletedAt.has_value());
  EXPECT_TRUE(groupRow(sub.id).deletedAt.has_value());
  EXPECT_TRUE(sync([&](DocStore& s) { return s.getCategory(cat.id); })->deletedAt.has_value());
}

// A delete confirmed after a pull brought the same deletion (the dialog was open) does
// nothing: the tombstones keep their stamps, nothing is marked for a push, and the
// documents deleted with them keep their group. A delete of a live group or category
// leaves the tombstone of a document deleted before as it was.
TEST_F(DocStoreTest, DeletesOfRowsAlreadyDeletedWriteNothing) {
  // remove takes the ids of the category, the group and the target so that one test body can run
  // each kind of delete; a case ignores the ids it does not need.
  struct Case {
    const char* name;
    std::function<QFuture<void>(const QString& cat, const QString& group, const QString& target)> remove;
  };
  const Case cases[] = {
      {"category", [this](const QString& cat, const QString&, const QString&) { return dao->deleteDocCategory(cat); }},
      {"group with its documents",
       [this](const QString&, const QString& g, const QString&) { return dao->deleteDocGroup(g, true); }},
      {"group, documents moved",
       [this](const QString&, const QString& g, const QString& target) { return dao->deleteDocGroup(g, false, target); }},
  };
  // Turns the rows of the three tables into strings that can be compared as a whole. In SQL,
  // joining NULL with || gives NULL, so ifnull puts '-' in place of an absent value; otherwise the
  // text of the whole row would be lost.
  auto rows = [this] {
    return sync([](DocStore& s) {
      QStringList out;
      for (const char* sql :
           {"SELECT id||' d='||ifnull(deleted_at,'-')||' u='||updated_at||' y='||sync_state FROM doc_categories",
            "SELECT id||' p='||ifnull(parent_id,'-')||' c='||category_id||' d='||ifnull(deleted_at,'-')||' u='||"
            "updated_at||' y='||sync_state FROM doc_groups",
            "SELECT id||' g='||ifnull(group_id,'-')||' c='||category_id||' s='||status||' d='||ifnull(deleted_at,'-')||"
            "' u='||updated_at||' y='||sync_state FROM documents"})
        s.x().forEachRow(QString::fromLatin1(sql), {}, [&](const app::db::StatementRow& r) { out << r.text(0); });
      // The queries name no order, so sorting keeps two dumps of the same rows equal.
      out.sort();
      return out;
    });
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto cat = await(dao->addDocCategory(QStringLiteral("C")));
    const auto g = group(cat.id, "g");
    const auto sub = group(cat.id, "sub", g.id);
    const auto target = group(cat.id, "target");
    const auto live = doc(cat.id, g.id, "live");
    const auto trashed = doc(cat.id, sub.id, "trashed");
    await(dao->trashDocument(trashed.id));
    const auto earlier = doc(cat.id, g.id, "deleted before");
    // Deleted and pushed before: its tombstone is as the server has it.
    sync([&](DocStore& s) {
      // The stamp 3 is far from anything the clock gives, and sync_state 0 means there is nothing
      // to push, so any later write to this row shows up in the checks.
      s.x().execute(QStringLiteral("UPDATE documents SET deleted_at = 3, updated_at = 3, sync_state = 0 WHERE id = ?"),
                    {earlier.id});
    });
    // Without this step a row stamped again could get the same time as before, and the rewrite
    // would go unnoticed.
    clock.advanceMs(60000);

    // First delete, of live rows: the earlier tombstone is left alone.
    await(c.remove(cat.id, g.id, target.id));
    const auto before = docRow(earlier.id);
    EXPECT_EQ(before.deletedAt, 3);
    EXPECT_EQ(before.updatedAt, 3);
    EXPECT_EQ(before.syncState, 0);
    // The earlier tombstone still points at g even after g is deleted, and in the case that moves
    // documents it does not follow live into target.
    EXPECT_EQ(before.groupId, g.id);
    EXPECT_TRUE(groupRow(sub.id).deletedAt.has_value());
    // The two cases that erase documents satisfy the first half, and the case that moves them
    // satisfies the second.
    EXPECT_TRUE(docRow(live.id).deletedAt.has_value() || docRow(live.id).groupId == target.id);

    // The same deletion as a pull brings it: every row of the delete pushed and written
    // back by the apply.
    sync([](DocStore& s) {
      // Shifting the stamps by 7 makes them differ from what the local delete wrote, and
      // sync_state 0 marks the rows as pushed. For live rows deleted_at is NULL, and NULL - 7 is
      // still NULL, so they stay live.
      for (const char* table : {"doc_categories", "doc_groups", "documents"})
        s.x().execute(QStringLiteral("UPDATE %1 SET deleted_at = deleted_at - 7, updated_at = updated_at - 7,"
                                     " sync_state = 0 WHERE sync_state = 1")
                          .arg(QLatin1String(table)));
    });
    const QStringList pulled = rows();
    clock.advanceMs(60000);
    await(c.remove(cat.id, g.id, target.id));
    // Comparing full dumps also covers rows the delete has no business with, such as target or the
    // rows left by earlier cases.
    EXPECT_EQ(rows(), pulled);
  }
}

TEST_F(DocStoreTest, DuplicatingACategoryCopiesLiveRowsRebuildsNestingAndClonesPictures) {
  const auto cat = await(dao->addDocCategory(QStringLiteral("工作"), QStringLiteral("💼")));
  const auto g = group(cat.id, "g");
  const auto sub = group(cat.id, "sub", g.id);
  const auto gone = group(cat.id, "gone");
  await(dao->deleteDocGroup(gone.id));
  const auto d1 = doc(cat.id, sub.id, "d1");
  const auto d2 = doc(cat.id, std::nullopt, "d2");
  const auto d3 = doc(cat.id, std::nullopt, "trashed");
  await(dao->trashDocument(d3.id));
  // The media fake can read just "pic"; "lost" is named in the body below but has no image behind
  // it.
  media->images = {QStringLiteral("pic")};
  const QString b1 = body({R"({"insert":"hi"})", R"({"insert":{"vorlenta_image":"pic"}})",
                           R"({"insert":{"vorlenta_image":"lost"}})", R"({"insert":"\n"})"});
  await(dao->saveDetail(d1.id, QStringLiteral(R"([{"name":"a.txt"}])"), b1));
  // Remembered before the clock moves on, so that a copy stamped with the current time would be
  // told apart from one that keeps the stamp of its source.
  const int64_t detailStamp = sync([&](DocStore& s) { return s.getDetail(d1.id)->updatedAt; });
  clock.advanceMs(60000);

  const auto copy = await(dao->duplicateDocCategory(cat.id));
  EXPECT_EQ(copy.name, QStringLiteral("工作 副本"));
  EXPECT_EQ(copy.icon, QStringLiteral("💼"));
  EXPECT_FALSE(copy.isSystem);
  auto groups = sync([](DocStore& s) { return s.liveGroups(); });
  // liveGroups covers every category, the source included, so the rows are narrowed to those of
  // the copy.
  std::erase_if(groups, [&](const auto& r) { return r.categoryId != copy.id; });
  ASSERT_EQ(groups.size(), 2u);
  // The order of the rows is not relied on; the two groups are told apart by name, as their ids
  // are new.
  const auto& cg = groups[0].name == "g" ? groups[0] : groups[1];
  const auto& cs = groups[0].name == "g" ? groups[1] : groups[0];
  // The parent must be the new id of g. Carrying over the old parent_id would hang the copied sub
  // below a group of the source category.
  EXPECT_EQ(cs.parentId, cg.id);
  EXPECT_EQ(cg.parentId, std::nullopt);
  EXPECT_EQ(cs.sort, sub.sort);
  auto docs = sync([](DocStore& s) { return s.liveDocuments(); });
  std::erase_if(docs, [&](const auto& r) { return r.categoryId != copy.id; });
  ASSERT_EQ(docs.size(), 2u);
  const auto& c1 = docs[0].title == "d1" ? docs[0] : docs[1];
  EXPECT_EQ(c1.groupId, cs.id);
  const auto detail = *sync([&](DocStore& s) { return s.getDetail(c1.id); });
  // The source lists a.txt, but the copy starts with an empty attachment list; of the media, just
  // the pictures in the text are cloned.
  EXPECT_EQ(detail.attachments, QStringLiteral("[]"));
  EXPECT_EQ(detail.updatedAt, detailStamp);
  const QStringList refs = app::docs::deltaImageRefs(detail.detail);
  ASSERT_EQ(refs.size(), 2);
  EXPECT_TRUE(refs[0].startsWith("copy-")) << refs[0].toStdString();
  EXPECT_EQ(refs[1], QStringLiteral("lost")) << "an unreadable picture keeps its reference";
  // One registration for two references: "lost" could not be cloned, so nothing is registered for
  // it, and "pic" belongs to the new document and not to d1.
  ASSERT_EQ(media->registered.size(), 1u);
  EXPECT_EQ(media->registered[0].first, c1.id);
  (void)d2;

  // A category copy has to return the new category, so an unknown id is an error here, whereas
  // duplicateDocument further down ignores one.
  EXPECT_THROW(await(dao->duplicateDocCategory(QStringLiteral("missing"))), app::docs::DocArgumentError);
}

TEST_F(DocStoreTest, DuplicatingADocumentKeepsTitleGroupAndPin) {
  const auto g = group(def, "g");
  const auto d = doc(def, g.id, "标题");
  await(dao->toggleDocPin(d.id, true));
  await(dao->duplicateDocument(d.id));
  auto docs = sync([](DocStore& s) { return s.liveDocuments(); });
  ASSERT_EQ(docs.size(), 2u);
  const auto& copy = docs[0].id == d.id ? docs[1] : docs[0];
  EXPECT_EQ(copy.title, QStringLiteral("标题"));
  EXPECT_EQ(copy.groupId, g.id);
  EXPECT_TRUE(copy.isPinned);
  // The source never had a body saved, and copying it must not create an empty detail row.
  EXPECT_FALSE(sync([&](DocStore& s) { return s.getDetail(copy.id); }).has_value());
  await(dao->duplicateDocument(QStringLiteral("missing")));
}

TEST_F(DocStoreTest, ErasingQueuesServerDeletesOnceAndSparesSharedFiles) {
  const auto d = doc(def, std::nullopt, "d");
  const auto other = doc(def, std::nullopt, "other");
  // "own" is shown by this document alone, while "shared" also appears in the body of other, saved
  // next; that second use is what must protect the file.
  await(dao->saveDetail(d.id, QStringLiteral(R"([{"localRef":"att","serverRef":"srv-att"}])"),
                        body({R"({"insert":{"vorlenta_image":"own"}})", R"({"insert":{"vorlenta_image":"shared"}})"})));
  await(dao->saveDetail(other.id, QStringLiteral("[]"), body({R"({"insert":{"vorlenta_image":"shared"}})"})));
  sync([&](DocStore& s) {
    // Inserts a media row owned by d; a null server stands for a picture that has no server copy
    // yet and is stored as SQL NULL.
    auto ins = [&](const char* local, const char* server, const char* kind) {
      s.x().execute(QStringLiteral("INSERT INTO media_refs (local_ref, server_ref, kind, task_id, entity_type,"
                                   " created_at) VALUES (?, ?, ?, ?, 'document', 0)"),
                    {QString::fromUtf8(local), server ? app::db::SqlValue(QString::fromUtf8(server)) : app::db::SqlValue(),
                     QString::fromUtf8(kind), d.id});
    };
    ins("own", "srv-own", "image");
    ins("att", "srv-att", "file");
    ins("att2", "srv-att", "file");  // the same server copy twice: one pending delete
    ins("new", nullptr, "image");
  });
  await(dao->permanentlyDeleteDocument(d.id));
  const auto pending = sync([](DocStore& s) {
    QStringList out;
    s.x().forEachRow(QStringLiteral("SELECT server_ref FROM pending_deletes ORDER BY server_ref"), {},
                     [&](const app::db::StatementRow& r) { out << r.text(0); });
    return out;
  });
  // "new" has no server copy, so there is nothing to queue for it, but its local file is still
  // among the deleted ones below.
  EXPECT_EQ(pending, (QStringList{"srv-att", "srv-own"}));
  QStringList deleted;
  for (const auto& f : media->deleted) deleted << f.ref;
  EXPECT_TRUE(deleted.contains("own"));
  EXPECT_TRUE(deleted.contains("att"));
  EXPECT_TRUE(deleted.contains("new"));
  EXPECT_FALSE(deleted.contains("shared")) << "another document still shows it";
  EXPECT_EQ(sync([](DocStore& s) { return s.x().count<app::db::MediaRefsTable>(); }), 0);
  EXPECT_FALSE(sync([&](DocStore& s) { return s.getDetail(d.id); }).has_value());
  EXPECT_TRUE(docRow(d.id).deletedAt.has_value());
}

// Erasing lets go of what the document's stored body (its text and attachment list) names
// and of what a save of this device released, and of no other server copy; this
// device's row and file go in every case.
TEST_F(DocStoreTest, ErasingDeletesOnlyTheServerCopiesItLetsGo) {
  int n = 0;
  for (const testutil::PurgeReleaseCase& c : testutil::kPurgeReleaseCases) {
    SCOPED_TRACE(c.name);
    // The counter gives each case its own references, l1 and s1, then l2 and s2, so that rows
    // queued by one case cannot match the query of the next.
    ++n;
    const QString local = QStringLiteral("l%1").arg(n);
    const QString server = QStringLiteral("s%1").arg(n);
    const auto d = doc(def, std::nullopt, "d");
    // The body starts without a picture; it names one only when the case says that the document
    // shows a reference.
    QString text = QStringLiteral(R"([{"insert":"note\n"}])");
    if (const auto shown = c.shownRef(local, server))
      text = QStringLiteral(R"([{"insert":{"vorlenta_image":"%1"}}])").arg(*shown);
    await(dao->saveDetail(d.id, c.attachmentList(local, server), text));
    sync([&](DocStore& s) {
      // released_at is set for a case in which a save let go of the picture, and is NULL
      // otherwise; the time 5 itself is not checked.
      s.x().execute(QStringLiteral("INSERT INTO media_refs (local_ref, server_ref, kind, task_id, entity_type, created_at,"
                                   " released_at) VALUES (?, ?, 'image', ?, 'document', 0, ?)"),
                    {local, server, d.id, c.released ? app::db::SqlValue(int64_t{5}) : app::db::SqlValue()});
    });
    // The fake collects deletions across the loop, so it is emptied to leave just those of this
    // erase.
    media->deleted.clear();

    await(dao->permanentlyDeleteDocument(d.id));
    EXPECT_EQ(sync([&](DocStore& s) {
                return s.x().selectValue<int64_t>(QStringLiteral("SELECT count(*) FROM pending_deletes WHERE server_ref = ?"),
                                                  {server});
              }),
              c.serverDelete ? 1 : 0);
    EXPECT_EQ(sync([&](DocStore& s) { return s.x().count<app::db::MediaRefsTable>(); }), 0);
    QStringList deleted;
    for (const auto& f : media->deleted) deleted << f.ref;
    EXPECT_TRUE(deleted.contains(local)) << "this device's file goes";
  }
}

TEST_F(DocStoreTest, PurgeErasesEachTrashedDocumentAndCountsThem) {
  // An empty trash is no error and gives a count of 0.
  EXPECT_EQ(await(dao->purgeTrashedDocuments()), 0);
  const auto a = doc(def, std::nullopt, "a");
  const auto b = doc(def, std::nullopt, "b");
  const auto keep = doc(def, std::nullopt, "keep");
  await(dao->trashDocument(a.id));
  await(dao->trashDocument(b.id));
  EXPECT_EQ(await(dao->purgeTrashedDocuments()), 2);
  EXPECT_TRUE(docRow(a.id).deletedAt.has_value());
  EXPECT_FALSE(docRow(keep.id).deletedAt.has_value());
  // a has been purged by now, not merely trashed, so restore is tried here on a row that carries a
  // tombstone.
  await(dao->restoreDocument(a.id));
  EXPECT_FALSE(docRow(a.id).deletedAt.has_value()) << "restore clears the tombstone too";
  EXPECT_EQ(docRow(a.id).status, 0);
}

TEST_F(DocStoreTest, DocumentWritesKeepWhatTheyAreNotGivenAndStamp) {
  const auto g = group(def, "g");
  auto d = await(dao->addDocument({def, g.id, QStringLiteral("t"), QStringLiteral("😀"), 2}));
  EXPECT_EQ(usage->events.last(), "doc_create");
  clock.advanceMs(5000);
  // When a value and its clear flag are both given, the flag wins: the icon "x" and the group id
  // are ignored and both columns end up empty. Priority is not mentioned and keeps its 2.
  await(dao->updateDocument(d.id, {.title = QStringLiteral("t2"), .icon = QStringLiteral("x"), .clearIcon = true,
                                   .groupId = g.id, .clearGroup = true}));
  auto row = docRow(d.id);
  EXPECT_EQ(row.title, "t2");
  EXPECT_EQ(row.icon, std::nullopt);
  EXPECT_EQ(row.groupId, std::nullopt);
  EXPECT_EQ(row.priority, 2);
  // The clock moved on by 5000 ms and the stamp grows by 5, so updatedAt counts in seconds.
  EXPECT_EQ(row.updatedAt, d.updatedAt + 5);

  await(dao->saveDetail(d.id, QStringLiteral("[]"), QStringLiteral("[1]")));
  await(dao->saveDetail(d.id, QStringLiteral("[]"), QStringLiteral("[2]")));
  EXPECT_EQ(sync([&](DocStore& s) { return s.getDetail(d.id); })->detail, QStringLiteral("[2]"));
  // A second save replaces the detail row of the document instead of adding another.
  EXPECT_EQ(sync([](DocStore& s) { return s.x().count<app::db::DocumentDetailsTable>(); }), 1);

  const auto cat = await(dao->addDocCategory(QStringLiteral("B")));
  const auto loose = doc(def, std::nullopt, "loose");
  await(dao->moveUngroupedDocuments(def, cat.id, std::nullopt));
  EXPECT_EQ(docRow(loose.id).categoryId, cat.id);
  // d lost its group in the update above, so it counts as ungrouped and moves together with loose.
  EXPECT_EQ(docRow(d.id).categoryId, cat.id);
  await(dao->updateDocument(QStringLiteral("missing"), {.title = QStringLiteral("x")}));
}

TEST_F(DocStoreTest, AnchorGroupIsFoundByNameOnlyWhileLive) {
  // Called without a name, the lookup searches for the anchor name, which is why the group created
  // next is found by it.
  EXPECT_FALSE(await(dao->getDocGroupByName(def)).has_value());
  const auto anchor = await(dao->addDocGroupAt(def, QString::fromUtf8(app::docs::kUngroupedAnchorName), std::nullopt,
                                               std::nullopt, false));
  EXPECT_EQ(await(dao->getDocGroupByName(def))->id, anchor.id);
  await(dao->deleteDocGroup(anchor.id));
  EXPECT_FALSE(await(dao->getDocGroupByName(def)).has_value());
}

TEST_F(DocStoreTest, StreamsDeliverAgainAfterAWrite) {
  QObject ctx;
  // Declared before the handle, so it is destroyed after it; the callback holds a reference to
  // this vector.
  std::vector<size_t> sizes;
  auto h = dao->watchDocuments(&ctx, [&](const std::vector<app::db::Document>& rows) { sizes.push_back(rows.size()); });
  // The first delivery comes without any write. Waiting for it before adding the document keeps
  // the two deliveries from merging into one.
  ASSERT_TRUE(testutil::waitUntil([&] { return sizes.size() == 1; }));
  doc(def, std::nullopt, "a");
  // One write may cause more than one delivery, so the test asks for at least two and looks at the
  // row count of the latest.
  ASSERT_TRUE(testutil::waitUntil([&] { return sizes.size() >= 2 && sizes.back() == 1; }));
}

}  // namespace
