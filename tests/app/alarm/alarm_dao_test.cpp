// AlarmDao over an in-memory database: stamping, status changes, fire-time upkeep,
// copies, permanent deletion with its media, categories and groups, presets.
#include "alarm_test_support.h"

#include "app/core/foundation/shared_preferences.h"
#include "app/modules/alarm/data/alarm_text.h"
#include "app/modules/alarm/models/repeat_rule.h"
#include "app/modules/alarm/services/preset_category.h"
#include "support/purge_release_cases.h"

#include <QSet>

namespace {

using namespace alarm_test;
using app::alarm::AlarmStore;
using app::alarm::MediaFile;
using app::alarm::NewTask;
using app::db::Category;
using app::db::Executor;
using app::db::Reminder;
using app::db::Task;
using app::db::TaskGroup;

// Runs the DAO's writes through their futures with await, then reads the rows back through the
// store or with raw SQL and compares them with exact stamps and fire times. The clock moves only
// when a test sets it, so it must be set before the call whose stamp is checked. The media and
// usage fakes record deleted files and reported events, and a test clears them before the step it
// measures. Changes from another device are played in with pullRow, which bypasses the DAO and
// leaves the row with nothing to push. Cases looped inside one test share the database, so they
// create rows of their own or put shared ones back.
class AlarmDaoTest : public DaoFixture {
 protected:
  // The group is part of the insert itself, so the task needs no later updateTask to get into it.
  // The repeat rule and the other fields keep the defaults of NewTask.
  Task addGroupedTask(const QString& title, const QString& categoryId, const QString& groupId) {
    NewTask n;
    n.categoryId = categoryId;
    n.groupId = groupId;
    n.title = title;
    return await(dao->addTask(n));
  }
  // Reads through the store, so the reminders of a task with a deletion mark are returned too.
  // Callers depend on the order: the copy test compares the entries by position with the order
  // they were added in.
  std::vector<Reminder> remindersOf(const QString& taskId) {
    return sync([taskId](AlarmStore& s) { return s.remindersOfTask(taskId); });
  }
  // A query that yields no value gives -1, which no real count equals, so a wrong query fails the
  // check instead of passing as zero. The parameters are bound in the order of the question marks.
  int64_t count(const QString& sql, const app::db::SqlParams& params = {}) {
    return db->runSync([=](Executor& x) { return x.selectValue<int64_t>(sql, params).value_or(-1); });
  }
  // For statements without bound values, such as the triggers that make a write fail. An id that a
  // caller needs has to be put into the text beforehand.
  void exec(const QString& sql) {
    db->runSync([=](Executor& x) { x.exec(sql); });
  }
  // Writes the row past the DAO, since saving a detail adds no media_refs rows by itself. A null
  // server reference stands for media without a server copy. With OrIgnore a row that clashes with
  // a stored one is skipped without an error, so each call in a test uses a new local reference.
  void insertMediaRef(const QString& local, const std::optional<QString>& server, const QString& kind,
                      const QString& owner) {
    db->runSync([=](Executor& x) {
      app::db::MediaRefsCompanion m;
      m.localRef = local;
      m.serverRef = server;
      m.kind = kind;
      m.taskId = owner;
      m.createdAt = int64_t{1};
      x.insert(m, app::db::InsertMode::OrIgnore);
    });
  }
  // Builds a Delta: a text, one image embed for each reference, and the closing newline. For the
  // single reference a the result is [{"insert":"note
  // "},{"insert":{"vorlenta_image":"a"}},{"insert":"\n"}]. Repeated references stay repeated, and
  // an empty list gives only the text and the newline. References are pasted in unescaped, so they
  // must not contain quotes or backslashes.
  static QString docWithImages(const QStringList& refs) {
    QString doc = QStringLiteral("[{\"insert\":\"note \"}");
    for (const QString& r : refs) doc += QStringLiteral(",{\"insert\":{\"vorlenta_image\":\"%1\"}}").arg(r);
    return doc + QStringLiteral(",{\"insert\":\"\\n\"}]");
  }
};

// A pull of another device's row, as the sync apply writes it: the columns, the
// deletion mark as the server has it, nothing to push.
void pullRow(app::db::AppDatabase& db, const char* table, const QString& id, const QString& sets,
             app::db::SqlParams params = {}) {
  // The id is bound last because its question mark in the WHERE clause comes after those in the
  // SET part.
  params.emplace_back(id);
  db.runSync([&](Executor& x) {
    // Table and SET text are pasted into the statement, so they must be fixed text of the test;
    // only values can be bound. The table is quoted because groups is a keyword in SQLite.
    // updated_at changes only if the SET text names it. With sync_state at 0, a later 1 shows that
    // the DAO wrote the row.
    x.execute(QStringLiteral("UPDATE \"%1\" SET %2, sync_state = 0 WHERE id = ?").arg(QLatin1String(table), sets), params);
  });
}

TEST_F(AlarmDaoTest, DailyReminderWithLeadFiresAtLeadThenAtTimeThenTomorrow) {
  const Task t = addTask(QStringLiteral("晨跑"), app::alarm::RepeatType::daily);
  // A lead of 10 minutes gives each day two fires: 08:00 less 10 minutes is 07:50, then 08:00
  // itself. At 07:00 both are still ahead, so the earlier one is stored.
  const Reminder r = await(dao->addReminder(t.id, QStringLiteral("08:00"), 10));
  EXPECT_EQ(localText(r.nextFireAt), "2025-03-10 07:50:00");

  clock.setLocal(local("2025-03-10 07:50:00"));  // a fire at an exact second
  await(dao->advanceReminder(r.id));
  // The fire at the current second does not count as the next one. If it did, advancing at
  // 07:50:00 would store 07:50 again and the reminder would not move on.
  EXPECT_EQ(localText(reminder(r.id).nextFireAt), "2025-03-10 08:00:00");

  // A recompute between the early fire and the due time keeps the due time, so the
  // early pop-up is not given twice.
  clock.setLocal(local("2025-03-10 07:55:00"));
  await(dao->recomputeAllNextFire());
  EXPECT_EQ(localText(reminder(r.id).nextFireAt), "2025-03-10 08:00:00");

  clock.setLocal(local("2025-03-10 08:00:00"));
  await(dao->advanceReminder(r.id));
  // At 08:00:00 both fires of the day are used up, so the next one is tomorrow's early fire at
  // 07:50, not tomorrow's due time.
  EXPECT_EQ(localText(reminder(r.id).nextFireAt), "2025-03-11 07:50:00");

  // Fire times are local state: none of this marked the task beyond the add.
  EXPECT_EQ(task(t.id).updatedAt, localSec("2025-03-10 07:00:00"));
}

TEST_F(AlarmDaoTest, EachRuleMovesThroughItsFires) {
  // Added at 07:00 on Monday 2025-03-10; each fire advances the reminder at its moment.
  app::alarm::RepeatRule onceRule;
  // The date carries only the day; the time of day comes from the reminder, here 08:00.
  onceRule.date = local("2025-03-10 00:00");
  app::alarm::RepeatRule weeklyRule;
  weeklyRule.type = app::alarm::RepeatType::weekly;
  // Weekday 1 is Monday and 3 is Wednesday: from Monday the 10th the fires fall on the 10th, the
  // 12th and then Monday the 17th.
  weeklyRule.weekdays = {1, 3};
  struct Case {
    const char* name;
    int64_t type;
    QString config;
    int64_t advance;
    std::vector<const char*> fires;  // the fire times, the last one is none
  };
  const Case cases[] = {
      {"once", app::alarm::RepeatType::once, onceRule.toConfigJson(), 0, {"2025-03-10 08:00:00", "none"}},
      {"once with lead", app::alarm::RepeatType::once, onceRule.toConfigJson(), 15,
       {"2025-03-10 07:45:00", "2025-03-10 08:00:00", "none"}},
      {"weekly", app::alarm::RepeatType::weekly, weeklyRule.toConfigJson(), 0,
       {"2025-03-10 08:00:00", "2025-03-12 08:00:00", "2025-03-17 08:00:00"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The case before left the clock at its last fire, so it goes back to the start; otherwise the
    // first fire of the next case would already have passed.
    clock.setLocal(local("2025-03-10 07:00:00"));
    const Task t = addTask(QString::fromLatin1(c.name), c.type, c.config);
    const Reminder r = await(dao->addReminder(t.id, QStringLiteral("08:00"), c.advance));
    std::vector<std::string> seen = {localText(r.nextFireAt)};
    // A rule that runs out stops the loop with "none", while the weekly rule has no end and is cut
    // off at the number of expected fires. Each stored fire time becomes the next clock time, so a
    // wrong fire also shifts those after it and the whole sequence shows in the failure.
    while (seen.size() < c.fires.size() && seen.back() != "none") {
      clock.setLocal(local(seen.back().c_str()));
      await(dao->advanceReminder(r.id));
      seen.push_back(localText(reminder(r.id).nextFireAt));
    }
    EXPECT_EQ(seen, std::vector<std::string>(c.fires.begin(), c.fires.end()));
    EXPECT_EQ(task(t.id).status, 0);  // only interval rules with an end complete
  }
}

// One task goes through all the steps, so each step starts from the state the step before left,
// and their order matters. The previous status is held only while the task is in the bin (status
// 2), where the restore needs it to know whether to go back to active or completed.
TEST_F(AlarmDaoTest, SetTaskStatusTransitions) {
  const Task t = addTask(QStringLiteral("t"), app::alarm::RepeatType::daily);
  const Reminder r = await(dao->addReminder(t.id, QStringLiteral("09:00")));
  struct Step {
    const char* at;
    int64_t status;  // -1: restoreFromDeleted
    int64_t expectStatus;
    std::optional<int64_t> expectPrev;
    bool expectCompletedAt;
    const char* expectFire;
  };
  const Step steps[] = {
      {"2025-03-10 07:10", 1, 1, std::nullopt, true, "none"},
      {"2025-03-10 07:20", 2, 2, 1, false, "none"},                        // recycled from completed
      {"2025-03-10 07:30", -1, 1, std::nullopt, true, "none"},             // restored to completed
      {"2025-03-10 07:40", 0, 0, std::nullopt, false, "2025-03-10 09:00:00"},
      {"2025-03-10 07:50", 2, 2, 0, false, "none"},
      {"2025-03-10 08:00", -1, 0, std::nullopt, false, "2025-03-10 09:00:00"},  // restored to active
  };
  for (const Step& s : steps) {
    clock.setLocal(local(s.at));
    if (s.status < 0) await(dao->restoreFromDeleted(t.id));
    else await(dao->setTaskStatus(t.id, s.status));
    const Task now = task(t.id);
    SCOPED_TRACE(s.at);
    EXPECT_EQ(now.status, s.expectStatus);
    EXPECT_EQ(now.prevStatus, s.expectPrev);
    // The completion time is stamped whenever the task enters status 1, by a restore too:
    // completed at 07:10, binned at 07:20 and restored at 07:30, it carries 07:30. In the other
    // statuses it is empty.
    EXPECT_EQ(now.completedAt, s.expectCompletedAt ? std::optional<int64_t>(localSec(s.at)) : std::nullopt);
    // Only an active task has a fire time. Back in status 0 at 07:40 or 08:00 it gets 09:00 of the
    // same day, because that time has not passed yet.
    EXPECT_EQ(localText(reminder(r.id).nextFireAt), s.expectFire);
    EXPECT_EQ(now.updatedAt, localSec(s.at));
    EXPECT_EQ(now.syncState, 1);
  }
  // Snoozing a reminder of a task that is not active changes nothing.
  await(dao->setTaskStatus(t.id, 1));
  await(dao->snoozeReminder(r.id, 10));
  EXPECT_EQ(reminder(r.id).time, QStringLiteral("09:00"));
}

TEST_F(AlarmDaoTest, SnoozeShiftsTheStoredTimeAndMarksTheTask) {
  const Task t = addTask(QStringLiteral("t"), app::alarm::RepeatType::daily);
  const Reminder r = await(dao->addReminder(t.id, QStringLiteral("08:00")));
  // Half a minute past the fire. The snooze adds its 10 minutes to the stored time, 08:00, and not
  // to the clock, so the seconds do not appear in the result: 08:10 and a fire at 08:10:00.
  clock.setLocal(local("2025-03-10 08:00:30"));
  await(dao->snoozeReminder(r.id, 10));
  const Reminder after = reminder(r.id);
  EXPECT_EQ(after.time, QStringLiteral("08:10"));
  EXPECT_EQ(localText(after.nextFireAt), "2025-03-10 08:10:00");
  // Unlike advancing, a snooze changes what is synced, the stored time, so the task gets a new
  // stamp.
  EXPECT_EQ(task(t.id).updatedAt, localSec("2025-03-10 08:00:30"));
}

TEST_F(AlarmDaoTest, IntervalRuleWithEndCompletesTheTask) {
  app::alarm::RepeatRule rule;
  rule.type = app::alarm::RepeatType::interval;
  rule.intervalMode = QStringLiteral("regular");
  rule.parts = app::alarm::RuleMap{{"day", 1}};
  rule.startAt = local("2025-03-10 08:00");
  // With a step of one day from 08:00 on the 10th, the 11th at 08:00 is still before this end at
  // 08:30, while the 12th is past it. The series therefore has two occurrences.
  rule.endAt = local("2025-03-11 08:30");
  const Task t = addTask(QStringLiteral("疗程"), app::alarm::RepeatType::interval, rule.toConfigJson());
  const Reminder r = await(dao->addReminder(t.id, QStringLiteral("08:00")));
  EXPECT_EQ(localText(r.nextFireAt), "2025-03-10 08:00:00");

  clock.setLocal(local("2025-03-10 08:00:00"));
  await(dao->advanceReminder(r.id));
  EXPECT_EQ(localText(reminder(r.id).nextFireAt), "2025-03-11 08:00:00");
  // One occurrence is still to come, so the task must stay active after the first fire.
  EXPECT_EQ(task(t.id).status, 0);

  // The last occurrence has fired: advancing completes the task.
  clock.setLocal(local("2025-03-11 08:00:00"));
  await(dao->advanceReminder(r.id));
  EXPECT_EQ(task(t.id).status, 1);
  // The completion is stamped with the moment of the advance, not with the end of the rule at
  // 08:30.
  EXPECT_EQ(task(t.id).completedAt, localSec("2025-03-11 08:00:00"));
  EXPECT_EQ(reminder(r.id).nextFireAt, std::nullopt);

  // Recomputing a task whose series ended while nothing advanced it completes it too.
  clock.setLocal(local("2025-03-11 09:00:00"));
  const Task t2 = addTask(QStringLiteral("疗程2"), app::alarm::RepeatType::interval, rule.toConfigJson());
  const Reminder r2 = await(dao->addReminder(t2.id, QStringLiteral("08:00")));
  // At 09:00 the end at 08:30 has passed, so there is no fire to store. Adding the reminder does
  // not complete the task; that is left to the recompute below, which finds an active task with an
  // ended series.
  EXPECT_EQ(r2.nextFireAt, std::nullopt);
  EXPECT_EQ(task(t2.id).status, 0);
  await(dao->recomputeTaskNextFire(t2.id));
  EXPECT_EQ(task(t2.id).status, 1);
}

TEST_F(AlarmDaoTest, RecomputeCountsIntervalsFromTheAnchor) {
  // An interval rule without a start of its own counts from anchorAt, in every
  // operation alike.
  app::alarm::RepeatRule rule;
  rule.type = app::alarm::RepeatType::interval;
  rule.parts = app::alarm::RuleMap{{"day", 3}};
  NewTask nt;
  nt.categoryId = QStringLiteral("sys_default");
  nt.title = QStringLiteral("浇花");
  nt.repeatType = app::alarm::RepeatType::interval;
  nt.repeatConfig = rule.toConfigJson();
  // The anchor lies a day before the task is added, which tells the two starting points apart:
  // three days from the 9th is the 12th, while counting from the day of the add would give the
  // 13th. The anchor's 06:00 plays no part, as the time of day is the reminder's.
  nt.anchorAt = localSec("2025-03-09 06:00");
  const Task t = await(dao->addTask(nt));
  const Reminder r = await(dao->addReminder(t.id, QStringLiteral("09:00")));
  EXPECT_EQ(localText(r.nextFireAt), "2025-03-12 09:00:00");
  // The recompute has to arrive at the same day as the add did. A different starting point here
  // would move the reminder each time the fire times are refreshed.
  await(dao->recomputeTaskNextFire(t.id));
  EXPECT_EQ(localText(reminder(r.id).nextFireAt), "2025-03-12 09:00:00");
}

TEST_F(AlarmDaoTest, ReminderEditsRecomputeAndMarkTheTask) {
  const Task t = addTask(QStringLiteral("t"), app::alarm::RepeatType::daily);
  const Reminder a = await(dao->addReminder(t.id, QStringLiteral("09:00"), 0, QStringLiteral("a")));
  const Reminder b = await(dao->addReminder(t.id, QStringLiteral("10:00")));
  EXPECT_EQ(a.sort, 1);
  EXPECT_EQ(b.sort, 2);
  clock.setLocal(local("2025-03-10 07:30"));
  // At 07:30 the new time 07:00 has already passed for today, so the edit must store tomorrow's
  // fire rather than one in the past.
  await(dao->updateReminder(a.id, QStringLiteral("07:00"), 0, QStringLiteral("早")));
  EXPECT_EQ(localText(reminder(a.id).nextFireAt), "2025-03-11 07:00:00");
  EXPECT_EQ(task(t.id).updatedAt, localSec("2025-03-10 07:30"));
  await(dao->deleteReminder(b.id));
  // A deleted reminder loses its row altogether; unlike a task it leaves no tombstone. The change
  // reaches the other devices through the mark on its task.
  EXPECT_EQ(await(dao->getReminder(b.id)), std::nullopt);
  // The largest sort value is handed out again once it is free.
  EXPECT_EQ(await(dao->addReminder(t.id, QStringLiteral("11:00"))).sort, 2);
  // updateTask without values marks only.
  clock.setLocal(local("2025-03-10 07:40"));
  const Task before = task(t.id);
  await(dao->updateTask(t.id, {}));
  Task after = task(t.id);
  EXPECT_EQ(after.updatedAt, localSec("2025-03-10 07:40"));
  // With the old stamp put back the two rows must be equal in full, which shows that the empty
  // change touched nothing but updatedAt.
  after.updatedAt = before.updatedAt;
  EXPECT_EQ(after, before);
}

TEST_F(AlarmDaoTest, UpdateTaskClearsOnlyWithItsFlags) {
  NewTask nt;
  nt.categoryId = QStringLiteral("sys_default");
  nt.title = QStringLiteral("t");
  nt.icon = QStringLiteral("🎯");
  nt.anchorAt = int64_t{5};
  const Task t = await(dao->addTask(nt));
  app::alarm::TaskChanges c;
  // A field that is not set in the changes means leave it alone, not clear it, so a change of
  // priority must keep the icon.
  c.priority = 3;
  await(dao->updateTask(t.id, c));
  EXPECT_EQ(task(t.id).icon, QStringLiteral("🎯"));
  // Resets the changes so that the priority is no longer among them; the 3 read at the end is then
  // the stored value that this second update left alone.
  c = {};
  c.clearIcon = true;
  c.icon = QStringLiteral("x");  // the flag wins
  // An empty anchorAt in the changes could not be told from one left out, so clearing the column
  // needs a flag of its own.
  c.clearAnchorAt = true;
  await(dao->updateTask(t.id, c));
  const Task after = task(t.id);
  EXPECT_EQ(after.icon, std::nullopt);
  EXPECT_EQ(after.anchorAt, std::nullopt);
  EXPECT_EQ(after.priority, 3);
}

TEST_F(AlarmDaoTest, CopyGetsNewReminderIdsAndNewImageReferences) {
  const QString gid = await(dao->addGroup(QStringLiteral("sys_default"), QStringLiteral("g"))).id;
  NewTask nt;
  nt.categoryId = QStringLiteral("sys_default");
  nt.groupId = gid;
  nt.title = QStringLiteral("运行");
  nt.taskType = 3;
  nt.execPath = QStringLiteral("C:\\Tools\\run.exe");
  nt.execParams = QStringLiteral(R"({"displayName":"Run","args":"-x"})");
  nt.repeatType = app::alarm::RepeatType::daily;
  const Task src = await(dao->addTask(nt));
  const Reminder r1 = await(dao->addReminder(src.id, QStringLiteral("08:00")));
  const Reminder r2 = await(dao->addReminder(src.id, QStringLiteral("20:00"), 5));
  // The fake can copy only the references listed here. "gone" appears in the detail below but not
  // in this list, so it plays the picture whose file is missing.
  media->images = {QStringLiteral("img1")};
  const QString detail = docWithImages({QStringLiteral("img1"), QStringLiteral("gone")});
  await(dao->saveDetail(src.id, detail, QStringLiteral(R"([{"localRef":"a1","name":"f.pdf"}])")));

  // The clock moves on between the source and its copy, so a copy stamped with the current time
  // would differ from the source in createdAt.
  clock.setLocal(local("2025-03-10 07:30"));
  await(dao->duplicateTask(src.id));

  std::vector<Task> tasks = sync([](AlarmStore& s) { return s.liveTasks(); });
  ASSERT_EQ(tasks.size(), 2u);
  // Takes whichever of the two is not the source, so the test does not depend on the order of
  // liveTasks.
  const Task copy = tasks[0].id == src.id ? tasks[1] : tasks[0];
  EXPECT_NE(copy.id, src.id);
  EXPECT_EQ(copy.title, src.title);
  EXPECT_EQ(copy.groupId, gid);
  EXPECT_EQ(copy.execPath, src.execPath);
  EXPECT_EQ(copy.execParams, src.execParams);
  EXPECT_EQ(copy.createdAt, src.createdAt);  // times are the source's
  EXPECT_EQ(copy.syncState, 1);

  const std::vector<Reminder> copied = remindersOf(copy.id);
  ASSERT_EQ(copied.size(), 2u);
  const Reminder* originals[] = {&r1, &r2};
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_NE(copied[i].id, originals[i]->id);
    EXPECT_EQ(copied[i].time, originals[i]->time);
    EXPECT_EQ(copied[i].sort, originals[i]->sort);
    // At 07:30 the fires found at 07:00 are still ahead: 08:00 for the first, and 19:55 for the
    // second with its lead of 5 minutes. The copy must have the same ones.
    EXPECT_EQ(copied[i].nextFireAt, originals[i]->nextFireAt);
  }
  // The image that exists is copied to a new reference; one whose file is missing
  // keeps its reference. The copy has no attachments; the source is unchanged.
  EXPECT_EQ(app::alarm::imageRefsInDelta(*await(dao->getDetail(copy.id))),
            (QStringList{QStringLiteral("copy-1-of-img1"), QStringLiteral("gone")}));
  EXPECT_EQ(await(dao->getAttachments(copy.id)), QStringLiteral("[]"));
  EXPECT_EQ(*await(dao->getDetail(src.id)), detail);
}

TEST_F(AlarmDaoTest, FailedCopyDeletesTheImagesItStored) {
  const Task src = addTask(QStringLiteral("t"));
  media->images = {QStringLiteral("img1")};
  await(dao->saveDetail(src.id, docWithImages({QStringLiteral("img1")}), QStringLiteral("[]")));
  // A copy cannot be written: the task table refuses new rows.
  exec(QStringLiteral("CREATE TRIGGER no_insert BEFORE INSERT ON tasks BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
  // The pictures are stored before the task row is written, so at this failure a new image already
  // exists that no row names. The copy has to delete it before the error reaches the caller, or
  // the file would stay behind.
  EXPECT_THROW(await(dao->duplicateTask(src.id)), app::db::DbError);
  ASSERT_EQ(media->deleted.size(), 1u);
  // Only the new reference is deleted. img1 itself still belongs to the source and must not be on
  // the list.
  EXPECT_EQ(media->deleted[0], (MediaFile{MediaFile::Store::image, QStringLiteral("copy-1-of-img1")}));
}

// Two tasks share some media, and the first is purged, then the second. A server copy may be
// queued only when no remaining task uses it, and once even if several rows name it. The task row
// stays as a tombstone so that the deletion can be pushed, while its detail, reminders and media
// rows go.
TEST_F(AlarmDaoTest, PermanentDeletionQueuesEachServerReferenceOnceAndFilesAfterCommit) {
  const Task t = addTask(QStringLiteral("t"));
  const Task other = addTask(QStringLiteral("other"));
  await(dao->addReminder(t.id, QStringLiteral("08:00")));
  // The stored detail names the media of its rows: their server copies are this
  // purge's to delete.
  await(dao->saveDetail(t.id,
                        docWithImages({QStringLiteral("imgA"), QStringLiteral("shared"), QStringLiteral("imgA"),
                                       QStringLiteral("S1")}),
                        QStringLiteral(R"([{"localRef":"L3","serverRef":"S2"}])")));
  // The other task names one picture by its plain reference and one by its server reference. Both
  // forms must protect the picture from the purge of the first task.
  await(dao->saveDetail(other.id, docWithImages({QStringLiteral("shared"), QStringLiteral("S3")}),
                        QStringLiteral("[]")));
  insertMediaRef(QStringLiteral("L1"), QStringLiteral("S1"), QStringLiteral("image"), t.id);
  // A second local file for the same server copy: two rows, but only one pending delete for S1 may
  // result.
  insertMediaRef(QStringLiteral("L2"), QStringLiteral("S1"), QStringLiteral("image"), t.id);
  insertMediaRef(QStringLiteral("L3"), QStringLiteral("S2"), QStringLiteral("attachment"), t.id);
  // Without a server reference there is nothing to queue, only a file on this device to delete.
  insertMediaRef(QStringLiteral("L4"), std::nullopt, QStringLiteral("attachment"), t.id);
  insertMediaRef(QStringLiteral("L5"), QStringLiteral("S3"), QStringLiteral("image"), t.id);
  insertMediaRef(QStringLiteral("L6"), QStringLiteral("S3"), QStringLiteral("image"), other.id);  // still used

  // When the files are handed over, the database change is already committed.
  bool committedFirst = false;
  // The callback runs while the files are being deleted and looks for the detail row. If the files
  // went first and the transaction then failed, the kept rows would name files that no longer
  // exist.
  media->onDelete = [&] {
    committedFirst = count(QStringLiteral("SELECT count(*) FROM task_details WHERE task_id = ?"), {t.id}) == 0;
  };
  clock.setLocal(local("2025-03-10 09:00"));
  await(dao->permanentlyDeleteTask(t.id));
  EXPECT_TRUE(committedFirst);

  EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM pending_deletes WHERE server_ref = 'S1'")), 1);
  EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM pending_deletes WHERE server_ref = 'S2' AND kind = 'attachment'")), 1);
  // S3 is used by the other task's detail and by its row L6, so the server copy must outlive this
  // purge.
  EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM pending_deletes WHERE server_ref = 'S3'")), 0);
  EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM media_refs WHERE task_id = ?"), {t.id}), 0);
  EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM reminders WHERE task_id = ?"), {t.id}), 0);
  const Task gone = task(t.id);
  EXPECT_EQ(gone.deletedAt, localSec("2025-03-10 09:00"));
  EXPECT_EQ(gone.syncState, 1);

  using S = MediaFile::Store;
  // The order in which files are handed over is not part of the contract, so both lists are
  // compared sorted by store and then by reference.
  auto sorted = [](app::alarm::MediaFiles files) {
    std::sort(files.begin(), files.end(), [](const MediaFile& a, const MediaFile& b) {
      return std::pair(int(a.store), a.ref) < std::pair(int(b.store), b.ref);
    });
    return files;
  };
  // A local reference is deleted in the store of its row's kind: L1 as an image, L3 as an
  // attachment. The released server references S1 and S2 are expected in both stores. L5 goes
  // although its server copy S3 stays, because the local file belongs to the purged task alone.
  // imgA, named twice in the detail, is listed once.
  const app::alarm::MediaFiles expected = {
      {S::image, "L1"}, {S::image, "L2"}, {S::image, "L5"}, {S::image, "S1"}, {S::image, "S2"}, {S::image, "imgA"},
      {S::attachment, "L3"}, {S::attachment, "L4"}, {S::attachment, "S1"}, {S::attachment, "S2"},
  };
  // Each file once; "shared" and S3 are still used by `other`.
  EXPECT_EQ(sorted(media->deleted), expected);

  // Deleting a second owner of a server reference adds no second pending row.
  insertMediaRef(QStringLiteral("L7"), QStringLiteral("S1"), QStringLiteral("image"), other.id);
  await(dao->permanentlyDeleteTask(other.id));
  EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM pending_deletes WHERE server_ref = 'S1'")), 1);
  // With the other task gone nothing uses S3 any more, so its delete is queued now.
  EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM pending_deletes WHERE server_ref = 'S3'")), 1);
}

// A purge lets go of what the task's stored detail (its text and attachment list) names
// and of what a save of this device released, and of no other server copy; this
// device's row and file go in every case.
TEST_F(AlarmDaoTest, PermanentDeletionDeletesOnlyTheServerCopiesItLetsGo) {
  int n = 0;
  for (const testutil::PurgeReleaseCase& c : testutil::kPurgeReleaseCases) {
    SCOPED_TRACE(c.name);
    // The cases share one database, so each gets numbered references, L1 and S1, L2 and S2 and so
    // on. The counts by server reference below then see only their own case.
    ++n;
    const QString local = QStringLiteral("L%1").arg(n);
    const QString server = QStringLiteral("S%1").arg(n);
    const Task t = addTask(QStringLiteral("t%1").arg(n));
    QStringList body;
    // A case in which the text shows no picture gives no reference; the body then holds text only,
    // and the media row alone links the task to the server copy.
    if (const auto shown = c.shownRef(local, server)) body << *shown;
    await(dao->saveDetail(t.id, docWithImages(body), c.attachmentList(local, server)));
    insertMediaRef(local, server, QStringLiteral("image"), t.id);
    // The release is written straight into the row. Only that the column is filled matters here,
    // so the stamp is a small fixed number.
    if (c.released)
      db->runSync([&](Executor& x) {
        x.execute(QStringLiteral("UPDATE media_refs SET released_at = 5 WHERE local_ref = ?"), {local});
      });
    media->deleted.clear();

    await(dao->permanentlyDeleteTask(t.id));
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM pending_deletes WHERE server_ref = ?"), {server}),
              c.serverDelete ? 1 : 0);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM media_refs WHERE task_id = ?"), {t.id}), 0);
    // Looks for this one file instead of comparing the whole list, since other references of the
    // case may be deleted along with it.
    EXPECT_TRUE(std::find(media->deleted.begin(), media->deleted.end(), MediaFile{MediaFile::Store::image, local}) !=
                media->deleted.end())
        << "this device's file goes";
  }
}

TEST_F(AlarmDaoTest, FailedPermanentDeletionKeepsRowsAndFiles) {
  const Task t = addTask(QStringLiteral("t"));
  await(dao->saveDetail(t.id, docWithImages({QStringLiteral("imgA")}), QStringLiteral("[]")));
  insertMediaRef(QStringLiteral("L1"), QStringLiteral("S1"), QStringLiteral("image"), t.id);
  // The trigger refuses the tombstone of the task. RAISE(ABORT) undoes only its own statement, so
  // whatever the purge wrote before it comes back only if the whole transaction is rolled back.
  exec(QStringLiteral("CREATE TRIGGER no_tombstone BEFORE UPDATE OF deleted_at ON tasks "
                      "BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
  EXPECT_THROW(await(dao->permanentlyDeleteTask(t.id)), app::db::DbError);
  // Lets posted events run first; a file deletion that was merely queued would otherwise go
  // unnoticed by the next check.
  testutil::drainEvents();
  EXPECT_TRUE(media->deleted.empty());
  EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM pending_deletes")), 0);
  EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM media_refs")), 1);
  EXPECT_TRUE(await(dao->getDetail(t.id)).has_value());
}

TEST_F(AlarmDaoTest, RecycleBinInBulk) {
  const Task a = addTask(QStringLiteral("a"));
  const Task b = addTask(QStringLiteral("b"));
  const Task c = addTask(QStringLiteral("c"));
  await(dao->setTaskStatus(a.id, 1));
  await(dao->setTaskStatus(b.id, 1));
  // The result is the number of tasks moved: a and b are completed, c is still active and stays
  // out.
  EXPECT_EQ(await(dao->moveTasksByStatusToDeleted(1)), 2);
  EXPECT_EQ(task(a.id).status, 2);
  EXPECT_EQ(task(a.id).prevStatus, 1);
  // Emptying the bin deletes the tasks in it for good; a task deleted before keeps its
  // tombstone as it was (not counted, not stamped again), and so does a completed one
  // when the completed tasks are moved to the bin.
  clock.setLocal(local("2025-03-10 09:00"));
  // b is purged while in the bin and keeps status 2; d is purged below as a completed task and
  // keeps status 1. Each bulk operation thus meets a tombstone whose status matches its filter.
  await(dao->permanentlyDeleteTask(b.id));
  const Task d = addTask(QStringLiteral("d"));
  await(dao->setTaskStatus(d.id, 1));
  await(dao->permanentlyDeleteTask(d.id));
  await(dao->setTaskStatus(c.id, 2));
  clock.setLocal(local("2025-03-10 10:00"));
  // d is the only task left with status 1, and it is a tombstone, so nothing is moved.
  EXPECT_EQ(await(dao->moveTasksByStatusToDeleted(1)), 0);
  EXPECT_EQ(task(d.id).status, 1);
  EXPECT_EQ(task(d.id).updatedAt, localSec("2025-03-10 09:00"));
  // Three rows have status 2, but b was deleted at 09:00 already, so only a and c are counted and
  // stamped with 10:00.
  EXPECT_EQ(await(dao->purgeTasksByStatus(2)), 2);
  for (const Task& t : {a, c}) EXPECT_EQ(task(t.id).deletedAt, localSec("2025-03-10 10:00"));
  for (const Task& t : {b, d}) {
    EXPECT_EQ(task(t.id).deletedAt, localSec("2025-03-10 09:00"));
    EXPECT_EQ(task(t.id).updatedAt, localSec("2025-03-10 09:00"));
  }
}

TEST_F(AlarmDaoTest, CategoryDeletionCascades) {
  const Category cat = await(dao->addCategory(QStringLiteral("工作")));
  const TaskGroup g = await(dao->addGroup(cat.id, QStringLiteral("g")));
  const TaskGroup anchor = await(dao->addGroup(cat.id, QString::fromLatin1(app::alarm::kUngroupedAnchorName),
                                               std::nullopt, false));
  // The task is created without a group and moved in by an update. Together with the ungrouped and
  // the binned task below, this covers the places a category's tasks can be in.
  Task inGroup = addTask(QStringLiteral("in group"), app::alarm::RepeatType::daily, QStringLiteral("{}"), cat.id);
  app::alarm::TaskChanges move;
  move.groupId = g.id;
  await(dao->updateTask(inGroup.id, move));
  const Task ungrouped = addTask(QStringLiteral("ungrouped"), app::alarm::RepeatType::daily, QStringLiteral("{}"), cat.id);
  // A task already in the bin is not deleted yet, so it must get the deletion mark along with the
  // rest of its category.
  const Task recycled = addTask(QStringLiteral("recycled"), 0, QStringLiteral("{}"), cat.id);
  await(dao->setTaskStatus(recycled.id, 2));
  const Task elsewhere = addTask(QStringLiteral("elsewhere"), app::alarm::RepeatType::daily);
  for (const Task& t : {inGroup, ungrouped, elsewhere}) await(dao->addReminder(t.id, QStringLiteral("09:00")));

  clock.setLocal(local("2025-03-10 12:00"));
  const int64_t now = localSec("2025-03-10 12:00");
  await(dao->deleteCategory(cat.id));
  // Every row of the cascade carries the same stamp and is marked for a push, so that the other
  // devices learn of each deletion.
  for (const Task& t : {inGroup, ungrouped, recycled}) {
    const Task after = task(t.id);
    EXPECT_EQ(after.deletedAt, now) << after.title.toStdString();
    EXPECT_EQ(after.updatedAt, now);
    EXPECT_EQ(after.syncState, 1);
    for (const Reminder& r : remindersOf(t.id)) EXPECT_EQ(r.nextFireAt, std::nullopt);
  }
  for (const TaskGroup& grp : {g, anchor}) EXPECT_EQ((*await(dao->getGroup(grp.id))).deletedAt, now);
  EXPECT_EQ((*await(dao->getCategory(cat.id))).deletedAt, now);
  EXPECT_EQ(task(elsewhere.id).deletedAt, std::nullopt);
  // The task in another category keeps its fire time, which shows that the silencing is limited to
  // the deleted category.
  EXPECT_NE(remindersOf(elsewhere.id)[0].nextFireAt, std::nullopt);

  // A system category is left untouched.
  await(dao->deleteCategory(QStringLiteral("sys_default")));
  EXPECT_EQ((*await(dao->getCategory(QStringLiteral("sys_default")))).deletedAt, std::nullopt);
}

TEST_F(AlarmDaoTest, GroupOrderingWithTheHiddenAnchor) {
  const Category cat = await(dao->addCategory(QStringLiteral("c")));
  const TaskGroup a = await(dao->addGroup(cat.id, QStringLiteral("A")));
  const TaskGroup b = await(dao->addGroup(cat.id, QStringLiteral("B")));
  const TaskGroup c = await(dao->addGroup(cat.id, QStringLiteral("C")));
  // Reads the row again on each call, because adding or moving one group changes the sort of
  // others too and the objects held by the test would be out of date.
  auto sortOf = [&](const TaskGroup& g) { return (*await(dao->getGroup(g.id))).sort; };
  EXPECT_EQ(std::vector<int64_t>({sortOf(a), sortOf(b), sortOf(c)}), std::vector<int64_t>({1, 2, 3}));

  usage->events.clear();
  const TaskGroup anchor = await(dao->addGroup(cat.id, QString::fromLatin1(app::alarm::kUngroupedAnchorName), a.id,
                                               /*report=*/false));
  // Placed above A, the anchor takes sort 1, and A, B and C each shift by one to 2, 3 and 4.
  EXPECT_EQ(std::vector<int64_t>({sortOf(anchor), sortOf(a), sortOf(b), sortOf(c)}),
            std::vector<int64_t>({1, 2, 3, 4}));
  EXPECT_TRUE(usage->events.isEmpty());
  // Called without a name, the lookup searches for the anchor's own name, and so finds the hidden
  // group.
  EXPECT_EQ((*await(dao->getGroupByName(cat.id))).id, anchor.id);

  // Moving the first visible group up swaps it with the hidden anchor.
  await(dao->moveGroupSort(a.id, -1));
  EXPECT_EQ(sortOf(a), 1);
  EXPECT_EQ(sortOf(anchor), 2);
  await(dao->moveGroupSort(a.id, -1));  // already first: nothing
  EXPECT_EQ(sortOf(a), 1);

  // A hidden neighbour with a deletion mark still takes part in the swap.
  await(dao->deleteGroup(b.id, false, std::nullopt));
  // The order at this point is A 1, anchor 2, B 3, C 4, with B deleted. C therefore trades places
  // with B and gets 3, although nothing changes on the screen.
  await(dao->moveGroupSort(c.id, -1));
  EXPECT_EQ(sortOf(c), 3);
  EXPECT_EQ(sortOf(b), 4);

  // A before-group of another category appends instead.
  const Category other = await(dao->addCategory(QStringLiteral("o")));
  const TaskGroup appended = await(dao->addGroup(other.id, QStringLiteral("x"), a.id));
  // The other category is empty, so the new group is its first. A keeps sort 1, so nothing in its
  // own category was shifted either.
  EXPECT_EQ(sortOf(appended), 1);
  EXPECT_EQ(sortOf(a), 1);
}

TEST_F(AlarmDaoTest, DeleteGroupMovesOrDeletesItsTasks) {
  const Category cat = await(dao->addCategory(QStringLiteral("c")));
  const TaskGroup g1 = await(dao->addGroup(cat.id, QStringLiteral("g1")));
  const TaskGroup g2 = await(dao->addGroup(cat.id, QStringLiteral("g2")));
  const Task t = addTask(QStringLiteral("t"), 0, QStringLiteral("{}"), cat.id);
  app::alarm::TaskChanges move;
  move.groupId = g1.id;
  await(dao->updateTask(t.id, move));
  // With a target the tasks of the deleted group move there; the next delete, without one, leaves
  // them ungrouped. In both cases the tasks themselves stay alive.
  await(dao->deleteGroup(g1.id, false, g2.id));
  EXPECT_EQ(task(t.id).groupId, g2.id);
  await(dao->deleteGroup(g2.id, false, std::nullopt));
  EXPECT_EQ(task(t.id).groupId, std::nullopt);
  EXPECT_EQ(task(t.id).deletedAt, std::nullopt);

  // Moving a group takes its tasks along and puts it last in the target category.
  const Category other = await(dao->addCategory(QStringLiteral("o")));
  // Takes sort 1 in the target category, so the group moved in later has to end up at 2.
  await(dao->addGroup(other.id, QStringLiteral("first")));
  const TaskGroup g3 = await(dao->addGroup(cat.id, QStringLiteral("g3")));
  move.groupId = g3.id;
  await(dao->updateTask(t.id, move));
  await(dao->addReminder(t.id, QStringLiteral("09:00")));
  // A task of the group deleted before stays where its deletion left it.
  const Task gone = addGroupedTask(QStringLiteral("gone"), cat.id, g3.id);
  // The stamp 3 and the cleared sync state are values the DAO would not write here: if the move
  // touched this row, updated_at would become 08:00 and the row would be marked for a push.
  pullRow(*db, "tasks", gone.id, QStringLiteral("deleted_at = 3, updated_at = 3"));
  clock.setLocal(local("2025-03-10 08:00"));
  await(dao->moveGroup(g3.id, other.id));
  EXPECT_EQ(task(gone.id).categoryId, cat.id);
  EXPECT_EQ(task(gone.id).updatedAt, 3);
  EXPECT_EQ(task(gone.id).syncState, 0);
  const TaskGroup moved = *await(dao->getGroup(g3.id));
  EXPECT_EQ(moved.categoryId, other.id);
  EXPECT_EQ(moved.sort, 2);
  EXPECT_EQ(moved.updatedAt, localSec("2025-03-10 08:00"));
  // The task's category has to follow its group. Left behind, the task would be in a group of
  // another category.
  EXPECT_EQ(task(t.id).categoryId, other.id);
  EXPECT_EQ(task(t.id).updatedAt, localSec("2025-03-10 08:00"));

  // Deleting it with its tasks marks both deleted and silences the reminders.
  clock.setLocal(local("2025-03-10 08:10"));
  await(dao->deleteGroup(g3.id, true, std::nullopt));
  EXPECT_EQ((*await(dao->getGroup(g3.id))).deletedAt, localSec("2025-03-10 08:10"));
  EXPECT_EQ(task(t.id).deletedAt, localSec("2025-03-10 08:10"));
  for (const Reminder& r : remindersOf(t.id)) EXPECT_EQ(r.nextFireAt, std::nullopt);
}

TEST_F(AlarmDaoTest, DeletedGroupsTasksNeverMoveIntoAGroupThatIsGone) {
  // The target the dialog offered may have been deleted since (by a pull), may never
  // have existed, or may be the group being deleted: the tasks become ungrouped in their
  // category rather than hidden in a dead group. A live target takes them.
  struct Case {
    const char* name;
    bool ungrouped;
  };
  for (const Case& c : {Case{"deleted", true}, Case{"missing", true}, Case{"itself", true}, Case{"live", false}}) {
    SCOPED_TRACE(c.name);
    const Category cat = await(dao->addCategory(QStringLiteral("c")));
    const TaskGroup g = await(dao->addGroup(cat.id, QStringLiteral("g")));
    const TaskGroup live = await(dao->addGroup(cat.id, QStringLiteral("live")));
    const TaskGroup dead = await(dao->addGroup(cat.id, QStringLiteral("dead")));
    // Deleted before the target is used, while its id can still be passed in, as from a dialog
    // opened earlier.
    await(dao->deleteGroup(dead.id, false, std::nullopt));
    const Task t = addTask(QStringLiteral("t"), 0, QStringLiteral("{}"), cat.id);
    app::alarm::TaskChanges move;
    move.groupId = g.id;
    await(dao->updateTask(t.id, move));
    const QString name = QString::fromLatin1(c.name);
    // The "itself" case passes the group being deleted as its own target. It is still live when
    // the call starts, so a check for a deletion mark alone would let it through.
    const QString target = name == QLatin1String("deleted") ? dead.id
                           : name == QLatin1String("missing") ? QStringLiteral("nowhere")
                           : name == QLatin1String("itself")  ? g.id
                                                              : live.id;
    await(dao->deleteGroup(g.id, false, target));
    EXPECT_EQ(task(t.id).groupId, c.ungrouped ? std::nullopt : std::optional<QString>(live.id));
    EXPECT_EQ(task(t.id).categoryId, cat.id);
    EXPECT_EQ(task(t.id).deletedAt, std::nullopt);
    EXPECT_TRUE((*await(dao->getGroup(g.id))).deletedAt.has_value());
    // The delete must mark only the given group, even when the tasks are moved into the live one.
    EXPECT_FALSE((*await(dao->getGroup(live.id))).deletedAt.has_value());
  }
}

TEST_F(AlarmDaoTest, SavingADetailTwiceKeepsOneRowAndMarksTheTask) {
  const Task t = addTask(QStringLiteral("t"));
  EXPECT_EQ(await(dao->getDetail(t.id)), std::nullopt);
  // Without a stored row the detail is absent, but the attachments read as an empty list, so a
  // caller can parse the result either way.
  EXPECT_EQ(await(dao->getAttachments(t.id)), QStringLiteral("[]"));
  for (const char* at : {"2025-03-10 07:10", "2025-03-10 07:20"}) {
    clock.setLocal(local(at));
    await(dao->saveDetail(t.id, QString::fromLatin1(R"([{"insert":"%1\n"}])").arg(QString::fromLatin1(at)),
                          QStringLiteral(R"([{"localRef":"a"}])")));
    EXPECT_EQ(task(t.id).updatedAt, localSec(at));
  }
  // The second save replaces the first row. A second row for the same task would leave it open
  // which text a read returns.
  EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM task_details WHERE task_id = ?"), {t.id}), 1);
  EXPECT_EQ(*await(dao->getDetail(t.id)), QStringLiteral(R"([{"insert":"2025-03-10 07:20\n"}])"));
  EXPECT_EQ(await(dao->getAttachments(t.id)), QStringLiteral(R"([{"localRef":"a"}])"));
}

TEST_F(AlarmDaoTest, DuplicateCategoryCopiesLiveGroupsAndActiveTasks) {
  const Category cat = await(dao->addCategory(QStringLiteral("工作"), QStringLiteral("💼")));
  const TaskGroup g = await(dao->addGroup(cat.id, QStringLiteral("周报")));
  const TaskGroup dead = await(dao->addGroup(cat.id, QStringLiteral("旧")));
  const Task inGroup = addTask(QStringLiteral("写周报"), 0, QStringLiteral("{}"), cat.id);
  const Task inDead = addTask(QStringLiteral("旧任务"), 0, QStringLiteral("{}"), cat.id);
  app::alarm::TaskChanges move;
  move.groupId = g.id;
  await(dao->updateTask(inGroup.id, move));
  // The task is put into the group while the group is still live, since updateTask refuses a group
  // that is gone. The deletion mark follows below with raw SQL, as deleteGroup would have taken
  // the task out of it.
  move.groupId = dead.id;
  await(dao->updateTask(inDead.id, move));
  // The group is deleted elsewhere (a pull); its task still names it.
  exec(QStringLiteral("UPDATE \"groups\" SET deleted_at = 1 WHERE id = '%1'").arg(dead.id));
  const Task ungrouped = addTask(QStringLiteral("开会"), 0, QStringLiteral("{}"), cat.id);
  const Task done = addTask(QStringLiteral("已完成"), 0, QStringLiteral("{}"), cat.id);
  await(dao->setTaskStatus(done.id, 1));
  media->images = {QStringLiteral("p")};
  await(dao->saveDetail(ungrouped.id, docWithImages({QStringLiteral("p")}), QStringLiteral("[]")));

  const Category copy = await(dao->duplicateCategory(cat.id));
  // The suffix 副本 means copy, and it tells the new category apart from its source in the list.
  EXPECT_EQ(copy.name, QStringLiteral("工作 副本"));
  EXPECT_EQ(copy.icon, QStringLiteral("💼"));
  EXPECT_FALSE(copy.isSystem);
  // With the source the only category of the user's own, the copy is next in the order: its sort
  // plus one.
  EXPECT_EQ(copy.sort, cat.sort + 1);
  const std::vector<TaskGroup> groups = await(dao->run([id = copy.id](AlarmStore& s) { return s.groupsOfCategory(id); }));
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].name, g.name);
  EXPECT_EQ(groups[0].sort, g.sort);
  QSet<QString> titles;
  for (const Task& t : sync([](AlarmStore& s) { return s.liveTasks(); })) {
    // The live tasks include the source category's, which have the same titles, so these are
    // skipped.
    if (t.categoryId != copy.id) continue;
    titles.insert(t.title);
    if (t.title == QStringLiteral("写周报")) EXPECT_EQ(t.groupId, groups[0].id);
    if (t.title == QStringLiteral("开会")) {
      EXPECT_EQ(t.groupId, std::nullopt);
      // The copy of the task has a picture of its own. With a shared reference, purging one of the
      // two tasks would concern the other's picture as well.
      EXPECT_EQ(app::alarm::imageRefsInDelta(*await(dao->getDetail(t.id))), QStringList{"copy-1-of-p"});
    }
  }
  // The completed task is left out, and so is the one in the deleted group, which would otherwise
  // turn up in the copy without a group.
  EXPECT_EQ(titles, (QSet<QString>{QStringLiteral("写周报"), QStringLiteral("开会")}));

  try {
    // An unknown id must fail with the argument error rather than create an empty category.
    await(dao->duplicateCategory(QStringLiteral("nope")));
    ADD_FAILURE() << "no error";
  } catch (const app::alarm::AlarmArgumentError& e) {
    EXPECT_STREQ(e.what(), "分类不存在");
  }
}

TEST_F(AlarmDaoTest, CategoryOrderSkipsSystemCategories) {
  const Category a = await(dao->addCategory(QStringLiteral("a")));
  const Category b = await(dao->addCategory(QStringLiteral("b")));
  EXPECT_EQ(a.sort, 1);  // the seeded system categories do not count
  EXPECT_EQ(b.sort, 2);
  await(dao->moveCategory(b.id, 1));  // already last
  EXPECT_EQ((*await(dao->getCategory(b.id))).sort, 2);
  // Moving up swaps the sort values of the two neighbours: b goes from 2 to 1 and a from 1 to 2.
  await(dao->moveCategory(b.id, -1));
  EXPECT_EQ((*await(dao->getCategory(b.id))).sort, 1);
  EXPECT_EQ((*await(dao->getCategory(a.id))).sort, 2);
  // The sort is the position in the given list, counted from 1. The unknown id is skipped but
  // keeps its place, so a gets 1 and b gets 3, leaving a gap at 2.
  await(dao->reorderCategories({a.id, QStringLiteral("missing"), b.id}));
  EXPECT_EQ((*await(dao->getCategory(a.id))).sort, 1);
  EXPECT_EQ((*await(dao->getCategory(b.id))).sort, 3);
  // System categories cannot be renamed.
  await(dao->updateCategory(QStringLiteral("sys_default"), QStringLiteral("x"), std::nullopt));
  EXPECT_NE((*await(dao->getCategory(QStringLiteral("sys_default")))).name, QStringLiteral("x"));
}

TEST_F(AlarmDaoTest, UsageEventsFollowTheirWrites) {
  const Task t = addTask(QStringLiteral("t"));
  await(dao->addReminder(t.id, QStringLiteral("08:00")));
  await(dao->addCategory(QStringLiteral("c")));
  // The last argument turns the report off, so this category must be missing from the events
  // below.
  await(dao->addCategory(QStringLiteral("silent"), std::nullopt, std::nullopt, false));
  await(dao->addGroup(QStringLiteral("sys_default"), QStringLiteral("g")));
  EXPECT_EQ(usage->events, (QStringList{"task_create", "reminder_create", "category_create", "group_create"}));
}

TEST_F(AlarmDaoTest, PresetsAreSeededOnce) {
  std::unique_ptr<app::SharedPreferences> prefs = app::SharedPreferences::load(QString());
  const Category mine = await(dao->addCategory(QStringLiteral("mine")));

  // A logged-in user of an initialized account gets nothing, and the flag stays unset.
  await(app::alarm::PresetCategory::seedIfNeeded(*dao, true, true, *prefs));
  EXPECT_FALSE(app::alarm::PresetCategory::seeded(*prefs));
  // The six are "mine" and the five categories that were there before it, so no preset has been
  // added.
  EXPECT_EQ(await(dao->getCategories()).size(), 6u);

  await(app::alarm::PresetCategory::seedIfNeeded(*dao, false, false, *prefs));
  EXPECT_TRUE(app::alarm::PresetCategory::seeded(*prefs));
  QStringList ids;
  for (const Category& c : await(dao->getCategories())) {
    // Leaves out the system categories; what remains shows that the presets come after the user's
    // own category, in a fixed order and with fixed ids.
    if (!c.isSystem) ids << c.id;
  }
  EXPECT_EQ(ids, (QStringList{mine.id, "preset_work", "preset_family", "preset_study", "preset_sport"}));
  EXPECT_EQ((*await(dao->getCategory(QStringLiteral("preset_sport")))).icon, QString::fromUtf8("\u26BD"));
  EXPECT_EQ((*await(dao->getCategory(QStringLiteral("preset_work")))).name, QStringLiteral("工作职场"));
  EXPECT_TRUE(usage->events.count(QStringLiteral("category_create")) == 1);  // only "mine"

  // Once seeded, a deleted preset stays deleted.
  await(dao->deleteCategory(QStringLiteral("preset_work")));
  // The flag in the preferences stops this second call. Without it the category the user deleted
  // could come back at the next start.
  await(app::alarm::PresetCategory::seedIfNeeded(*dao, false, false, *prefs));
  EXPECT_TRUE((*await(dao->getCategory(QStringLiteral("preset_work")))).deletedAt.has_value());
}

// Moves into a category or group another device deleted after the user chose it: the
// write finds the target gone in its transaction, writes nothing and fails with the
// argument error; a live target is written.
TEST_F(AlarmDaoTest, MovesIntoACategoryOrGroupThatIsGoneWriteNothing) {
  using app::alarm::AlarmArgumentError;
  using app::alarm::TaskChanges;
  struct Case {
    const char* name;
    bool targetGone;
    // The move; the ids of the source category, of a group in it, of the target
    // category and of a group in the target.
    std::function<QFuture<void>(const QString& from, const QString& group, const QString& to,
                                const QString& toGroup, const QString& task)>
        move;
    const char* error;  // when the target is gone
    bool groupTarget = false;
  };
  auto groupMove = [this](const QString&, const QString& group, const QString& to, const QString&,
                          const QString&) { return dao->moveGroup(group, to); };
  // moveUngroupedTasks yields an int, which is dropped here so that all the moves fit the same
  // function type of the table.
  auto blockMove = [this](const QString& from, const QString&, const QString& to, const QString&, const QString&) {
    return dao->moveUngroupedTasks(from, to) | vorlenta::futures::then([](int) {});
  };
  auto taskToCategory = [this](const QString&, const QString&, const QString& to, const QString&,
                               const QString& task) {
    TaskChanges c;
    c.categoryId = to;
    // The task leaves its group along with the category, since a group belongs to one category
    // only.
    c.clearGroupId = true;
    return dao->updateTask(task, c);
  };
  auto taskToGroup = [this](const QString&, const QString&, const QString& to, const QString& toGroup,
                            const QString& task) {
    TaskChanges c;
    c.categoryId = to;
    c.groupId = toGroup;
    return dao->updateTask(task, c);
  };
  const Case cases[] = {
      {"group to a live category", false, groupMove, nullptr},
      {"group to a gone category", true, groupMove, "分类不存在"},
      {"未分组 block to a live category", false, blockMove, nullptr},
      {"未分组 block to a gone category", true, blockMove, "分类不存在"},
      {"task to a live category", false, taskToCategory, nullptr},
      {"task to a gone category", true, taskToCategory, "分类不存在"},
      {"task to a live group", false, taskToGroup, nullptr, true},
      {"task to a gone group", true, taskToGroup, app::alarm::kGroupGoneError, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case builds its own source and target, because a target deleted in one case would be
    // useless to the next.
    const QString from = await(dao->addCategory(QStringLiteral("从"))).id;
    const QString group = await(dao->addGroup(from, QStringLiteral("组"))).id;
    const QString to = await(dao->addCategory(QStringLiteral("到"))).id;
    const QString toGroup = await(dao->addGroup(to, QStringLiteral("目标组"))).id;
    const Task inGroup = addGroupedTask(QStringLiteral("组里的"), from, group);
    const Task ungrouped = addTask(QStringLiteral("未分组的"), 0, QStringLiteral("{}"), from);
    // The deletion comes after the tasks and groups exist, as with a pull that arrives between the
    // user's choice and the write.
    if (c.targetGone) {
      if (c.groupTarget) pullRow(*db, "groups", toGroup, QStringLiteral("deleted_at = 5"));
      else pullRow(*db, "categories", to, QStringLiteral("deleted_at = 5"));
    }
    const auto before = sync([](AlarmStore& s) { return s.liveTasks(); });
    const auto groupsBefore = sync([](AlarmStore& s) { return s.allLiveGroups(); });
    // One minute later any write would carry a new updatedAt, so comparing whole rows also catches
    // a row that was only stamped again.
    clock.advanceMs(60000);
    try {
      await(c.move(from, group, to, toGroup, ungrouped.id));
      // Reached only if the move did not throw, which is right only for a live target; the catch
      // below checks the opposite.
      EXPECT_FALSE(c.targetGone) << "no error";
    } catch (const AlarmArgumentError& e) {
      EXPECT_TRUE(c.targetGone) << e.what();
      if (c.error) EXPECT_STREQ(e.what(), c.error);
    }
    if (c.targetGone) {
      EXPECT_EQ(sync([](AlarmStore& s) { return s.liveTasks(); }), before) << "no task moved";
      EXPECT_EQ(sync([](AlarmStore& s) { return s.allLiveGroups(); }), groupsBefore) << "no group moved";
    } else {
      // Tells by the start of the case name which task should have moved: a moved group takes the
      // task inside it along, the other moves act on the ungrouped one.
      const bool groupMoved = std::string(c.name).rfind("group to", 0) == 0;
      EXPECT_EQ(task(groupMoved ? inGroup.id : ungrouped.id).categoryId, to);
    }
  }
}

// The single writes of a task (the menu's pin, priority and rename, the editor's detail)
// act on a live task only: one deleted elsewhere meanwhile stays as its deletion left it.
TEST_F(AlarmDaoTest, SingleFieldWritesOfATaskActOnlyOnALiveTask) {
  using app::alarm::TaskChanges;
  struct Case {
    const char* name;
    std::function<QFuture<void>(const QString& id)> write;
    // Reads back whether the write took effect. The reminder cases look into the reminders table,
    // because the task row does not hold the time.
    std::function<bool(const Task&)> written;
  };
  const Case cases[] = {
      {"pin", [this](const QString& id) { return dao->togglePin(id, true); },
       [](const Task& t) { return t.isPinned; }},
      {"priority", [this](const QString& id) {
         TaskChanges c;
         c.priority = 2;
         return dao->updateTask(id, c);
       },
       [](const Task& t) { return t.priority == 2; }},
      {"rename", [this](const QString& id) {
         TaskChanges c;
         c.title = QStringLiteral("改名");
         return dao->updateTask(id, c);
       },
       [](const Task& t) { return t.title == QStringLiteral("改名"); }},
      {"detail", [this](const QString& id) { return dao->saveDetail(id, QStringLiteral("[]"), QStringLiteral("[]")); },
       [](const Task& t) { return t.syncState == 1; }},
      {"snooze", [this](const QString& id) { return dao->snoozeReminder(remindersOf(id).at(0).id, 10); },
       [this](const Task& t) { return remindersOf(t.id).at(0).time == QStringLiteral("08:10"); }},
      {"time point edit", [this](const QString& id) {
         return dao->updateReminder(remindersOf(id).at(0).id, QStringLiteral("09:00"), 5, QString());
       },
       [this](const Task& t) { return remindersOf(t.id).at(0).time == QStringLiteral("09:00"); }},
      {"time point delete", [this](const QString& id) { return dao->deleteReminder(remindersOf(id).at(0).id); },
       [this](const Task& t) { return remindersOf(t.id).empty(); }},
  };
  for (const Case& c : cases) {
    for (const bool deletedMeanwhile : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (deletedMeanwhile ? ", deleted meanwhile" : ", live"));
      const Task t = addTask(QStringLiteral("任务"));
      await(dao->addReminder(t.id, QStringLiteral("08:00")));
      // The mark arrives after the task and its reminder were written, so the reminder is still
      // there for the write to find by its id.
      if (deletedMeanwhile) pullRow(*db, "tasks", t.id, QStringLiteral("deleted_at = 5"));
      const Task before = task(t.id);
      const auto remindersBefore = remindersOf(t.id);
      // Makes a write visible: a task that was stamped again would differ from the copy taken
      // before.
      clock.advanceMs(60000);
      await(c.write(t.id));
      const Task after = task(t.id);
      if (deletedMeanwhile) {
        EXPECT_EQ(after, before) << "nothing written on a deleted task";
        // The detail has a table of its own, so a save could leave a row there even if the task
        // row was left alone.
        EXPECT_FALSE(await(dao->getDetail(t.id)).has_value()) << "no detail outlives it";
        EXPECT_EQ(remindersOf(t.id), remindersBefore);
      } else {
        EXPECT_TRUE(c.written(after));
        EXPECT_EQ(after.syncState, 1);
      }
    }
  }
}

// A time point goes only into a live task: into one deleted elsewhere (its deletion
// mark pulled) or without a row nothing is written, no task is marked for a push, and
// the write fails with "任务不存在".
TEST_F(AlarmDaoTest, TimePointsAreWrittenOnlyIntoALiveTask) {
  using app::alarm::ReminderWrite;
  using app::alarm::ReminderWritePlan;
  using app::alarm::WrittenReminders;
  struct Case {
    const char* name;
    std::function<QFuture<void>(const QString& id)> write;
  };
  const Case cases[] = {
      {"a time point added",
       [this](const QString& id) { return dao->addReminder(id, QStringLiteral("09:00")) | vorlenta::futures::then([](const Reminder&) {}); }},
      {"a save of the time points",
       [this](const QString& id) {
         // The callback gets the reminders stored at the time of the write and returns what to
         // delete and add. This plan replaces the 08:00 reminder with one at 09:00; "tmp_1" is
         // only a placeholder id for the new entry.
         return dao->writeReminders(id, [](const std::vector<Reminder>& stored) {
                  ReminderWritePlan plan;
                  for (const Reminder& r : stored) plan.deletes.push_back(r.id);
                  plan.writes.push_back({ReminderWrite::Kind::add, QStringLiteral("tmp_1"), QStringLiteral("09:00"), 0, {}});
                  return plan;
                })
             | vorlenta::futures::then([](const WrittenReminders&) {});
       }},
  };
  enum class State { live, deletedElsewhere, noRow };
  for (const Case& c : cases) {
    for (const State state : {State::live, State::deletedElsewhere, State::noRow}) {
      SCOPED_TRACE(std::string(c.name) + (state == State::live ? ", live" : state == State::noRow ? ", no row" : ", deleted"));
      const Task t = addTask(QStringLiteral("任务"));
      await(dao->addReminder(t.id, QStringLiteral("08:00")));
      // The case without a row uses an id that no task has. The task created above stays in the
      // table and must come out unchanged.
      const QString id = state == State::noRow ? QStringLiteral("no-such-task") : t.id;
      if (state == State::deletedElsewhere) pullRow(*db, "tasks", t.id, QStringLiteral("deleted_at = 5"));
      const Task before = task(t.id);
      // Counts the reminders of all tasks, so a row written for the missing task, or a stored one
      // deleted by the plan, would change the number.
      const int64_t rows = count(QStringLiteral("SELECT count(*) FROM reminders"));
      clock.advanceMs(60000);
      try {
        await(c.write(id));
        EXPECT_EQ(state, State::live) << "no error";
      } catch (const app::alarm::AlarmArgumentError& e) {
        EXPECT_NE(state, State::live) << e.what();
        EXPECT_STREQ(e.what(), "任务不存在");
      }
      if (state == State::live) {
        // Exactly one reminder at 09:00 must exist for the task, whether it was added singly or
        // through the plan.
        EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM reminders WHERE task_id = ? AND time = '09:00'"), {t.id}), 1);
        EXPECT_EQ(task(t.id).syncState, 1);
      } else {
        EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM reminders")), rows) << "no row written";
        EXPECT_EQ(task(t.id), before) << "the task is left as it is";
      }
    }
  }
}

// A new group goes only into a live category (also above a given group): one deleted
// elsewhere after the dialog opened gets none, and the add fails with "分类不存在".
TEST_F(AlarmDaoTest, AGroupIsAddedOnlyToALiveCategory) {
  for (const bool above : {false, true}) {
    for (const bool gone : {false, true}) {
      SCOPED_TRACE(std::string(above ? "above a group" : "at the end") + (gone ? ", category gone" : ", live"));
      const QString cat = await(dao->addCategory(QStringLiteral("类"))).id;
      const QString first = await(dao->addGroup(cat, QStringLiteral("第一组"))).id;
      if (gone) pullRow(*db, "categories", cat, QStringLiteral("deleted_at = 5"));
      // Tombstones count too, so the number rises by one only if a row was inserted.
      const int64_t groups = count(QStringLiteral("SELECT count(*) FROM \"groups\""));
      const auto firstBefore = await(dao->getGroup(first));
      try {
        // With the first group's id the new group is to be placed above it, which also shifts the
        // groups below; without an id it goes to the end.
        const TaskGroup g = await(dao->addGroup(cat, QStringLiteral("新组"), above ? std::optional<QString>(first) : std::nullopt));
        EXPECT_FALSE(gone) << "no error";
        EXPECT_EQ(g.categoryId, cat);
      } catch (const app::alarm::AlarmArgumentError& e) {
        EXPECT_TRUE(gone) << e.what();
        EXPECT_STREQ(e.what(), "分类不存在");
      }
      EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM \"groups\"")), groups + (gone ? 0 : 1));
      // Making room for the new group would change the sort of the first one. It must be unchanged
      // here, so the category has to be checked before any shifting is kept.
      if (gone) EXPECT_EQ(await(dao->getGroup(first)), firstBefore) << "no sort moved";
    }
  }
}

