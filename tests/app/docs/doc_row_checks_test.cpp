// Writes of the documents module against rows that another device changed meanwhile.
// A pull is stood in for by writing the row as the sync apply does (its columns, its
// deletion mark, sync_state 0). Moves and inserts never land in a category or group
// that is gone, a document follows its group's category, and "恢复" / "彻底删除" act
// only on a document still in the trash.

#include "app/core/database/sql_value.h"
#include "app/modules/docs/page/doc_group_menu.h"
#include "app/modules/docs/page/doc_menu.h"
#include "app/modules/docs/page/doc_move.h"
#include "app/modules/docs/state/doc_page_state.h"
#include "app/widgets/toast/center_toast.h"
#include "docs_page_fixture.h"

#include <QWidget>

#include <functional>

namespace {

using namespace docs_test;
using namespace app::docs;
using app::db::SqlValue;
using app::widgets::MoveTarget;

class DocRowChecksTest : public DocFlowFixture {
 protected:
  // The row as a pull from another device leaves it: `sets` ("col = ?, ..."), then
  // sync_state 0.
  void pull(const char* table, const QString& id, const QString& sets, QList<SqlValue> values = {}) {
    values << SqlValue(id);
    app::db::SqlParams params;
    for (const auto& v : values) params.push_back(v);
    sync([&](DocStore& s) {
      s.x().execute(QStringLiteral("UPDATE %1 SET %2, sync_state = 0 WHERE id = ?").arg(QString::fromUtf8(table), sets),
                    params);
    });
  }
  void pullDeleted(const char* table, const QString& id) {
    pull(table, id, QStringLiteral("deleted_at = 100"));
  }

