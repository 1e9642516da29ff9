// The save plan of a task's time points: what it deletes, adds and rewrites, also when
// rows were added, changed or deleted elsewhere after the editor read them.

#include "app/modules/alarm/editing/reminder_write_plan.h"

#include <gtest/gtest.h>

#include <optional>

using namespace app::alarm;
using namespace app::alarm::editing;
using Kind = ReminderWrite::Kind;

namespace {

// The task id is the same for all rows and the defaults are no advance and no name, so two rows
// differ just in what a case spells out.
app::db::Reminder row(const QString& id, const QString& time, int64_t advance = 0, const QString& name = {}) {
  app::db::Reminder r;
  r.id = id;
  r.taskId = QStringLiteral("t1");
  r.time = time;
  r.advance = advance;
  r.name = name;
  return r;
}

RepeatRule ruleOf(RepeatType type) {
  RepeatRule r;
  r.type = type;
  return r;
}

// A case sets three states side by side: what is stored now, what the editor holds, and what the
// editor once read. Comparing the editor with the read rows tells its own changes from those made
// elsewhere, which show as stored rows differing from the read ones.
struct PlanCase {
  const char* what;
  std::vector<app::db::Reminder> stored;
  std::vector<app::db::Reminder> editor;
  RepeatRule rule;
  std::vector<QString> deletes;
  std::vector<ReminderWrite> writes;
  // What the editor read of the stored rows (none: exactly the stored rows), and the
  // ids its own earlier saves deleted.
  std::optional<std::vector<app::db::Reminder>> read = std::nullopt;
  std::vector<QString> deletedHere = {};
};

}  // namespace

TEST(PlanReminderWrites, Table) {
  RepeatRule interval = ruleOf(RepeatType::interval);
  // The time of day of this start is what an interval rule's single reminder gets, hence the
  // "09:05" in the expected writes; the rows in the editor play no part.
  interval.startAt = QDateTime(QDate(2026, 3, 7), QTime(9, 5));
  // The last two cases share stored 09:30 and read 08:00. An editor still at 08:00 changed
  // nothing, so the 09:30 stays; an editor at 10:00 differs from what it read and overwrites it. A
  // row that was never read is neither deleted nor rewritten.
  const std::vector<PlanCase> cases = {
      {"unchanged rows write nothing", {row("a", "08:00"), row("b", "09:00", 5, "x")},
       {row("a", "08:00"), row("b", "09:00", 5, "x")}, ruleOf(RepeatType::daily), {}, {}},
      {"removed row deleted, new row added, changed row rewritten",
       {row("a", "08:00"), row("b", "09:00"), row("c", "10:00")},
       {row("b", "09:30", 10, "n"), row("tmp_1", "11:00", 0, "new"), row("c", "10:00")},
       ruleOf(RepeatType::daily),
       {"a"},
       {{Kind::update, "b", "09:30", 10, "n"}, {Kind::add, "tmp_1", "11:00", 0, "new"}}},
      {"a name change alone is a rewrite", {row("a", "08:00", 0, "old")}, {row("a", "08:00", 0, "new")},
       ruleOf(RepeatType::weekly), {}, {{Kind::update, "a", "08:00", 0, "new"}}},
      {"a stale id (deleted by an earlier save of another type) comes back",
       {},
       {row("gone", "07:00", 15, "wake")},
       ruleOf(RepeatType::daily),
       {},
       {{Kind::add, "gone", "07:00", 15, "wake"}},
       std::vector<app::db::Reminder>{},
       {"gone"}},
      {"an empty editor list deletes every stored row", {row("a", "08:00"), row("b", "09:00")}, {},
       ruleOf(RepeatType::monthly), {"a", "b"}, {}},
      {"interval with a start: one reminder at the start's time, editor rows unused",
       {row("a", "08:00"), row("b", "09:00")},
       {row("a", "08:00"), row("tmp_2", "12:00")},
       interval,
       {"a", "b"},
       {{Kind::add, {}, "09:05", 0, {}}}},
      {"interval without a start: no reminders", {row("a", "08:00")}, {row("tmp_1", "12:00")},
       ruleOf(RepeatType::interval), {"a"}, {}},
      // Rows stored after the editor read (pulled from another device meanwhile).
      {"a row added elsewhere stays beside a new row", {row("a", "08:00"), row("pulled", "18:00")},
       {row("a", "08:00"), row("tmp_1", "12:00")}, ruleOf(RepeatType::daily),
       {},
       {{Kind::add, "tmp_1", "12:00", 0, {}}},
       std::vector{row("a", "08:00")}},
      {"deleting the row read keeps the row added elsewhere", {row("a", "08:00"), row("pulled", "18:00")}, {},
       ruleOf(RepeatType::daily), {"a"}, {}, std::vector{row("a", "08:00")}},
      {"an interval rule deletes only the rows read", {row("a", "08:00"), row("pulled", "18:00")}, {}, interval,
       {"a"}, {{Kind::add, {}, "09:05", 0, {}}}, std::vector{row("a", "08:00")}},
      {"a row deleted elsewhere is not written again", {row("a", "08:00")},
       {row("a", "08:00"), row("b", "20:00", 5)}, ruleOf(RepeatType::daily), {}, {},
       std::vector{row("a", "08:00"), row("b", "20:00")}},
      {"a row changed elsewhere and not here keeps the change", {row("a", "09:30")},
       {row("a", "08:00"), row("tmp_1", "12:00")}, ruleOf(RepeatType::daily),
       {},
       {{Kind::add, "tmp_1", "12:00", 0, {}}},
       std::vector{row("a", "08:00")}},
      {"a row changed here is written over a change elsewhere", {row("a", "09:30")}, {row("a", "10:00")},
       ruleOf(RepeatType::daily), {}, {{Kind::update, "a", "10:00", 0, {}}}, std::vector{row("a", "08:00")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ReadTimePoints read;
    // Without rows of its own a case counts the stored rows as read, so nothing seems to have
    // changed elsewhere.
    read.take(c.read.value_or(c.stored));
    // An id deleted by this editor's own earlier save may be added again under the same id,
    // whereas a row read before and now missing was deleted elsewhere and stays away.
    for (const QString& id : c.deletedHere) read.deletedHere.insert(id);
    const auto plan = planReminderWrites(c.stored, c.editor, c.rule, read);
    // Both lists are compared in order: deletes follow the stored rows, and writes follow the
    // editor's rows, so the update of "b" comes before the add of "tmp_1".
    EXPECT_EQ(plan.deletes, c.deletes);
    EXPECT_EQ(plan.writes, c.writes);
  }
}