// "恢复" and "彻底删除" in the recycle bin act only on a task still there: another
// device may have restored or purged it after the bin was shown.
TEST_F(AlarmDaoTest, RecycleBinActsOnlyOnATaskStillInTheBin) {
  struct Case {
    const char* name;
    bool purge;               // else restore
    const char* meanwhile;    // the pulled change of the task row, or none
    bool acts;
  };
  // The changes played in are those another device can cause while the bin is open: a restore,
  // with or without completing the task afterwards, and a purge. In each of them the row is no
  // longer a live task with status 2, so the action must be refused.
  const Case cases[] = {
      {"purge of a task in the bin", true, nullptr, true},
      {"purge of a task restored elsewhere", true, "status = 0, prev_status = NULL", false},
      {"purge of a task purged elsewhere", true, "deleted_at = 5", false},
      {"restore of a task in the bin", false, nullptr, true},
      {"restore of a task restored elsewhere and completed", false, "status = 1, prev_status = NULL, completed_at = 5", false},
      {"restore of a task purged elsewhere", false, "deleted_at = 5", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Task t = addTask(QString::fromUtf8(c.name));
    await(dao->addReminder(t.id, QStringLiteral("08:00")));
    // The picture in the detail gives the purge a file to delete, so the lists checked below can
    // tell whether it ran.
    await(dao->saveDetail(t.id, QStringLiteral(R"([{"insert":"x"},{"insert":{"vorlenta_image":"img"}}])"), QStringLiteral("[]")));
    await(dao->setTaskStatus(t.id, 2));
    media->deleted.clear();
    if (c.meanwhile) pullRow(*db, "tasks", t.id, QString::fromLatin1(c.meanwhile));
    const Task before = task(t.id);
    const auto detailBefore = await(dao->getDetail(t.id));
    const size_t remindersBefore = remindersOf(t.id).size();
    clock.advanceMs(60000);
    // A refusal is reported as false and not as an error, so the caller can tell that the task was
    // no longer in the bin.
    const bool acted = await(c.purge ? dao->purgeFromTrash(t.id) : dao->restoreFromTrash(t.id));
    EXPECT_EQ(acted, c.acts);
    const Task after = task(t.id);
    if (!c.acts) {
      EXPECT_EQ(after, before) << "the row stays as the other device left it";
      EXPECT_EQ(await(dao->getDetail(t.id)), detailBefore);
      EXPECT_EQ(remindersOf(t.id).size(), remindersBefore);
      EXPECT_TRUE(media->deleted.empty()) << "no file is deleted";
    } else if (c.purge) {
      EXPECT_TRUE(after.deletedAt.has_value());
      EXPECT_FALSE(await(dao->getDetail(t.id)).has_value());
      EXPECT_FALSE(media->deleted.empty());
    } else {
      // The task was active when it was binned, so the restore brings it back to 0.
      EXPECT_EQ(after.status, 0);
      EXPECT_EQ(after.deletedAt, std::nullopt);
    }
  }
}

// Quick add writes the task and its first reminder in one write, into a category and
// group that are still there.
TEST_F(AlarmDaoTest, TaskWithItsReminderIsOneWriteIntoALiveCategory) {
  const QString cat = await(dao->addCategory(QStringLiteral("c"))).id;
  const QString group = await(dao->addGroup(cat, QStringLiteral("g"))).id;
  NewTask t;
  t.categoryId = cat;
  t.groupId = group;
  t.title = QStringLiteral("带提醒");
  t.repeatType = 1;  // daily
  // Creating the category and the group reported events of their own; they are dropped so that
  // only those of the quick add remain.
  usage->events.clear();
  const Task added = await(dao->addTaskWithReminder(t, app::alarm::AlarmStore::NewReminder{QStringLiteral("09:00"), 5}));
  const auto reminders = remindersOf(added.id);
  ASSERT_EQ(reminders.size(), 1u);
  EXPECT_EQ(reminders[0].time, QStringLiteral("09:00"));
  EXPECT_EQ(reminders[0].advance, 5);
  // The lead of 5 minutes already counts in the first fire: 09:00 less 5 minutes is 08:55.
  EXPECT_EQ(localText(reminders[0].nextFireAt), "2025-03-10 08:55:00");
  EXPECT_EQ(usage->events, (QStringList{"task_create", "reminder_create"}));

  struct Case {
    const char* name;
    const char* table;
    QString id;
    const char* error;
  };
  const Case gone[] = {
      {"category gone", "categories", cat, "分类不存在"},
      {"group gone", "groups", group, app::alarm::kGroupGoneError},
  };
  for (const Case& c : gone) {
    SCOPED_TRACE(c.name);
    pullRow(*db, c.table, c.id, QStringLiteral("deleted_at = 5"));
    // Both tables are counted, since a refused call must leave neither a task without its reminder
    // nor a reminder without its task.
    const int64_t tasks = count(QStringLiteral("SELECT count(*) FROM tasks"));
    const int64_t points = count(QStringLiteral("SELECT count(*) FROM reminders"));
    try {
      await(dao->addTaskWithReminder(t, app::alarm::AlarmStore::NewReminder{QStringLiteral("09:00"), 0}));
      ADD_FAILURE() << "no error";
    } catch (const app::alarm::AlarmArgumentError& e) {
      EXPECT_STREQ(e.what(), c.error);
    }
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM tasks")), tasks);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM reminders")), points);
    // Brings the row back to life for the next case. Otherwise the group case would fail on the
    // deleted category and show the wrong error.
    pullRow(*db, c.table, c.id, QStringLiteral("deleted_at = NULL"));
  }
}