  QStringList toasts() {
    QStringList out;
    for (auto* t : host->findChildren<app::widgets::CenterToast*>()) out << t->message();
    return out;
  }
  int64_t syncState(const char* table, const QString& id) {
    return sync([&](DocStore& s) {
      return *s.x().selectValue<int64_t>(
          QStringLiteral("SELECT sync_state FROM %1 WHERE id = ?").arg(QString::fromUtf8(table)), {id});
    });
  }
};

// The move dialogs answered after another device deleted or moved the target: the
// flows plan with the rows of the answer's time and the write checks once more.
TEST_F(DocRowChecksTest, MoveDialogsNeverLandInATargetGoneOrMovedMeanwhile) {
  struct Case {
    const char* what;
    // Opens the dialog for the fixture's rows (category A with group G, category B with
    // group H, document d in G, a loose document in A).
    std::function<QFuture<void>()> open;
    std::function<void()> pullChange;  // done while the dialog is open
    std::function<MoveTarget()> answer;
    std::function<void()> check;
    const char* toast;  // nullptr: none
  };
  app::db::DocCategory a, b;
  app::db::DocGroup g, h;
  app::db::Document d, loose;
  const Case cases[] = {
      {"document into a group deleted meanwhile",
       [&] { return moveDocumentWithDialog(host.get(), docRow(d.id), *state); },
       [&] { pullDeleted("doc_groups", h.id); }, [&] { return MoveTarget::group(h.id); },
       [&] {
         EXPECT_EQ(docRow(d.id).groupId, g.id);
         EXPECT_EQ(docRow(d.id).categoryId, a.id);
       },
       nullptr},
      {"document into a group moved to another category meanwhile",
       [&] { return moveDocumentWithDialog(host.get(), docRow(d.id), *state); },
       [&] { pull("doc_groups", h.id, QStringLiteral("category_id = ?"), {SqlValue(a.id)}); },
       [&] { return MoveTarget::group(h.id); },
       [&] {
         EXPECT_EQ(docRow(d.id).groupId, h.id);
         EXPECT_EQ(docRow(d.id).categoryId, a.id) << "the group's category now";
       },
       nullptr},
      {"document into the ungrouped block of a category deleted meanwhile",
       [&] { return moveDocumentWithDialog(host.get(), docRow(d.id), *state); },
       [&] { pullDeleted("doc_categories", b.id); }, [&] { return MoveTarget::ungrouped(b.id); },
       [&] {
         EXPECT_EQ(docRow(d.id).groupId, g.id);
         EXPECT_EQ(docRow(d.id).categoryId, a.id);
       },
       "文档分类不存在"},
      {"group into a category deleted meanwhile",
       [&] { return moveGroupWithDialog(host.get(), groupRow(g.id), *state, {}, {}); },
       [&] { pullDeleted("doc_categories", b.id); }, [&] { return MoveTarget::category(b.id); },
       [&] {
         EXPECT_EQ(groupRow(g.id).categoryId, a.id);
         EXPECT_EQ(docRow(d.id).categoryId, a.id);
       },
       "文档分类不存在"},
      {"ungrouped documents into a category deleted meanwhile",
       [&] { return moveUngroupedWithDialog(host.get(), a.id, *state); },
       [&] { pullDeleted("doc_categories", b.id); }, [&] { return MoveTarget::ungrouped(b.id); },
       [&] { EXPECT_EQ(docRow(loose.id).categoryId, a.id); }, "文档分类不存在"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    a = await(dao->addDocCategory(QStringLiteral("甲")));
    b = await(dao->addDocCategory(QStringLiteral("乙")));
    g = group(a.id, "G");
    h = group(b.id, "H");
    d = doc(a.id, g.id, "d");
    loose = doc(a.id, std::nullopt, "loose");
    waitForState();
    QFuture<void> done = c.open();
    ASSERT_TRUE(testutil::waitUntil([&] { return dialog() != nullptr; }));
    c.pullChange();
    waitForState();
    QStringList shown;
    emit dialog()->done(c.answer());
    ASSERT_TRUE(testutil::waitUntil([&] {
      shown << toasts();
      return done.isFinished();
    }));
    shown << toasts();
    c.check();
    if (c.toast) EXPECT_TRUE(shown.contains(QString::fromUtf8(c.toast))) << shown.join(',').toStdString();
    else EXPECT_TRUE(shown.isEmpty()) << shown.join(',').toStdString();
    ASSERT_TRUE(testutil::waitUntil([&] { return dialog() == nullptr; })) << "the dialog closes with its answer";
    for (auto* t : host->findChildren<app::widgets::CenterToast*>()) delete t;
  }
}

// The writes themselves, with a target that a pull deleted after the caller chose it:
// nothing goes into it, and a document goes where its group is now.
TEST_F(DocRowChecksTest, WritesCheckTheirTargetInTheirOwnTransaction) {
  struct Case {
    const char* what;
    const char* gone;  // "G", "B" (category), "P" (parent group), "H>A" (H moved into A)
    std::function<void()> write;
    std::function<void()> check;
  };
  app::db::DocCategory a, b;
  app::db::DocGroup g, h, p;
  app::db::Document d, loose;
  auto unmoved = [&] {
    EXPECT_EQ(docRow(d.id).groupId, g.id);
    EXPECT_EQ(docRow(d.id).categoryId, a.id);
  };
  auto docCount = [&] { return sync([](DocStore& s) { return s.liveDocuments().size(); }); };
  auto groupCount = [&] { return sync([](DocStore& s) { return s.liveGroups().size(); }); };
  size_t docsBefore = 0, groupsBefore = 0;
  const Case cases[] = {
      // The editor's group chip and the move write the group with its category.
      {"group chip into a deleted group", "H",
       [&] { await(dao->updateDocument(d.id, {.title = QStringLiteral("新"), .categoryId = b.id, .groupId = h.id})); },
       [&] {
         unmoved();
         EXPECT_EQ(docRow(d.id).title, QStringLiteral("新")) << "the other changes are written";
       }},
      {"group chip into a group moved to another category", "H>A",
       [&] { await(dao->updateDocument(d.id, {.categoryId = b.id, .groupId = h.id})); },
       [&] {
         EXPECT_EQ(docRow(d.id).groupId, h.id);
         EXPECT_EQ(docRow(d.id).categoryId, a.id);
       }},
      {"category chip into a deleted category", "B",
       [&] { await(dao->updateDocument(d.id, {.categoryId = b.id, .clearGroup = true})); }, unmoved},
      {"document move into a deleted category", "B",
       [&] { EXPECT_THROW(await(dao->moveDocument(d.id, {.categoryId = b.id, .clearGroup = true})), DocArgumentError); },
       unmoved},
      {"group into a deleted category", "B",
       [&] { EXPECT_THROW(await(dao->moveDocGroupTo(g.id, b.id)), DocArgumentError); },
       [&] { EXPECT_EQ(groupRow(g.id).categoryId, a.id); }},
      {"group under a deleted parent", "P",
       [&] { EXPECT_FALSE(await(dao->moveDocGroupTo(g.id, a.id, p.id))); },
       [&] { EXPECT_EQ(groupRow(g.id).parentId, std::nullopt); }},
      {"group under a parent moved to another category", "H>A",
       [&] { EXPECT_TRUE(await(dao->moveDocGroupTo(g.id, b.id, h.id))); },
       [&] {
         EXPECT_EQ(groupRow(g.id).categoryId, a.id) << "the parent's category now";
         EXPECT_EQ(docRow(d.id).categoryId, a.id);
       }},
      {"ungrouped documents into a deleted category", "B",
       [&] { EXPECT_THROW(await(dao->moveUngroupedDocuments(a.id, b.id)), DocArgumentError); },
       [&] { EXPECT_EQ(docRow(loose.id).categoryId, a.id); }},
      {"ungrouped documents into a deleted group", "H",
       [&] { EXPECT_FALSE(await(dao->moveUngroupedDocuments(a.id, b.id, h.id))); },
       [&] { EXPECT_EQ(docRow(loose.id).groupId, std::nullopt); }},
      {"new document in a deleted group", "H",
       [&] { EXPECT_THROW(await(dao->addDocument({b.id, h.id, QStringLiteral("x")})), DocArgumentError); },
       [&] { EXPECT_EQ(docCount(), docsBefore); }},
      {"new document in a deleted category", "B",
       [&] { EXPECT_THROW(await(dao->addDocument({b.id, std::nullopt, QStringLiteral("x")})), DocArgumentError); },
       [&] { EXPECT_EQ(docCount(), docsBefore); }},
      {"new subgroup under a deleted group", "P",
       [&] { EXPECT_THROW(await(dao->addDocGroup(a.id, QStringLiteral("x"), p.id)), DocArgumentError); },
       [&] { EXPECT_EQ(groupCount(), groupsBefore); }},
      {"new group placed in a deleted category", "B",
       [&] { EXPECT_THROW(await(dao->addDocGroupAt(b.id, QStringLiteral("x"))), DocArgumentError); },
       [&] { EXPECT_EQ(groupCount(), groupsBefore); }},
      {"new subgroup under a group moved to another category", "H>A",
       [&] { EXPECT_EQ(await(dao->addDocGroup(b.id, QStringLiteral("x"), h.id)).categoryId, a.id); }, [] {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    a = await(dao->addDocCategory(QStringLiteral("甲")));
    b = await(dao->addDocCategory(QStringLiteral("乙")));
    g = group(a.id, "G");
    p = group(a.id, "P");
    h = group(b.id, "H");
    d = doc(a.id, g.id, "d");
    loose = doc(a.id, std::nullopt, "loose");
    const QString gone = QString::fromUtf8(c.gone);
    if (gone == "H") pullDeleted("doc_groups", h.id);
    if (gone == "P") pullDeleted("doc_groups", p.id);
    if (gone == "B") {
      pullDeleted("doc_categories", b.id);
      pullDeleted("doc_groups", h.id);
    }
    if (gone == "H>A") pull("doc_groups", h.id, QStringLiteral("category_id = ?"), {SqlValue(a.id)});
    docsBefore = docCount();
    groupsBefore = groupCount();
    c.write();
    c.check();
  }
}

// Copying a document whose group another device deleted or moved while the copy's
// pictures were being copied: the copy goes where the source is listed now.
// The group menus' adds answered after a pull deleted what the new group goes into:
// nothing is made, and the user is told which row is gone.
TEST_F(DocRowChecksTest, GroupMenuAddsIntoARowDeletedMeanwhileMakeNothingAndSaySo) {
  struct Case {
    const char* what;
    const char* word;
    bool ungroupedMenu;
    const char* deletedTable;  // "doc_categories": the category, "doc_groups": the group of the menu
    const char* toast;
  } cases[] = {
      {"a sub-group of a group deleted meanwhile", "addChild", false, "doc_groups", "分组不存在"},
      {"a group above, the category deleted meanwhile", "addAbove", false, "doc_categories", "文档分类不存在"},
      {"a group from the ungrouped block, the category deleted meanwhile", "addBelow", true, "doc_categories",
       "文档分类不存在"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto cat = await(dao->addDocCategory(QString::fromUtf8(c.what)));
    const auto g = group(cat.id, "组");
    waitForState();
    const QString word = QString::fromUtf8(c.word);
    QFuture<void> run = c.ungroupedMenu ? runDocUngroupedMenuWord(host.get(), word, cat.id, *state, {})
                                        : runDocGroupMenuWord(host.get(), word, g, *state, {});
    ASSERT_TRUE(testutil::waitUntil(
        [&] { return testutil::shownChild<app::widgets::NameInputDialog>(host.get()) != nullptr; }));
    pullDeleted(c.deletedTable, QString::fromUtf8(c.deletedTable) == QLatin1String("doc_groups") ? g.id : cat.id);
    answerName(host.get(), QStringLiteral("新组"));
    ASSERT_TRUE(testutil::waitUntil([&] { return run.isFinished(); }));
    EXPECT_NO_THROW(run.waitForFinished()) << "the refusal is handled where it is shown";
    EXPECT_TRUE(toasts().contains(QString::fromUtf8(c.toast))) << toasts().join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(sync([](DocStore& s) {
                return s.x().selectValue<int64_t>(
                    QStringLiteral("SELECT COUNT(*) FROM doc_groups WHERE name IN ('新组')"));
              }),
              std::optional<int64_t>(0));
    for (auto* t : host->findChildren<app::widgets::CenterToast*>()) delete t;
  }
}

TEST_F(DocRowChecksTest, ACopyGoesWhereItsSourceIsNow) {
  struct Case {
    const char* what;
    bool deleteGroup;  // else the group moves to category B
  };
  for (const Case c : {Case{"group deleted", true}, Case{"group moved", false}}) {
    SCOPED_TRACE(c.what);
    const auto a = await(dao->addDocCategory(QStringLiteral("甲")));
    const auto b = await(dao->addDocCategory(QStringLiteral("乙")));
    const auto g = group(a.id, "G");
    const auto d = doc(a.id, g.id, "源");
    media->images = {QStringLiteral("pic")};
    await(dao->saveDetail(d.id, QStringLiteral("[]"), body({R"({"insert":{"vorlenta_image":"pic"}})"})));
    // The pull lands between reading the source and writing the copy.
    media->beforeCopy = [&] {
      if (c.deleteGroup) pullDeleted("doc_groups", g.id);
      else pull("doc_groups", g.id, QStringLiteral("category_id = ?"), {SqlValue(b.id)});
    };
    await(dao->duplicateDocument(d.id));
    media->beforeCopy = nullptr;
    auto docs = sync([](DocStore& s) { return s.liveDocuments(); });
    std::erase_if(docs, [&](const auto& r) {
      return r.id == d.id || (r.categoryId != a.id && r.categoryId != b.id);
    });
    ASSERT_EQ(docs.size(), 1u);
    if (c.deleteGroup) {
      EXPECT_EQ(docs[0].groupId, std::nullopt);
      EXPECT_EQ(docs[0].categoryId, a.id);
    } else {
      EXPECT_EQ(docs[0].groupId, g.id);
      EXPECT_EQ(docs[0].categoryId, b.id);
    }
  }
}

// A category deleted by a pull while its copy's pictures were copied: no copy, the
// argument error, and the pictures copied for it are deleted again.
TEST_F(DocRowChecksTest, ACategoryCopyOfACategoryDeletedMeanwhileWritesNothing) {
  const auto a = await(dao->addDocCategory(QStringLiteral("甲")));
  const auto d = doc(a.id, std::nullopt, "d");
  media->images = {QStringLiteral("pic")};
  await(dao->saveDetail(d.id, QStringLiteral("[]"), body({R"({"insert":{"vorlenta_image":"pic"}})"})));
  media->beforeCopy = [&] { pullDeleted("doc_categories", a.id); };
  auto rows = [&] { return sync([](DocStore& s) { return s.x().count<app::db::DocCategoriesTable>(); }); };
  const auto before = rows();
  EXPECT_THROW(await(dao->duplicateDocCategory(a.id)), DocArgumentError);
  media->beforeCopy = nullptr;
  EXPECT_EQ(rows(), before);
  ASSERT_EQ(media->deleted.size(), 1u);
  EXPECT_TRUE(media->deleted[0].ref.startsWith(QStringLiteral("copy-")));
}

// "恢复" and "彻底删除" of the trash menu, confirmed after another device restored,
// erased or left the document.
TEST_F(DocRowChecksTest, TrashMenuActsOnlyOnADocumentStillInTheTrash) {
  struct Case {
    const char* what;
    DocMenuAction action;
    const char* pulled;  // "restored", "erased" or "" (still in the trash)
    int64_t status;
    bool erased;
    bool bodyKept;
  };
  const Case cases[] = {
      {"purge of a document restored elsewhere", DocMenuAction::purge, "restored", 0, false, true},
      {"purge of a document still in the trash", DocMenuAction::purge, "", 0, true, false},
      {"restore of a document erased elsewhere", DocMenuAction::restore, "erased", 0, true, true},
      {"restore of a document still in the trash", DocMenuAction::restore, "", 0, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto d = doc(def, std::nullopt, "d");
    const QString picture = QStringLiteral("pic-") + d.id;
    await(dao->saveDetail(d.id, QStringLiteral("[]"),
                          QStringLiteral(R"([{"insert":{"vorlenta_image":"%1"}}])").arg(picture)));
    sync([&](DocStore& s) {
      s.x().execute(QStringLiteral("INSERT INTO media_refs (local_ref, server_ref, kind, task_id, entity_type,"
                                   " created_at) VALUES (?, ?, 'image', ?, 'document', 0)"),
                    {picture, QStringLiteral("srv-") + d.id, d.id});
    });
    await(dao->trashDocument(d.id));
    waitForState();
    const app::db::Document seen = docRow(d.id);  // as the trash list showed it
    const QString pulled = QString::fromUtf8(c.pulled);
    if (pulled == "restored") pull("documents", d.id, QStringLiteral("status = 0, deleted_at = NULL"));
    if (pulled == "erased") pull("documents", d.id, QStringLiteral("status = 0, deleted_at = 100"));
    media->deleted.clear();
    sync([](DocStore& s) { s.x().execute(QStringLiteral("DELETE FROM pending_deletes")); });
    await(runDocMenuAction(c.action, seen, *state));
    const auto row = docRow(d.id);
    EXPECT_EQ(row.status, c.status);
    EXPECT_EQ(row.deletedAt.has_value(), c.erased);
    EXPECT_EQ(sync([&](DocStore& s) { return s.getDetail(d.id); }).has_value(), c.bodyKept);
    const int64_t pending = sync([](DocStore& s) { return s.x().count<app::db::PendingDeletesTable>(); });
    EXPECT_EQ(pending, c.bodyKept ? 0 : 1);
    EXPECT_EQ(media->deleted.empty(), c.bodyKept);
    if (!pulled.isEmpty()) EXPECT_EQ(syncState("documents", d.id), 0) << "the pulled row is left as it came";
  }
}

// A trashed document keeps its category when its group moves; restored, it takes the
// group's category again (through the plain restore and the trash menu alike), and
// keeps its own when its group is gone.
TEST_F(DocRowChecksTest, ARestoredDocumentFollowsItsGroupsCategory) {
  struct Case {
    const char* what;
    bool viaMenu;
    bool groupDeleted;
  };
  for (const Case c : {Case{"restore, group moved", false, false}, Case{"menu, group moved", true, false},
                       Case{"restore, group deleted", false, true}}) {
    SCOPED_TRACE(c.what);
    const auto a = await(dao->addDocCategory(QStringLiteral("甲")));
    const auto b = await(dao->addDocCategory(QStringLiteral("乙")));
    const auto g = group(a.id, "G");
    const auto d = doc(a.id, g.id, "d");
    await(dao->trashDocument(d.id));
    await(dao->moveDocGroupTo(g.id, b.id));
    ASSERT_EQ(docRow(d.id).categoryId, a.id) << "the trash keeps its category";
    if (c.groupDeleted) pullDeleted("doc_groups", g.id);
    waitForState();
    if (c.viaMenu) await(runDocMenuAction(DocMenuAction::restore, docRow(d.id), *state));
    else await(dao->restoreDocument(d.id));
    const auto row = docRow(d.id);
    EXPECT_EQ(row.status, 0);
    EXPECT_EQ(row.groupId, g.id);
    EXPECT_EQ(row.categoryId, c.groupDeleted ? a.id : b.id);
  }
}

// Renames, reorders and trashing of a row that another device deleted meanwhile leave
// the tombstone as the pull wrote it.
TEST_F(DocRowChecksTest, WritesLeaveARowDeletedMeanwhileAlone) {
  struct Case {
    const char* what;
    const char* table;
    std::function<QString()> make;
    std::function<void(const QString&)> write;
  };
  const Case cases[] = {
      {"group rename", "doc_groups", [&] { return group(def, "g").id; },
       [&](const QString& id) { await(dao->updateDocGroup(id, QStringLiteral("新名"))); }},
      {"category rename", "doc_categories", [&] { return await(dao->addDocCategory(QStringLiteral("c"))).id; },
       [&](const QString& id) { await(dao->updateDocCategory(id, QStringLiteral("新名"), std::nullopt)); }},
      {"category reorder", "doc_categories", [&] { return await(dao->addDocCategory(QStringLiteral("c"))).id; },
       [&](const QString& id) { await(dao->reorderDocCategories({id, def})); }},
      {"trash", "documents", [&] { return doc(def, std::nullopt, "d").id; },
       [&](const QString& id) { await(dao->trashDocument(id)); }},
      {"pin", "documents", [&] { return doc(def, std::nullopt, "d").id; },
       [&](const QString& id) { await(dao->toggleDocPin(id, true)); }},
      {"document rename and priority", "documents", [&] { return doc(def, std::nullopt, "d").id; },
       [&](const QString& id) {
         DocumentChanges ch;
         ch.title = QStringLiteral("新名");
         ch.priority = 2;
         await(dao->updateDocument(id, ch));
       }},
      {"body", "documents", [&] { return doc(def, std::nullopt, "d").id; },
       [&](const QString& id) { await(dao->saveDetail(id, QStringLiteral("[]"), QStringLiteral(R"([{"insert":"x\n"}])"))); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QString id = c.make();
    pullDeleted(c.table, id);
    c.write(id);
    EXPECT_EQ(syncState(c.table, id), 0) << "not written again";
    EXPECT_FALSE(sync([id](DocStore& s) { return s.getDetail(id); }).has_value()) << "no body outlives it";
  }
}

}  // namespace
