// Moving documents and groups and deleting a group: the trees the move dialog offers,
// what each answer writes (a target gone in the meantime writes nothing), and the
// group delete flow, through the real dialogs over a real DAO.

#include "app/core/foundation/shared_preferences.h"
#include "app/modules/docs/page/doc_move.h"
#include "app/modules/docs/state/doc_page_state.h"
#include "app/widgets/dialogs/confirm_dialogs.h"
#include "app/widgets/dialogs/group_target_menu.h"
#include "app/widgets/dialogs/dialog_parts.h"
#include "app/widgets/dialogs/move_to_dialog.h"
#include "app/widgets/toast/center_toast.h"
#include "docs_page_fixture.h"
#include "support/screenshot.h"

#include <QAbstractButton>
#include <functional>
#include <QApplication>
#include <QImage>
#include <QRadioButton>
#include <QTest>
#include <QPushButton>

namespace {

using namespace docs_test;
using namespace app::docs;
using app::widgets::MoveTarget;

// Builds a group without a database. Leaving out the parent leaves parentId unset, which makes it
// a top-level group of its category.
app::db::DocGroup g(const char* id, const char* cat, const char* name, int sort, const char* parent = nullptr) {
  app::db::DocGroup r;
  r.id = QString::fromUtf8(id);
  r.categoryId = QString::fromUtf8(cat);
  r.name = QString::fromUtf8(name);
  r.sort = sort;
  if (parent) r.parentId = QString::fromUtf8(parent);
  return r;
}

// Builds a category in the same way; the system flag decides below which moves may offer it.
app::db::DocCategory c(const char* id, const char* name, bool system = false) {
  app::db::DocCategory r;
  r.id = QString::fromUtf8(id);
  r.name = QString::fromUtf8(name);
  r.isSystem = system;
  return r;
}

// Writes a tree on one line so that a whole structure fits in one comparison: children follow
// their parent in parentheses and siblings are parted by a space. B with B1 and B2, where B2 holds
// B2x, becomes "B(B1 B2(B2x))".
QString tree(const QList<app::widgets::MoveGroupNode>& nodes) {
  QStringList out;
  for (const auto& n : nodes)
    out << (n.children.isEmpty() ? n.name : n.name + QLatin1Char('(') + tree(n.children) + QLatin1Char(')'));
  return out.join(QLatin1Char(' '));
}

// Lists the ids alone, in the order offered; the groups under each category are left out and are
// checked through tree() instead.
QString cats(const QList<app::widgets::MoveCategoryNode>& nodes) {
  QStringList out;
  for (const auto& n : nodes) out << n.id;
  return out.join(QLatin1Char(' '));
}

// Category "a": b(sort 2) holds b1 and b2(b2x); the anchor and a(sort 1); a cycle x<->y
// that no walk reaches; "z" holds one group.
const std::vector<app::db::DocGroup> kGroups = {
    g("b", "a", "B", 2),         g("a1", "a", "A", 1),       g("b2", "a", "B2", 2, "b"),
    g("b1", "a", "B1", 1, "b"),  g("b2x", "a", "B2x", 1, "b2"), g("anchor", "a", "__vorlenta_ungrouped__", 0),
    g("x", "a", "X", 5, "y"),    g("y", "a", "Y", 6, "x"),   g("z1", "z", "Z1", 1),
};

TEST(DocMoveRules, GroupTreesAndListedCategories) {
  EXPECT_EQ(tree(buildMoveGroupTree(kGroups, QStringLiteral("a"), std::nullopt)), QStringLiteral("A B(B1 B2(B2x))"))
      << "by sort, nested, without the anchor or the unreachable cycle";
  // The last argument is the parent to start under: with "b" the result is what lies below B,
  // without B itself. An empty value starts at the top level.
  EXPECT_EQ(tree(buildMoveGroupTree(kGroups, QStringLiteral("a"), QStringLiteral("b"))), QStringLiteral("B1 B2(B2x)"));
  auto deleted = kGroups;
  // Entry 0 is "b". Its children are not marked as deleted, yet they vanish with it, because the
  // walk goes down from the top and no longer passes through their parent.
  deleted[0].deletedAt = 5;
  EXPECT_EQ(tree(buildMoveGroupTree(deleted, QStringLiteral("a"), std::nullopt)), QStringLiteral("A"));

  auto gone = c("gone", "旧");
  // A category with a deletion time is absent from the expected lists of every kind of move.
  gone.deletedAt = 1;
  const std::vector<app::db::DocCategory> categories = {c("doc_sys_default", "默认", true), c("a", "甲"),
                                                        c("sys_other", "系统", true), c("z", "乙"), gone};
  // The three kinds filter differently. A document may go anywhere, its own category included,
  // since it can change group there. A group is not offered its own category or a system one other
  // than the default. Ungrouped documents are refused just their own category, and the other
  // system one stays in the list.
  struct Case {
    DocMoveKind kind;
    const char* source;
    const char* listed;
  } cases[] = {
      {DocMoveKind::document, "a", "doc_sys_default a sys_other z"},
      {DocMoveKind::group, "a", "doc_sys_default z"},
      {DocMoveKind::group, "doc_sys_default", "a z"},
      {DocMoveKind::ungrouped, "a", "doc_sys_default sys_other z"},
  };
  for (const auto& k : cases)
    EXPECT_EQ(cats(docMoveNodes(k.kind, categories, kGroups, QString::fromUtf8(k.source))), QString::fromUtf8(k.listed))
        << int(k.kind) << " from " << k.source;
}

TEST(DocMoveRules, WhatEachTargetWrites) {
  app::db::Document d;
  d.id = QStringLiteral("d");
  d.categoryId = QStringLiteral("a");

  // No changes means nothing is written, so a move to where the document already is leaves its
  // record as it was.
  auto plan = planDocumentMove(d, MoveTarget::ungrouped(QStringLiteral("a")), kGroups);
  EXPECT_FALSE(plan.changes) << "already ungrouped in its own category: no write";
  // With a group set, the same target is now a real change: the category stays "a" and the group
  // is cleared.
  d.groupId = QStringLiteral("b");
  plan = planDocumentMove(d, MoveTarget::ungrouped(QStringLiteral("a")), kGroups);
  ASSERT_TRUE(plan.changes);
  EXPECT_TRUE(plan.changes->clearGroup);
  EXPECT_EQ(plan.changes->categoryId, QStringLiteral("a"));
  EXPECT_EQ(plan.selectCategory, QStringLiteral("a"));
  // The target carries just the group's id. The category "z" is found by looking that group up,
  // which is also why an unknown group id below yields no changes.
  plan = planDocumentMove(d, MoveTarget::group(QStringLiteral("z1")), kGroups);
  ASSERT_TRUE(plan.changes);
  EXPECT_EQ(plan.changes->categoryId, QStringLiteral("z"));
  EXPECT_EQ(plan.changes->groupId, QStringLiteral("z1"));
  EXPECT_FALSE(plan.selectCategory);
  EXPECT_FALSE(planDocumentMove(d, MoveTarget::group(QStringLiteral("missing")), kGroups).changes);

  // A category as target puts the moved group at the top level, with no parent. A group as target
  // becomes its parent, and the category is again taken from that group.
  EXPECT_EQ(planGroupMove(MoveTarget::category(QStringLiteral("z")), kGroups), (DocGroupMovePlan{"z", std::nullopt}));
  EXPECT_EQ(planGroupMove(MoveTarget::group(QStringLiteral("z1")), kGroups),
            (DocGroupMovePlan{"z", QStringLiteral("z1")}));
  EXPECT_EQ(planGroupMove(MoveTarget::group(QStringLiteral("missing")), kGroups), std::nullopt)
      << "a vanished target group moves nothing";

  const std::vector<app::db::DocCategory> categories = {c("z", "乙")};
  EXPECT_EQ(planUngroupedMove(MoveTarget::ungrouped(QStringLiteral("z")), categories, kGroups)->toast,
            QStringLiteral("已移动到「乙」的未分组"));
  // A category that is not in the list does not stop the move; a general wording takes the place
  // of its name in the toast. A missing group is different: it gives no plan at all, as the last
  // check shows.
  EXPECT_EQ(planUngroupedMove(MoveTarget::ungrouped(QStringLiteral("q")), categories, kGroups)->toast,
            QStringLiteral("已移动到「目标分类」的未分组"));
  EXPECT_EQ(planUngroupedMove(MoveTarget::group(QStringLiteral("z1")), categories, kGroups),
            (DocUngroupedMovePlan{"z", QStringLiteral("z1"), QStringLiteral("已移动到分组")}));
  EXPECT_EQ(planUngroupedMove(MoveTarget::group(QStringLiteral("missing")), categories, kGroups), std::nullopt);
}

TEST(DocMoveRules, GroupDeleteSubtreeAndTargets) {
  // The subtree includes the group it starts from, and goes down through every level: b2x is
  // reached by way of b2.
  EXPECT_EQ(docGroupSubtree(kGroups, QStringLiteral("b")),
            (QSet<QString>{"b", "b1", "b2", "b2x"}));
  // x and y are each other's parent. Groups already visited are not entered again, so the walk
  // ends with both in the set.
  EXPECT_EQ(docGroupSubtree(kGroups, QStringLiteral("x")), (QSet<QString>{"x", "y"})) << "a cycle ends the walk";
  // Deleting B2 rules out B2 and its child B2x as targets. Its parent B and its sibling B1 remain,
  // B1 with depth 1 because it is nested. x and y are left out too, as no walk from the top
  // reaches them.
  const std::vector<DocGroupTargetRow> targets = docGroupDeleteTargets(kGroups, kGroups[2]);  // B2
  EXPECT_EQ(targets, (std::vector<DocGroupTargetRow>{{"a1", "A", 0}, {"b", "B", 0}, {"b1", "B1", 1}}))
      << "outside the subtree, same category, no anchor, tree order with depth";
}

class DocMoveFlowTest : public DocFlowFixture {};

TEST_F(DocMoveFlowTest, DocumentMoveSelectsTheCategoryOnlyForAnUngroupedTarget) {
  const auto work = await(dao->addDocCategory(QStringLiteral("工作"), QStringLiteral("💼")));
  const auto weekly = group(work.id, "周报");
  const auto d = doc(work.id, weekly.id, "总结");
  // The rows were written through the DAO, while the dialog is built from the page state, so the
  // state has to catch up before the dialog opens.
  waitForState();

  // The future finishes after the dialog is answered. Each flow here therefore waits for the
  // dialog, emits the answer, and awaits the future last; awaiting it first would leave nobody to
  // answer.
  auto done = moveDocumentWithDialog(host.get(), docRow(d.id), *state);
  ASSERT_TRUE(testutil::waitUntil([&] { return dialog() != nullptr; }));
  // The moved item shows the document icon, not the "💼" given to its category.
  EXPECT_EQ(dialog()->state().input().itemIcon, QStringLiteral("📄"));
  testutil::saveScreenshot(QStringLiteral("doc_move_document_dialog"), *host);
  emit dialog()->done(MoveTarget::ungrouped(work.id));
  await(done);
  waitForState();
  EXPECT_FALSE(docRow(d.id).groupId) << "taken out of the group";
  EXPECT_EQ(state->selectedView(), work.id);

  const auto before = docRow(d.id).updatedAt;
  // The clock is moved on so that a write would leave a different time. Without this step an equal
  // updatedAt would not show that the write was skipped.
  clock.advanceMs(5000);
  done = moveDocumentWithDialog(host.get(), docRow(d.id), *state);
  ASSERT_TRUE(testutil::waitUntil([&] { return dialog() != nullptr; }));
  emit dialog()->done(MoveTarget::ungrouped(work.id));
  await(done);
  EXPECT_EQ(docRow(d.id).updatedAt, before) << "already there: no write";

  // Another view is selected first, so that a jump of the sidebar to the document's category could
  // be seen.
  state->selectView(def);
  done = moveDocumentWithDialog(host.get(), docRow(d.id), *state);
  ASSERT_TRUE(testutil::waitUntil([&] { return dialog() != nullptr; }));
  emit dialog()->done(MoveTarget::group(weekly.id));
  await(done);
  EXPECT_EQ(docRow(d.id).groupId, weekly.id);
  EXPECT_EQ(state->selectedView(), def) << "a group target keeps the sidebar";
}

TEST_F(DocMoveFlowTest, GroupMoveToACategoryAndToAVanishedGroup) {
  const auto work = await(dao->addDocCategory(QStringLiteral("工作")));
  const auto life = await(dao->addDocCategory(QStringLiteral("生活")));
  const auto parent = group(work.id, "项目");
  const auto child = group(work.id, "子项", parent.id);
  const auto target = group(life.id, "目标");
  const auto d = doc(work.id, child.id, "文档");
  waitForState();

  // F17: the chosen group is gone by the time the answer comes.
  int changes = 0;
  std::optional<QString> movedTo;
  // The two callbacks record what the flow reports: how often something changed, and the category
  // the group went to. Both moves in this test share the counter.
  auto done = moveGroupWithDialog(host.get(), groupRow(child.id), *state, [&] { ++changes; },
                                  [&](const QString& cat, const std::optional<QString>&) { movedTo = cat; });
  ASSERT_TRUE(testutil::waitUntil([&] { return dialog() != nullptr; }));
  EXPECT_EQ(cats(dialog()->state().input().categories), QStringLiteral("doc_sys_default ") + life.id)
      << "never the group's own category";
  // The group is deleted while the dialog is open and still offers it.
  await(dao->deleteDocGroup(target.id));
  // The answer must come after the state has learned of the deletion. Both forms count: the group
  // missing from the list, or present with a deletion time.
  ASSERT_TRUE(testutil::waitUntil([&] {
    return std::none_of(state->groups().begin(), state->groups().end(),
                        [&](const auto& x) { return x.id == target.id && !x.deletedAt; });
  }));
  emit dialog()->done(MoveTarget::group(target.id));
  await(done);
  EXPECT_EQ(groupRow(child.id).parentId, parent.id) << "nothing moved";
  EXPECT_EQ(changes, 0);

  done = moveGroupWithDialog(host.get(), groupRow(parent.id), *state, [&] { ++changes; },
                             [&](const QString& cat, const std::optional<QString>&) { movedTo = cat; });
  ASSERT_TRUE(testutil::waitUntil([&] { return dialog() != nullptr; }));
  emit dialog()->done(MoveTarget::category(life.id));
  await(done);
  EXPECT_EQ(groupRow(parent.id).categoryId, life.id);
  EXPECT_FALSE(groupRow(parent.id).parentId);
  // Only the parent was picked in the dialog. The nested group and the document inside it must
  // take the new category too, or they would stay behind in a category their parent has left.
  EXPECT_EQ(groupRow(child.id).categoryId, life.id) << "the subtree moves along";
  EXPECT_EQ(docRow(d.id).categoryId, life.id);
  // The count is over both moves, so 1 means that the refused move reported nothing and the real
  // one reported once.
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(movedTo, life.id);
}

// A click beside the dialog closes the group and the ungrouped moves without an answer
// (nothing moves); the document move stays open.
TEST_F(DocMoveFlowTest, AClickOutsideClosesOnlyTheGroupAndUngroupedMoves) {
  const auto work = await(dao->addDocCategory(QStringLiteral("工作")));
  await(dao->addDocCategory(QStringLiteral("生活")));
  const auto g = group(work.id, "项目");
  const auto d = doc(work.id, std::nullopt, "散页");
  waitForState();
  int changes = 0;
  struct Case {
    const char* what;
    // The flows are wrapped in functions so that each dialog opens in its own turn of the loop,
    // after the one before it has been answered or closed.
    std::function<QFuture<void>()> open;
    bool closes;
  };
  const Case cases[] = {
      {"document", [&] { return moveDocumentWithDialog(host.get(), docRow(d.id), *state); }, false},
      {"group", [&] { return moveGroupWithDialog(host.get(), groupRow(g.id), *state, [&] { ++changes; }, {}); }, true},
      {"ungrouped", [&] { return moveUngroupedWithDialog(host.get(), work.id, *state); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QFuture<void> done = c.open();
    ASSERT_TRUE(testutil::waitUntil([&] { return dialog() != nullptr; }));
    // The dialog sits inside an overlay, and the overlay is what receives clicks beside it.
    auto* overlay = qobject_cast<app::widgets::ModalOverlay*>(dialog()->parentWidget());
    ASSERT_NE(overlay, nullptr);
    // A point 3 px from the overlay's corner lies on the overlay and beside the dialog.
    QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(3, 3));
    if (c.closes) {
      EXPECT_SOON(dialog() == nullptr);
      // The closed overlay goes once control is back in an event loop; the answer with it.
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      EXPECT_SOON(done.isFinished());
    } else {
      // The overlay decides on the release: a dialog it closes is hidden by then.
      ASSERT_NE(dialog(), nullptr);
      EXPECT_FALSE(done.isFinished());
      // An empty answer cancels the move. It ends the flow, so that the next case does not find
      // this dialog still open.
      emit dialog()->done(std::nullopt);
      await(done);
    }
  }
  // The state gets time to settle before the rows are read, so a write made by mistake would show
  // in the checks.
  waitForState();
  EXPECT_EQ(groupRow(g.id).categoryId, work.id);
  EXPECT_EQ(docRow(d.id).categoryId, work.id);
  EXPECT_FALSE(docRow(d.id).groupId);
  EXPECT_EQ(changes, 0);
}

TEST_F(DocMoveFlowTest, NoPlaceToMoveGivesAToast) {
  const auto lone = group(def, "唯一");
  waitForState();
  // The group's own category is never offered and no other one was created, so the list of places
  // is empty and a toast takes the place of the dialog.
  auto done = moveGroupWithDialog(host.get(), groupRow(lone.id), *state, {}, {});
  // The toast is read while it shows: it goes by itself after a while, which a loaded
  // machine may reach before the next check.
  QStringList toasts;
  // The loop adds messages on every check and stops at the first one with a result, so the text is
  // kept even if the toast disappears right after.
  ASSERT_TRUE(testutil::waitUntil([&] {
    for (auto* t : host->findChildren<app::widgets::CenterToast*>()) toasts << t->message();
    return !toasts.isEmpty();
  }));
  EXPECT_EQ(toasts, QStringList{QStringLiteral("没有可移动到的位置")});
  EXPECT_EQ(dialog(), nullptr);
}

TEST_F(DocMoveFlowTest, UngroupedMoveLeavesTrashAndGroupedDocuments) {
  const auto work = await(dao->addDocCategory(QStringLiteral("工作")));
  const auto target = group(def, "收件");
  const auto loose = doc(work.id, std::nullopt, "散页");
  const auto binned = doc(work.id, std::nullopt, "废稿");
  await(dao->trashDocument(binned.id));
  const auto kept = doc(work.id, std::nullopt, "留");
  const auto inGroup = doc(work.id, group(work.id, "组").id, "组内");
  waitForState();
  auto done = moveUngroupedWithDialog(host.get(), work.id, *state);
  ASSERT_TRUE(testutil::waitUntil([&] { return dialog() != nullptr; }));
  // The category holds four documents, of which two count: "散页" and "留". The trashed one and the
  // one inside a group are not part of the ungrouped block.
  EXPECT_EQ(dialog()->state().input().itemName, QStringLiteral("未分组文档（2 个）"));
  emit dialog()->done(MoveTarget::group(target.id));
  await(done);
  // The toast comes before the move's answer and goes by itself after a while, which a
  // loaded machine may reach during a later wait: it is read at once.
  bool toast = false;
  // Several toasts may exist at once, so it is enough for one of them to carry the message.
  for (auto* t : host->findChildren<app::widgets::CenterToast*>()) toast |= t->message() == QStringLiteral("已移动到分组");
  EXPECT_TRUE(toast);
  waitForState();
  EXPECT_EQ(docRow(loose.id).groupId, target.id);
  // The answer named just a group, so the documents take their new category from it; here that is
  // the default one.
  EXPECT_EQ(docRow(kept.id).categoryId, def);
  EXPECT_EQ(docRow(binned.id).categoryId, work.id) << "the trash stays";
  EXPECT_EQ(docRow(inGroup.id).categoryId, work.id);
}

TEST(GroupTargetMenuRules, HeightIsTheRowsWithinTheRoomBelowTheBox) {
  struct Case {
    int groups, screen, boxTop, boxHeight, height;
  };
  // The numbers fit 30 px rows, one more than there are groups: 3 groups give 4 × 30 = 120. The
  // room below the box is 800 − 100 − 28 − 8 = 664, which cuts the 930 px of 30 groups. With the
  // box at 760 just 4 px remain, and a floor of 48 applies to the room. The floor does not stretch
  // a short menu: no groups still give 30.
  for (const Case& c : {Case{3, 800, 100, 28, 120}, Case{30, 800, 100, 28, 664}, Case{3, 800, 760, 28, 48},
                        Case{0, 800, 100, 28, 30}})
    EXPECT_EQ(app::widgets::groupTargetMenuHeight(c.groups, c.screen, c.boxTop, c.boxHeight), c.height)
        << c.groups << " groups, box at " << c.boxTop;
}

TEST_F(DocMoveFlowTest, GroupDeleteAsksOnlyWhenLiveDocumentsAreAffected) {
  const auto work = await(dao->addDocCategory(QStringLiteral("工作")));
  const auto onlyTrash = group(work.id, "旧组");
  // The group is not empty, but its one document is in the trash, which does not count as
  // affected.
  await(dao->trashDocument(doc(work.id, onlyTrash.id, "废").id));
  const auto full = group(work.id, "满组");
  // The live document goes into the nested group, so the question for the outer group depends on
  // its whole subtree and not just on its own documents.
  const auto sub = group(work.id, "子组", full.id);
  const auto keep = group(work.id, "保留");
  const auto keepChild = group(work.id, "保留下层", keep.id);
  const auto d1 = doc(work.id, sub.id, "一");
  waitForState();

  // The future is awaited with no dialog answered, which works because the delete goes ahead
  // without asking.
  EXPECT_TRUE(await(deleteGroupWithDialog(host.get(), groupRow(onlyTrash.id), *state))) << "no dialog";
  EXPECT_TRUE(groupRow(onlyTrash.id).deletedAt.has_value());
  waitForState();

  auto done = deleteGroupWithDialog(host.get(), groupRow(full.id), *state);
  QWidget* card = nullptr;
  ASSERT_TRUE(testutil::waitUntil([&] {
    // The card is found by object name and must be visible, as a hidden one could not be clicked.
    for (auto* w : host->findChildren<QWidget*>(QStringLiteral("groupDeleteDialog")))
      if (w->isVisible()) card = w;
    return card != nullptr;
  })) << "the delete asks first";
  EXPECT_EQ(card->width(), 330);
  ASSERT_NE(card->findChild<QRadioButton*>(QStringLiteral("keepTasks")), nullptr);
  EXPECT_EQ(card->findChild<QRadioButton*>(QStringLiteral("keepTasks"))->text(),
            QStringLiteral("仅删除分组，文档移动到："));
  testutil::saveScreenshot(QStringLiteral("doc_group_delete_dialog"), *host);

  // The target picker: as wide as the box, 30 px rows, nested groups indented, the
  // check at the current target; a choice sets the target.
  QWidget* box = card->findChild<QWidget*>(QStringLiteral("targetBox"));
  ASSERT_NE(box, nullptr);
  QTest::mouseClick(box, Qt::LeftButton, {}, box->rect().center());
  app::widgets::GroupTargetMenu* picker = nullptr;
  ASSERT_TRUE(testutil::waitUntil([&] {
    // The picker is a window of its own and not a child of the host, so it is searched for among
    // the application's top-level widgets.
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* m = qobject_cast<app::widgets::GroupTargetMenu*>(w); m && m->isVisible()) picker = m;
    return picker != nullptr;
  }));
  EXPECT_EQ(picker->width(), box->width());
  QStringList names;
  for (QAbstractButton* r : picker->rows()) {
    names << r->text();
    EXPECT_EQ(r->height(), 30);
  }
  // The group being deleted and its nested group are missing, since documents cannot move into
  // what is going away. The group deleted earlier in the test is gone as well.
  EXPECT_EQ(names, (QStringList{"未分组", "保留", "保留下层"}));
  testutil::saveScreenshot(QStringLiteral("doc_group_delete_target_menu"), *picker);
  // Row 0 is "未分组", so index 2 is the nested group "保留下层".
  picker->rows()[2]->click();
  EXPECT_SOON_EQ(static_cast<app::widgets::GroupDeleteDialog*>(card)->target(), keepChild.id);

  // This choice overrides the target picked above: the documents are deleted with the group and
  // not moved to it.
  card->findChild<QRadioButton*>(QStringLiteral("deleteTasks"))->click();
  // "删除" is filled in red.
  auto* ok = card->findChild<QPushButton*>(QStringLiteral("confirmOk"));
  auto face = [&] {
    const QImage image = ok->grab().toImage();
    // The sample is taken 6 px from the left edge at half height, to read the button's fill and
    // not its centred label. The image is measured in device pixels, so the 6 is scaled: at a
    // ratio of 2 it becomes 12. The image's height is already in those units.
    return image.pixelColor(int(6 * image.devicePixelRatio()), image.height() / 2).name();
  };
  EXPECT_SOON_EQ(face(), QStringLiteral("#e5484d"));
  testutil::saveScreenshot(QStringLiteral("doc_group_delete_dialog_drop"), *host);
  ok->click();
  EXPECT_TRUE(await(done));
  EXPECT_TRUE(docRow(d1.id).deletedAt.has_value()) << "deleted for good, not trashed";
  // A group outside the deleted subtree must stay, even though its child was the chosen target for
  // a moment.
  EXPECT_FALSE(groupRow(keep.id).deletedAt.has_value());
}

TEST_F(DocMoveFlowTest, GroupDeletePickerOffersOnlyGroupsThatStillLive) {
  const auto work = await(dao->addDocCategory(QStringLiteral("工作")));
  const auto full = group(work.id, "满组");
  const auto keep = group(work.id, "保留");
  const auto gone = group(work.id, "将删");
  const auto d = doc(work.id, full.id, "一");
  waitForState();

  auto done = deleteGroupWithDialog(host.get(), groupRow(full.id), *state);
  app::widgets::GroupDeleteDialog* card = nullptr;
  ASSERT_TRUE(testutil::waitUntil([&] {
    for (auto* w : host->findChildren<app::widgets::GroupDeleteDialog*>())
      if (w->isVisible()) card = w;
    return card != nullptr;
  })) << "the delete asks first";
  // The target is set directly; how the picker sets it is covered by the test above.
  card->setTarget(gone.id);
  EXPECT_EQ(card->targetName(), QStringLiteral("将删"));

  // The chosen group is deleted elsewhere while the dialog is open.
  await(dao->deleteDocGroup(gone.id));
  waitForState();
  // The name falls back to "未分组" when the chosen group is no longer alive, so the dialog does not
  // go on naming a place that cannot take the documents.
  EXPECT_SOON_EQ(card->targetName(), QStringLiteral("未分组"));
  // The box shows what confirming does.
  EXPECT_SOON_EQ(static_cast<QAbstractButton*>(card->targetBox())->text(), QStringLiteral("未分组"));
  QTest::mouseClick(card->targetBox(), Qt::LeftButton, {}, card->targetBox()->rect().center());
  app::widgets::GroupTargetMenu* picker = nullptr;
  ASSERT_TRUE(testutil::waitUntil([&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* m = qobject_cast<app::widgets::GroupTargetMenu*>(w); m && m->isVisible()) picker = m;
    return picker != nullptr;
  }));
  QStringList names;
  for (QAbstractButton* r : picker->rows()) names << r->text();
  // "将删" is missing although it was alive when the dialog opened, so the rows are not a copy made
  // at that time.
  EXPECT_EQ(names, (QStringList{"未分组", "保留"})) << "read when the picker opens";
  // Closed without a choice, so confirming works with the target that fell back by itself.
  picker->close();

  // Neither radio button was touched, so this confirms the choice the dialog starts with, which
  // keeps the documents.
  card->findChild<QPushButton*>(QStringLiteral("confirmOk"))->click();
  EXPECT_TRUE(await(done));
  EXPECT_EQ(docRow(d.id).groupId, std::nullopt) << "ungrouped, as the box showed";
  EXPECT_FALSE(docRow(d.id).deletedAt.has_value());
  EXPECT_FALSE(groupRow(keep.id).deletedAt.has_value());
}

}  // namespace