// The user's status changes (the task menu, the row's check, the pop-up) act only on a
// task still in the status they were made for; another device's change meanwhile stays.
TEST_F(AlarmDaoTest, StatusChangesActOnlyOnTheTaskAsSeen) {
  struct Case {
    const char* name;
    int64_t seen;            // the status the user acted on
    const char* meanwhile;   // the pulled change, or none
    int64_t to;
    bool acts;
  };
  const Case cases[] = {
      {"complete an active task", 0, nullptr, 1, true},
      {"complete a task binned elsewhere", 0, "status = 2, prev_status = 0", 1, false},
      {"complete a task purged elsewhere", 0, "deleted_at = 5", 1, false},
      {"bin a task completed elsewhere", 0, "status = 1, completed_at = 5", 2, false},
      {"uncomplete a completed task", 1, "status = 1, completed_at = 5", 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Task t = addTask(QString::fromUtf8(c.name));
    if (c.meanwhile) pullRow(*db, "tasks", t.id, QString::fromLatin1(c.meanwhile));
    const Task before = task(t.id);
    // The change carries the status it was made for. If the stored status differs, or the task is
    // deleted, the result is false and the row stays as it is, instead of the later click
    // overriding the other device.
    EXPECT_EQ(await(dao->setTaskStatusFrom(t.id, c.seen, c.to)), c.acts);
    if (c.acts) EXPECT_EQ(task(t.id).status, c.to);
    else EXPECT_EQ(task(t.id), before);
  }
}

// Renames and copies of rows that another device deleted write nothing into them.
TEST_F(AlarmDaoTest, RenamesAndCopiesOfRowsDeletedElsewhereWriteNothing) {
  const QString cat = await(dao->addCategory(QStringLiteral("c"))).id;
  const QString group = await(dao->addGroup(cat, QStringLiteral("g"))).id;
  const QString next = await(dao->addGroup(cat, QStringLiteral("g2"))).id;
  const Task t = addGroupedTask(QStringLiteral("复制我"), cat, group);
  // Assigns the name to itself only to clear the sync state. A 1 found at the end then means that
  // one of the calls below wrote to the group.
  pullRow(*db, "groups", next, QStringLiteral("name = name"));  // pushed: nothing pending
  // The group goes first: the copy of its task is ungrouped; moving it gives neither it
  // nor its neighbour a new place.
  pullRow(*db, "groups", group, QStringLiteral("deleted_at = 5"));
  await(dao->updateGroup(group, QStringLiteral("改名")));
  // Moving down would swap the deleted group with g2, so both rows are checked for a push mark at
  // the end.
  await(dao->moveGroupSort(group, 1));
  EXPECT_EQ((*await(dao->getGroup(group))).name, QStringLiteral("g"));
  await(dao->duplicateTask(t.id));
  // The source still names the deleted group, so only the copy matches a query for tasks without
  // one.
  EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM tasks WHERE title = ? AND group_id IS NULL AND category_id = ?"),
                  {QStringLiteral("复制我"), cat}),
            1);
  // Then the category: no copy, no rename.
  pullRow(*db, "categories", cat, QStringLiteral("deleted_at = 5"));
  await(dao->updateCategory(cat, QStringLiteral("改名"), std::nullopt));
  // The category is already first, so its sort would not change; a write would show only in the
  // sync state checked at the end.
  await(dao->reorderCategories({cat}));
  EXPECT_EQ((*await(dao->getCategory(cat))).name, QStringLiteral("c"));
  const int64_t categories = count(QStringLiteral("SELECT count(*) FROM categories"));
  EXPECT_THROW(await(dao->duplicateCategory(cat)), app::alarm::AlarmArgumentError);
  EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM categories")), categories) << "no copy";
  await(dao->duplicateTask(t.id));
  // The source and the copy made before the category was deleted. The second copy is refused
  // without an error, so the count stays at 2.
  EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM tasks WHERE title = ?"), {QStringLiteral("复制我")}), 2);
  for (const QString& g : {group, next})
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM \"groups\" WHERE sync_state = 1 AND id = ?"), {g}), 0);
  EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM categories WHERE sync_state = 1 AND id = ?"), {cat}), 0);
}

