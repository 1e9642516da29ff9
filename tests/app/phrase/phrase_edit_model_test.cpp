// The rules of the phrase dialogs (pure) and the save with a shortcut takeover on a
// real database: names and previews, the dialog's first state, the effective
// category, capture and conflict handling, the writes of a save, the categories of the
// move and group dialogs, the order after dropping a group, and picture sizes.
#include "phrase_test_support.h"

#include "app/modules/phrase/editing/phrase_edit_model.h"
#include "app/modules/phrase/logic/phrase_ids.h"

namespace {

using namespace phrase_test;
using namespace app::phrase::editing;
using app::db::Phrase;
using app::db::PhraseCategory;
using app::db::PhraseGroup;
using app::phrase::ShortcutCaptureResult;

// Builds a row in memory; nothing reaches the database. The optional arguments run shortcut,
// group, category, so a row with just a category has to pass std::nullopt for the two before it.
Phrase phraseRow(const QString& id, const QString& content, std::optional<QString> shortcut = std::nullopt,
                 std::optional<QString> group = std::nullopt, std::optional<QString> category = std::nullopt) {
  Phrase p;
  p.id = id;
  p.content = content;
  p.shortcut = shortcut;
  p.groupId = group;
  p.categoryId = category;
  return p;
}

PhraseGroup groupRow(const QString& id, const QString& category) {
  PhraseGroup g;
  g.id = id;
  g.categoryId = category;
  g.name = id;
  return g;
}

// Stands in for the result of a key capture. isNew is derived from the holder, so the two cannot
// disagree: no holder means the combination is free, a holder means it is taken.
ShortcutCaptureResult captured(const QString& canonical, std::optional<Phrase> holder = std::nullopt) {
  ShortcutCaptureResult r;
  r.canonical = canonical;
  r.isNew = !holder;
  r.holder = holder;
  return r;
}

TEST(PhraseEditTexts, NamesPreviewsLabelsAndTheConflictText) {
  struct Case {
    QString in;
    int max;
    QString out;
  };
  // The limit counts characters as a reader sees them, and the ellipsis comes on top of it: five
  // characters with a limit of 4 give four plus "…", while a text of exactly 4 stays whole.
  for (const Case& c : {Case{"工作日程", 4, "工作日程"}, Case{"工作日程表", 4, "工作日程…"}, Case{"", 4, ""},
                        Case{"一二三四五六七八九十一二", 12, "一二三四五六七八九十一二"},
                        Case{"一二三四五六七八九十一二三", 12, "一二三四五六七八九十一二…"},
                        // An emoji is one character: never cut in half.
                        Case{"🍎🍐🍊🍋", 4, "🍎🍐🍊🍋"}, Case{"工作🍎🍐🍊", 4, "工作🍎🍐…"},
                        // So is a flag (two code points), an emoji joined from several,
                        // one with a skin tone, and a letter with its accent.
                        Case{"🇨🇳🇯🇵🇩🇪🇫🇷", 4, "🇨🇳🇯🇵🇩🇪🇫🇷"}, Case{"🇨🇳🇯🇵🇩🇪🇫🇷🇮🇹", 4, "🇨🇳🇯🇵🇩🇪🇫🇷…"},
                        Case{"旅行🇨🇳🇯🇵", 3, "旅行🇨🇳…"},
                        Case{"👨‍👩‍👧‍👦家庭", 3, "👨‍👩‍👧‍👦家庭"}, Case{"👨‍👩‍👧‍👦家庭群组", 4, "👨‍👩‍👧‍👦家庭群…"},
                        Case{"工作👩‍💻🏳️‍🌈", 4, "工作👩‍💻🏳️‍🌈"}, Case{"工作👩‍💻🏳️‍🌈计划", 3, "工作👩‍💻…"},
                        Case{"👍🏽👍🏽👍🏽", 2, "👍🏽👍🏽…"}, Case{"Cafe\u0301s", 4, "Cafe\u0301…"}}) {
    EXPECT_EQ(app::cutText(c.in, c.max), c.out) << c.in.toStdString();
  }
  // The chip limit is 4, so the fifth emoji is replaced by the ellipsis.
  EXPECT_EQ(chipName(QStringLiteral("🍎🍐🍊🍋🍌")), QStringLiteral("🍎🍐🍊🍋…"));
  // Blanks at both ends are trimmed before the limit of 12 is applied. Here 13 letters remain, so
  // one is cut; in the next check 12 remain and the text stays whole, although its raw length is
  // 14.
  EXPECT_EQ(shortPreview(QStringLiteral("  abcdefghijklm \n")), QStringLiteral("abcdefghijkl…"));
  EXPECT_EQ(shortPreview(QStringLiteral(" abcdefghijkl ")), QStringLiteral("abcdefghijkl"));

  // Modifiers become symbols and other key names go to upper case. The last two rows fix the
  // edges: an empty shortcut gives an empty label, and a missing key after the plus sign leaves
  // the separator standing.
  for (const auto& [in, out] : std::vector<std::pair<QString, QString>>{
           {"ctrl+shift+a", "⌃ + ⇧ + A"},
           {"ctrl+alt+q", "⌃ + ⌥ + Q"},
           {"ctrl+space", "⌃ + SPACE"},
           {"ctrl+f5", "⌃ + F5"},
           {"meta+enter", "⌘ + ENTER"},
           {"", ""},
           {"ctrl+", "⌃ + "}}) {
    EXPECT_EQ(app::phrase::shortcutDisplayLabel(in), out) << in.toStdString();
  }
  // The message combines the two rules above: the shortcut appears as its display label, and the
  // holder's text as a trimmed preview cut after 12 characters, with the comma counted as one.
  EXPECT_EQ(conflictMessage(QStringLiteral("ctrl+1"), phraseRow("h", "  您好，这是一段很长的常用语内容")),
            QStringLiteral("「⌃ + 1」已被「您好，这是一段很长的常用…」占用。\n替换后，原常用语将失去该快捷键。"));
}

TEST(PhraseEditState, FirstStateAndEffectiveCategory) {
  // Has a category but no group, so the call below can show that the two defaults are treated
  // differently: the default group g9 fills the gap, while the selected category "other" does not
  // displace "work".
  Phrase edited = phraseRow("p", "text", QStringLiteral("ctrl+1"), std::nullopt, QStringLiteral("work"));
  edited.priority = 3;
  edited.icon = QStringLiteral("⭐");
  edited.imageFile = QStringLiteral("img");
  edited.imagePos = 1;
  const PhraseEditState s = PhraseEditState::initial(edited, QStringLiteral("g9"), QStringLiteral("other"));
  EXPECT_EQ(s.editedId, QStringLiteral("p"));
  EXPECT_EQ(s.groupId, QStringLiteral("g9")) << "a phrase without a group takes the default group";
  EXPECT_EQ(s.categoryId, QStringLiteral("work"));
  EXPECT_EQ(s.priority, 3);
  EXPECT_EQ(s.shortcut, QStringLiteral("ctrl+1"));
  EXPECT_EQ(s.imagePos, 1);

  // A new phrase: the selected category only when it is a real one.
  EXPECT_EQ(PhraseEditState::initial(std::nullopt, std::nullopt, QStringLiteral("work")).categoryId,
            QStringLiteral("work"));
  // Ids starting with "virtual:" can be selected in the list but cannot own a phrase, so the state
  // starts without a category instead of carrying an id that must not be stored.
  EXPECT_FALSE(PhraseEditState::initial(std::nullopt, std::nullopt, QStringLiteral("virtual:recent")).categoryId);
  EXPECT_FALSE(PhraseEditState::initial(std::nullopt, std::nullopt, QStringLiteral("virtual:deleted")).categoryId);
  EXPECT_FALSE(PhraseEditState::initial(std::nullopt, std::nullopt, std::nullopt).categoryId);

  const std::vector<PhraseGroup> groups{groupRow("g1", "cat1")};
  struct Case {
    std::optional<QString> category;
    std::optional<QString> group;
    QString effective;
  };
  // The order of precedence: the state's own category, then the category of its group, then the
  // system default. The first row has both, and "x" wins over g1's "cat1". A group id that is not
  // in the list counts as no group.
  for (const Case& c : {Case{QStringLiteral("x"), QStringLiteral("g1"), "x"}, Case{std::nullopt, std::nullopt, "phrase_sys_default"},
                        Case{std::nullopt, QStringLiteral("g1"), "cat1"},
                        Case{std::nullopt, QStringLiteral("gone"), "phrase_sys_default"}}) {
    PhraseEditState st;
    st.categoryId = c.category;
    st.groupId = c.group;
    EXPECT_EQ(effectiveCategory(st, groups), c.effective);
  }

  PhraseEditState chosen;
  chosen.groupId = QStringLiteral("g1");
  // The group has to go because planSave lets a group win over a category. If g1 stayed set, the
  // "cat2" just chosen would be dropped at the save.
  chooseCategory(chosen, QStringLiteral("cat2"));
  EXPECT_EQ(chosen.categoryId, QStringLiteral("cat2"));
  EXPECT_FALSE(chosen.groupId) << "a category from the menu clears the group";

  PhraseEditState required;
  required.contentRequired = true;
  // Empty text without a picture is still no content, so a change of this kind must leave the
  // warning flag on.
  applyContentChange(required, {QString(), 0, std::nullopt});
  EXPECT_TRUE(required.contentRequired);
  applyContentChange(required, {QString(), 0, QStringLiteral("img")});
  EXPECT_FALSE(required.contentRequired) << "a picture alone clears the flag";
}

TEST(PhraseEditState, CapturesAndConflicts) {
  const Phrase a = phraseRow("a", "A", QStringLiteral("ctrl+1"));
  const Phrase b = phraseRow("b", "B", QStringLiteral("ctrl+2"));

  // The phrase's own shortcut again: "替换" queues nothing, "取消" keeps the value.
  PhraseEditState own;
  // The holder of the captured shortcut is the edited phrase itself. It is still reported as a
  // conflict, but its id must stay out of shortcutsToClear, since that list becomes the phrases
  // that the save takes the shortcut from.
  own.editedId = QStringLiteral("a");
  own.shortcut = QStringLiteral("ctrl+1");
  CaptureOutcome o = applyCapture(own, captured("ctrl+1", a));
  EXPECT_TRUE(o.conflict);
  resolveConflict(own, captured("ctrl+1", a), o.previous, true);
  EXPECT_TRUE(own.shortcutsToClear.isEmpty());
  // The last argument is the answer to the conflict question: true replaces, false cancels and
  // restores o.previous, which here equals the captured value.
  resolveConflict(own, captured("ctrl+1", a), o.previous, false);
  EXPECT_EQ(own.shortcut, QStringLiteral("ctrl+1"));

  // Cancelling puts back what the dialog held just before this capture.
  PhraseEditState s;
  s.shortcut = QStringLiteral("ctrl+9");
  // A free combination is accepted at once, which moves the point of return: a later cancel goes
  // back to ctrl+5, not to the ctrl+9 the state began with.
  EXPECT_FALSE(applyCapture(s, captured("ctrl+5")).conflict);
  EXPECT_EQ(s.shortcut, QStringLiteral("ctrl+5"));
  // applyCapture writes the new shortcut into the state before the conflict is answered. The
  // caller therefore has to keep o.previous and hand it to resolveConflict, or a cancel has
  // nothing to restore.
  o = applyCapture(s, captured("ctrl+1", a));
  EXPECT_EQ(s.shortcut, QStringLiteral("ctrl+1"));
  resolveConflict(s, captured("ctrl+1", a), o.previous, false);
  EXPECT_EQ(s.shortcut, QStringLiteral("ctrl+5"));

  // Two replacements queue both holders.
  o = applyCapture(s, captured("ctrl+1", a));
  resolveConflict(s, captured("ctrl+1", a), o.previous, true);
  // The second replacement adds to the queue and does not reset it, so "a" stays listed although
  // ctrl+1 is no longer wanted. Sorting that out is left to the write, as the database test below
  // shows.
  o = applyCapture(s, captured("ctrl+2", b));
  resolveConflict(s, captured("ctrl+2", b), o.previous, true);
  EXPECT_EQ(s.shortcutsToClear, (QStringList{"a", "b"}));
  EXPECT_EQ(s.shortcut, QStringLiteral("ctrl+2"));
}

TEST(PhraseEditState, SaveWritesTable) {
  // Refused: no content and no picture.
  PhraseEditState empty;
  EXPECT_TRUE(planSave(empty).refused);
  PhraseEditState pictureOnly;
  pictureOnly.imageFile = QStringLiteral("img");
  EXPECT_FALSE(planSave(pictureOnly).refused);

  // A new phrase with neither group nor category: no category (the store's default).
  PhraseEditState add;
  // Without an editedId the plan becomes an add. Group and category are both set on purpose, to
  // show which of them gets stored.
  add.content = QStringLiteral("hi");
  add.categoryId = QStringLiteral("work");
  add.groupId = QStringLiteral("g1");
  add.shortcut = QStringLiteral("ctrl+1");
  add.shortcutsToClear = {QStringLiteral("a")};
  PhraseSavePlan plan = planSave(add);
  ASSERT_TRUE(plan.add);
  EXPECT_EQ(plan.add->groupId, QStringLiteral("g1"));
  EXPECT_FALSE(plan.add->categoryId) << "a group is set: the category is not stored";
  EXPECT_EQ(plan.takeShortcutFrom, (QStringList{"a"}));
  // With the group gone, the same state now stores its category.
  add.groupId.reset();
  EXPECT_EQ(planSave(add).add->categoryId, QStringLiteral("work"));

  // An edit that changed nothing writes nothing.
  PhraseEditState edit;
  // The content is assigned directly, without its edited flag. planSave goes by the flags and not
  // by the values, so the plan is neither refused nor does it hold an update.
  edit.editedId = QStringLiteral("p");
  edit.content = QStringLiteral("x");
  plan = planSave(edit);
  EXPECT_FALSE(plan.refused);
  EXPECT_FALSE(plan.update);
  EXPECT_FALSE(plan.add);
  // Only the priority changed: only the priority.
  choosePriority(edit, 2);
  plan = planSave(edit);
  ASSERT_TRUE(plan.update);
  EXPECT_EQ(plan.update->priority, 2);
  // The unmarked content "x" must not slip in either. Writing untouched fields could overwrite
  // changes made elsewhere while the dialog was open.
  EXPECT_FALSE(plan.update->content || plan.update->clearShortcut || plan.update->shortcut || plan.update->clearGroup ||
               plan.update->groupId || plan.update->clearCategory || plan.update->clearIcon || plan.update->clearImage ||
               plan.update->imagePos);

  // An edit with every part changed and everything cleared.
  edit = PhraseEditState();
  edit.editedId = QStringLiteral("p");
  // A field that is marked as edited but has no value turns into a clear flag. Unset alone would
  // be ambiguous, because in an update an absent value means leave as it is.
  edit.edited = PhraseEdits::all();
  edit.content = QStringLiteral("x");
  // A holder is queued but the state ends up without a shortcut, as when the user replaces one and
  // then removes it again. The holder must keep its combination then.
  edit.shortcutsToClear = {QStringLiteral("a")};
  plan = planSave(edit);
  ASSERT_TRUE(plan.update);
  EXPECT_TRUE(plan.update->clearShortcut);
  EXPECT_TRUE(plan.update->clearGroup);
  EXPECT_TRUE(plan.update->clearCategory);
  EXPECT_TRUE(plan.update->clearIcon);
  EXPECT_TRUE(plan.update->clearImage);
  EXPECT_EQ(plan.update->content, QStringLiteral("x"));
  EXPECT_TRUE(plan.takeShortcutFrom.isEmpty()) << "without a shortcut nothing is taken over";

  edit.groupId = QStringLiteral("g1");
  edit.categoryId = QStringLiteral("work");
  edit.icon = QStringLiteral("⭐");
  edit.imageFile = QStringLiteral("img");
  edit.imagePos = 2;
  edit.priority = 4;
  edit.shortcut = QStringLiteral("ctrl+3");
  plan = planSave(edit);
  EXPECT_EQ(plan.update->groupId, QStringLiteral("g1"));
  // Both were set and marked; the group wins, and the stored category is cleared so that the row
  // does not hold two answers.
  EXPECT_TRUE(plan.update->clearCategory);
  EXPECT_EQ(plan.update->icon, QStringLiteral("⭐"));
  EXPECT_EQ(plan.update->imageFile, QStringLiteral("img"));
  EXPECT_EQ(plan.update->imagePos, 2);
  EXPECT_EQ(plan.update->priority, 4);
  EXPECT_EQ(plan.update->shortcut, QStringLiteral("ctrl+3"));
}

TEST(PhraseDialogRules, CategoriesMenusOrderAndPictureSizes) {
  const std::vector<PhraseGroup> groups{groupRow("g1", "work"), groupRow("g2", "home"), groupRow("g3", "work")};
  struct MoveCase {
    Phrase phrase;
    QString category;
  };
  // A group decides through its own category: g2 leads to "home". A group missing from the list
  // and a category that is set but empty both fall back to the system default.
  for (const MoveCase& c : {MoveCase{phraseRow("p", "x", std::nullopt, QStringLiteral("g2")), "home"},
                            MoveCase{phraseRow("p", "x", std::nullopt, std::nullopt, QStringLiteral("work")), "work"},
                            MoveCase{phraseRow("p", "x", std::nullopt, QStringLiteral("gone")), "phrase_sys_default"},
                            MoveCase{phraseRow("p", "x"), "phrase_sys_default"},
                            MoveCase{phraseRow("p", "x", std::nullopt, std::nullopt, QString()), "phrase_sys_default"}}) {
    EXPECT_EQ(moveDialogCategory(groups, c.phrase), c.category);
  }
  // The first argument wins over the second, the selected category, which counts only when it is
  // not a virtual one. Otherwise the system default is used.
  EXPECT_EQ(groupDialogCategory(std::nullopt, QStringLiteral("virtual:recent")), QStringLiteral("phrase_sys_default"));
  EXPECT_EQ(groupDialogCategory(std::nullopt, QStringLiteral("work")), QStringLiteral("work"));
  EXPECT_EQ(groupDialogCategory(QStringLiteral("home"), QStringLiteral("work")), QStringLiteral("home"));
  EXPECT_EQ(groupDialogCategory(std::nullopt, std::nullopt), QStringLiteral("phrase_sys_default"));

  std::vector<PhraseCategory> cats(4);
  cats[0].id = "phrase_sys_default";
  cats[0].isSystem = true;
  cats[1].id = "work";
  cats[2].id = "sys_other";
  cats[2].isSystem = true;
  cats[3].id = "home";
  QStringList ids;
  for (const PhraseCategory& c : categoryMenuCandidates(cats)) ids << c.id;
  // The default category stays in the menu although it is a system one; the other system category
  // is left out. The input order is kept.
  EXPECT_EQ(ids, (QStringList{"phrase_sys_default", "work", "home"}));
  EXPECT_EQ(groupsOfCategory(groups, "work").size(), 2u);

  const QStringList order{"first", "second", "third"};
  // The dragged id is taken out first and then put in before the target: without "first" the list
  // is second, third, and inserting before "third" gives second, first, third.
  EXPECT_EQ(groupDropOrder(order, "first", "third"), (QStringList{"second", "first", "third"}));
  EXPECT_EQ(groupDropOrder(order, "third", "first"), (QStringList{"third", "first", "second"}));
  // Dropping a group on itself yields no order at all, so a caller can tell that there is nothing
  // to write. A target that is not in the list puts the dragged group at the end.
  EXPECT_EQ(groupDropOrder(order, "second", "second"), std::nullopt);
  EXPECT_EQ(groupDropOrder(order, "first", "gone"), (QStringList{"second", "third", "first"}));

  struct Fit {
    std::optional<QSizeF> natural;
    QSizeF shown;
  };
  // Pictures shrink to fit 260 by 96 with their proportions kept, and are not enlarged. 1000 by
  // 200 is scaled by 0.26 to 260 by 52; 100 by 400 by 0.24 to 24 by 96. An unknown size or a zero
  // width gives the fixed 120 by 90.
  for (const Fit& f : {Fit{QSizeF(1000, 200), QSizeF(260, 52)}, Fit{QSizeF(100, 400), QSizeF(24, 96)},
                       Fit{QSizeF(50, 20), QSizeF(50, 20)}, Fit{std::nullopt, QSizeF(120, 90)},
                       Fit{QSizeF(0, 20), QSizeF(120, 90)}}) {
    EXPECT_EQ(fitPhraseImage(f.natural), f.shown);
  }
}

// ---- the save on a database --------------------------------------------------------

class PhraseTakeoverTest : public PhraseDbFixture {};

TEST_F(PhraseTakeoverTest, OnlyTheHolderOfTheSavedShortcutLosesItInTheSameWrite) {
  const Phrase a = add(QStringLiteral("A"), QStringLiteral("ctrl+1"));
  // Added with a spelling other than the canonical ctrl+2, and it must still lose the shortcut to
  // C below.
  const Phrase b = add(QStringLiteral("B"), QStringLiteral("Ctrl + 2"));
  const Phrase c = add(QStringLiteral("C"));
  // C captured ctrl+1 (replace A), then ctrl+2 (replace B), and keeps ctrl+2.
  PhraseEditState s = PhraseEditState::initial(c, std::nullopt, std::nullopt);
  CaptureOutcome o = applyCapture(s, captured("ctrl+1", a));
  resolveConflict(s, captured("ctrl+1", a), o.previous, true);
  o = applyCapture(s, captured("ctrl+2", b));
  resolveConflict(s, captured("ctrl+2", b), o.previous, true);
  const PhraseSavePlan plan = planSave(s);
  // Update and takeover go into one call, so they succeed or fail together. Both holders were
  // queued during the captures, but just the one whose combination equals the saved ctrl+2 may
  // lose it.
  await(dao->updatePhrase(c.id, *plan.update, plan.takeShortcutFrom));
  EXPECT_EQ(phrase(a.id).shortcut, QStringLiteral("ctrl+1")) << "A's combination was replaced again: A keeps it";
  EXPECT_FALSE(phrase(b.id).shortcut.has_value());
  EXPECT_EQ(phrase(c.id).shortcut, QStringLiteral("ctrl+2"));

  // A new phrase takes A's shortcut.
  PhraseEditState n = PhraseEditState::initial(std::nullopt, std::nullopt, std::nullopt);
  n.content = QStringLiteral("N");
  // Reads A again, because the local copy dates from before the first save.
  o = applyCapture(n, captured("ctrl+1", phrase(a.id)));
  resolveConflict(n, captured("ctrl+1", phrase(a.id)), o.previous, true);
  const PhraseSavePlan addPlan = planSave(n);
  const Phrase added = await(dao->addPhrase(*addPlan.add, true, addPlan.takeShortcutFrom));
  EXPECT_FALSE(phrase(a.id).shortcut.has_value());
  EXPECT_EQ(phrase(added.id).shortcut, QStringLiteral("ctrl+1"));
}

// The edited phrase put in the trash by a pull while its dialog is open: a save that
// would take a live phrase's shortcut is refused whole, and the live phrase keeps it.
// A save that takes nothing, and a takeover by a live phrase, still go through.
TEST_F(PhraseTakeoverTest, APhraseTrashedMeanwhileTakesNoShortcutFromALiveOne) {
  struct Case {
    const char* name;
    bool trashed;     // C is in the trash when "确定" is pressed
    bool takeA;       // C takes A's ctrl+1 (else it only changes its text)
    bool aStillHolds; // A still holds ctrl+1 at the save
    bool refused;
  };
  // The refusal needs all three conditions at once: C is trashed, it wants the shortcut, and a
  // live phrase still holds it. Each of the other rows drops at least one of them.
  const Case cases[] = {
      {"live phrase takes the shortcut", false, true, true, false},
      {"trashed phrase would take it from a live one", true, true, true, true},
      {"trashed phrase whose holder gave it up meanwhile", true, true, false, false},
      {"trashed phrase edited without a takeover", true, false, true, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // One fixture serves the whole loop, so rows of earlier rounds remain; the checks look phrases
    // up by id.
    const Phrase a = add(QStringLiteral("A"), QStringLiteral("ctrl+1"));
    const Phrase c = add(QStringLiteral("C"));
    PhraseEditState s = PhraseEditState::initial(c, std::nullopt, std::nullopt);
    s.content = QStringLiteral("C edited");
    // Set by hand because the content is assigned directly. Without it the round that takes
    // nothing would have an empty plan and stop at the assertion below.
    s.edited.content = true;
    if (k.takeA) {
      const CaptureOutcome o = applyCapture(s, captured("ctrl+1", a));
      resolveConflict(s, captured("ctrl+1", a), o.previous, true);
    }
    const PhraseSavePlan plan = planSave(s);
    ASSERT_TRUE(plan.update.has_value());
    // The changes arrive after the plan is made and before it is written, so the plan rests on an
    // outdated view and the write itself has to check the current rows.
    if (k.trashed) pull(QStringLiteral("phrases"), c.id, QStringLiteral("status = 2"));
    if (!k.aStillHolds) pull(QStringLiteral("phrases"), a.id, QStringLiteral("shortcut = NULL"));

    QFuture<void> write = dao->updatePhrase(c.id, *plan.update, plan.takeShortcutFrom);
    if (k.refused) {
      // Caught by hand instead of with EXPECT_THROW so that the message can be compared too.
      try {
        await(write);
        ADD_FAILURE() << "the save went through";
      } catch (const app::phrase::PhraseArgumentError& e) {
        EXPECT_STREQ(e.what(), app::phrase::kMsgPhraseMissing);
      }
      EXPECT_EQ(phrase(a.id).shortcut, QStringLiteral("ctrl+1")) << "the live phrase keeps its hotkey";
      // The text change alone would have been accepted, as the last row of the table shows, so
      // this proves that the refusal covers the whole save.
      EXPECT_EQ(phrase(c.id).content, QStringLiteral("C")) << "nothing of the edit is written";
      EXPECT_FALSE(phrase(c.id).shortcut.has_value());
      continue;
    }
    await(write);
    EXPECT_EQ(phrase(c.id).content, QStringLiteral("C edited"));
    if (k.takeA) {
      EXPECT_EQ(phrase(c.id).shortcut, QStringLiteral("ctrl+1"));
      // In the round where A gave the shortcut up, the pull had already emptied it; in the first
      // round it is the save that does so.
      EXPECT_FALSE(phrase(a.id).shortcut.has_value());
    } else {
      EXPECT_EQ(phrase(a.id).shortcut, QStringLiteral("ctrl+1"));
    }
  }
}

TEST_F(PhraseTakeoverTest, AFailedSaveTakesNothingAway) {
  const Phrase a = add(QStringLiteral("A"), QStringLiteral("ctrl+1"));
  app::phrase::NewPhrase p;
  p.content = QStringLiteral("new");
  p.shortcut = QStringLiteral("ctrl+1");
  p.categoryId = QStringLiteral("no-such-category");  // refused: the category is not there
  // A is named as the holder to take from, so a takeover that was kept despite the failing insert
  // would show as a missing shortcut in the last check.
  QFuture<app::db::Phrase> write = dao->addPhrase(p, true, {a.id});
  EXPECT_THROW(await(write), std::exception);
  EXPECT_EQ(phrase(a.id).shortcut, QStringLiteral("ctrl+1"));
}

}  // namespace