// A task copy refused because the task or its category went while its pictures were
// copied (a pull) leaves no copy and drops the pictures it stored; a copy that is
// written keeps them.
TEST_F(AlarmDaoTest, ACopyRefusedMeanwhileDropsThePicturesItStored) {
  struct Case {
    const char* name;
    const char* table;  // the row a pull deletes while the pictures are copied; none: the copy is written
  };
  const Case cases[] = {{"task deleted", "tasks"}, {"category deleted", "categories"}, {"written", nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString cat = await(dao->addCategory(QStringLiteral("c"))).id;
    // The case name makes the title unique, so the copies of one case are not counted in another.
    const QString title = QStringLiteral("带图 ") + QString::fromLatin1(c.name);
    const Task src = addTask(title, 0, QStringLiteral("{}"), cat);
    media->images = {QStringLiteral("img1"), QStringLiteral("img2")};
    media->deleted.clear();
    await(dao->saveDetail(src.id, docWithImages({QStringLiteral("img1"), QStringLiteral("img2")}), QStringLiteral("[]")));
    // Runs while the pictures are being copied, after the source was read and before the copy is
    // written. That gap is where a pull can delete the task or its category, so the write has to
    // check both again.
    media->onCopy = [&] {
      if (c.table) pullRow(*db, c.table, QString::fromLatin1(c.table) == QLatin1String("tasks") ? src.id : cat,
                           QStringLiteral("deleted_at = 5"));
    };
    await(dao->duplicateTask(src.id));
    // The callback refers to variables of this round of the loop and must be gone before they are.
    media->onCopy = nullptr;
    const int64_t copies = count(QStringLiteral("SELECT count(*) FROM tasks WHERE title = ? AND id <> ?"), {title, src.id});
    QStringList dropped;
    for (const MediaFile& f : media->deleted) dropped << f.ref;
    dropped.sort();
    if (c.table) {
      EXPECT_EQ(copies, 0);
      // Both pictures were stored before the refusal, so both have to be dropped; the names
      // starting with "copy-" show that the source's own were spared.
      EXPECT_EQ(dropped.size(), 2);
      for (const QString& ref : dropped) EXPECT_TRUE(ref.startsWith(QStringLiteral("copy-"))) << ref.toStdString();
    } else {
      EXPECT_EQ(copies, 1);
      EXPECT_TRUE(dropped.isEmpty());
    }
  }
}

// A delete confirmed after a pull brought the same deletion (the dialog was open) does
// nothing: the tombstones keep their stamps, nothing is marked for a push, and the tasks
// deleted with them keep their group. A delete of a live group or category leaves the
// tombstones of tasks deleted before as they were.
TEST_F(AlarmDaoTest, DeletesOfRowsAlreadyDeletedWriteNothing) {
  struct Case {
    const char* name;
    std::function<QFuture<void>(const QString& cat, const QString& group, const QString& target)> remove;
  };
  const Case cases[] = {
      {"category", [this](const QString& cat, const QString&, const QString&) { return dao->deleteCategory(cat); }},
      {"group with its tasks",
       [this](const QString&, const QString& group, const QString&) { return dao->deleteGroup(group, true, std::nullopt); }},
      {"group, tasks moved",
       [this](const QString&, const QString& group, const QString& target) { return dao->deleteGroup(group, false, target); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString cat = await(dao->addCategory(QStringLiteral("c"))).id;
    const QString group = await(dao->addGroup(cat, QStringLiteral("g"))).id;
    const QString target = await(dao->addGroup(cat, QStringLiteral("target"))).id;
    const Task inGroup = addGroupedTask(QStringLiteral("in group"), cat, group);
    const Task earlier = addGroupedTask(QStringLiteral("deleted before"), cat, group);
    const Task ungrouped = addTask(QStringLiteral("ungrouped"), 0, QStringLiteral("{}"), cat);
    // Deleted and pushed before: its tombstone is as the server has it.
    pullRow(*db, "tasks", earlier.id, QStringLiteral("deleted_at = 3, updated_at = 3"));
    clock.advanceMs(60000);

    // First delete, of live rows: the earlier tombstone is left alone.
    await(c.remove(cat, group, target));
    const Task after = task(earlier.id);
    EXPECT_EQ(after.deletedAt, 3);
    EXPECT_EQ(after.updatedAt, 3);
    EXPECT_EQ(after.syncState, 0);
    // The tombstone keeps naming the deleted group even in the case that moves the tasks, because
    // only live tasks are moved.
    EXPECT_EQ(after.groupId, group);

    // The same deletion as a pull brings it: every row of the delete pushed and
    // written back by the apply.
    db->runSync([](Executor& x) {
      // Shifts the stamps of all pending rows by 7 seconds and clears their mark, so they differ
      // from what this device wrote. In SQL, NULL less 7 is still NULL, so rows that were not
      // deleted stay live.
      for (const char* table : {"categories", "groups", "tasks"})
        x.execute(QStringLiteral("UPDATE \"%1\" SET deleted_at = deleted_at - 7, updated_at = updated_at - 7,"
                                 " sync_state = 0 WHERE sync_state = 1")
                      .arg(QLatin1String(table)));
    });
    // Puts the stamps, the sync state and the tasks' groups into lines of text, so that a failed
    // comparison shows which row changed and how.
    auto snapshot = [&] {
      std::vector<std::string> out;
      for (const Task& t : {inGroup, earlier, ungrouped}) {
        const Task now = task(t.id);
        out.push_back(t.title.toStdString() + " " + localText(now.deletedAt) + " " + localText(now.updatedAt) + " " +
                      std::to_string(now.syncState) + " " + now.groupId.value_or(QStringLiteral("-")).toStdString());
      }
      for (const QString& g : {group, target}) {
        const TaskGroup now = *await(dao->getGroup(g));
        out.push_back(now.name.toStdString() + " " + localText(now.deletedAt) + " " + localText(now.updatedAt) + " " +
                      std::to_string(now.syncState));
      }
      const Category now = *await(dao->getCategory(cat));
      out.push_back("category " + localText(now.deletedAt) + " " + localText(now.updatedAt) + " " +
                    std::to_string(now.syncState));
      return out;
    };
    const auto before = snapshot();
    // The second delete runs at a later time, so stamping any of these rows again would change the
    // snapshot.
    clock.advanceMs(60000);
    await(c.remove(cat, group, target));
    EXPECT_EQ(snapshot(), before);
  }
}

}  // namespace
