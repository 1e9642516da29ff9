// The editor session against an in-memory database: full save, validation, the
// compact view's delayed saves and the flush when it goes away, and the saves the quit
// runs before it closes the database.

#include "editing_fixture.h"
#include "app/modules/alarm/editing/task_editor_session.h"
#include "common/json.h"
#include "support/quit_flush.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QPromise>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

using namespace alarm_test;
using namespace app::alarm;
using namespace app::alarm::editing;

namespace {

class SessionTest : public EditingFixture {
 protected:
  std::vector<app::db::Task> liveTasks() {
    return sync([](AlarmStore& s) { return s.liveTasks(); });
  }
  std::vector<app::db::Reminder> remindersOf(const QString& id) {
    return sync([id](AlarmStore& s) { return s.remindersOfTask(id); });
  }
  std::vector<QString> timesOf(const QString& id) {
    std::vector<QString> out;
    for (const auto& r : remindersOf(id)) out.push_back(r.time);
    std::sort(out.begin(), out.end());
    return out;
  }
  static RepeatRule ruleOf(RepeatType t) {
    RepeatRule r;
    r.type = t;
    return r;
  }
  bool waitSaved(TaskEditorSession& s) {
    return testutil::waitUntil([&] { return !s.saving(); });
  }
};

// Holds the database worker from the moment it reaches this job until release(): the
// jobs queued after it wait.
class WorkerHold {
 public:
  explicit WorkerHold(app::db::AppDatabase& db) {
    db.run([started = started_, gate = gate_.get_future().share()](app::db::Executor&) {
      started->store(true);
      gate.wait();
    });
  }
  ~WorkerHold() { release(); }
  // Waits, without serving the event loop, until the worker holds here (the jobs before
  // it have run and their answers wait on the event loop). The limit only ends a hung test.
  bool reached() const {
    QDeadlineTimer deadline(30000);
    while (!*started_) {
      if (deadline.hasExpired()) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  void release() {
    if (released_) return;
    released_ = true;
    gate_.set_value();
  }

 private:
  std::shared_ptr<std::atomic<bool>> started_ = std::make_shared<std::atomic<bool>>(false);
  std::promise<void> gate_;
  bool released_ = false;
};

}  // namespace

// The user presses "保存" and leaves (another category, another page, another task's
// editor) while the database is busy: the editor goes away after the task write, and
// the time points, their next fire and the detail are still written.
TEST_F(SessionTest, FullSaveRunsToItsEndWhenTheEditorGoesAwayAfterTheTaskWrite) {
  auto onceOn = [](const char* day) {
    RepeatRule r;
    r.type = RepeatType::once;
    r.date = local(day);
    return r;
  };
  const RepeatRule moved = onceOn("2025-03-20 00:00");
  struct Case {
    const char* title;
    bool existing;        // a stored task (its time point kept, its rule moved) or a new one
    bool answerHandled;   // the task write's answer handled before the editor goes away
  };
  const Case cases[] = {
      {"新任务-应答未处理", false, false},
      {"新任务-应答已处理", false, true},
      {"已有任务-应答未处理", true, false},
      {"已有任务-应答已处理", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    TaskEditorRequest req;
    if (c.existing) {
      const auto stored = addTask(c.title, 0, onceOn("2025-03-12 00:00").toConfigJson());
      await(dao->addReminder(stored.id, "08:00", 0, ""));
      req.task = task(stored.id);
    }
    auto s = std::make_unique<TaskEditorSession>(dao, req, false);
    ASSERT_TRUE(testutil::waitUntil([&] { return s->detailLoaded() && s->timePointsLoaded(); }));
    s->change(kTitle, [&](auto& v) { v.title = QString::fromUtf8(c.title); });
    s->addTimePoint({moved, "08:00", 0}, "");  // a stored task keeps its point, the rule moves
    const QString detail = QStringLiteral(R"([{"insert":"议程\n"}])");
    s->setDetailSource([detail] { return std::optional<QString>(detail); });
    s->detailChanged();
    ASSERT_TRUE(s->save());
    {
      WorkerHold hold(*db);
      ASSERT_TRUE(hold.reached()) << "the task write is done";
      if (c.answerHandled) testutil::drainEvents();
      s.reset();
    }
    QString id;
    ASSERT_TRUE(testutil::waitUntil([&] {
      for (const auto& t : liveTasks()) {
        if (t.title == QString::fromUtf8(c.title)) id = t.id;
      }
      return !id.isEmpty() && await(dao->getDetail(id)).has_value();
    }));
    EXPECT_EQ(await(dao->getDetail(id)), std::optional<QString>(detail));
    EXPECT_EQ(task(id).repeatConfig, moved.toConfigJson());
    const auto reminders = remindersOf(id);
    ASSERT_EQ(reminders.size(), 1u);
    EXPECT_EQ(reminders[0].time, "08:00");
    EXPECT_EQ(localText(reminders[0].nextFireAt), "2025-03-20 08:00:00") << "the next fire follows the saved rule";
  }
}

TEST_F(SessionTest, FullSaveValidatesTheTitleExceptForPrograms) {
  const auto before = liveTasks().size();
  {
    TaskEditorSession s(dao, {}, false);
    EXPECT_FALSE(s.save());
    EXPECT_TRUE(s.titleMissing());
    s.change(kTitle, [](auto& v) { v.title = QStringLiteral("x"); });
    EXPECT_FALSE(s.titleMissing()) << "an edit of the title clears the mark";
  }
  testutil::drainEvents();
  EXPECT_EQ(liveTasks().size(), before);

  TaskEditorRequest exec;
  exec.initialCategoryId = QStringLiteral("sys_exec");
  TaskEditorSession s(dao, exec, false);
  QString savedId;
  QObject::connect(&s, &TaskEditorSession::saved, [&](const QString& id) { savedId = id; });
  ASSERT_TRUE(s.save());
  ASSERT_TRUE(testutil::waitUntil([&] { return !savedId.isEmpty(); }));
  const auto t = task(savedId);
  EXPECT_EQ(t.title, "");
  EXPECT_EQ(t.taskType, 3);
  EXPECT_EQ(t.execParams, QString(R"({"displayName":null,"runMode":"normal","args":""})"));
}

TEST_F(SessionTest, DoubleSaveCreatesOneTask) {
  const auto before = liveTasks().size();
  TaskEditorSession s(dao, {}, false);
  s.change(kTitle, [](auto& v) { v.title = QStringLiteral("  开会 "); });
  s.addTimePoint({ruleOf(RepeatType::daily), "08:00", 5}, "早");
  int saves = 0;
  QObject::connect(&s, &TaskEditorSession::saved, [&] { ++saves; });
  {
    // The worker is held, so the second press certainly comes while the first save runs.
    WorkerHold hold(*db);
    EXPECT_TRUE(s.save());
    EXPECT_FALSE(s.save()) << "a second press while saving is dropped";
  }
  ASSERT_TRUE(testutil::waitUntil([&] { return saves == 1; }));
  ASSERT_EQ(liveTasks().size(), before + 1);
  const QString id = *s.taskId();
  EXPECT_EQ(task(id).title, "开会");
  EXPECT_EQ(task(id).repeatType, 1);
  EXPECT_EQ(timesOf(id), std::vector<QString>{"08:00"});
  // Saving again updates the same task and adds the time point no second time.
  ASSERT_TRUE(s.save());
  ASSERT_TRUE(testutil::waitUntil([&] { return saves == 2; }));
  EXPECT_EQ(liveTasks().size(), before + 1);
  EXPECT_EQ(timesOf(id), std::vector<QString>{"08:00"});
}

TEST_F(SessionTest, TypeSwitchRoundTripKeepsTheTimePoints) {
  const auto stored = addTask("t", 1);
  await(dao->addReminder(stored.id, "08:00", 0, ""));
  await(dao->addReminder(stored.id, "20:00", 0, ""));
  TaskEditorRequest req;
  req.task = task(stored.id);
  TaskEditorSession s(dao, req, true);
  ASSERT_TRUE(testutil::waitUntil([&] { return s.timePoints().size() == 2; }));
  // Weekly with no time points: saved, the stored reminders go.
  s.change(kRule, [](auto& v) { v.rule = v.rule.copyWith({.type = RepeatType::weekly, .weekdays = std::set<int>{1}}); });
  EXPECT_TRUE(s.timePoints().empty());
  s.flush();
  ASSERT_TRUE(testutil::waitUntil([&] { return remindersOf(stored.id).empty() && !s.changed(); }));
  // Back to daily: the earlier points are shown and saved again.
  s.change(kRule, [](auto& v) { v.rule = v.rule.copyWith({.type = RepeatType::daily}); });
  EXPECT_EQ(s.timePoints().size(), 2u);
  s.flush();
  ASSERT_TRUE(testutil::waitUntil([&] { return remindersOf(stored.id).size() == 2; }));
  EXPECT_EQ(timesOf(stored.id), (std::vector<QString>{"08:00", "20:00"}));
  EXPECT_EQ(task(stored.id).repeatType, 1);
}

TEST_F(SessionTest, CompactSavesAfterTheDelayAndOnDisposal) {
  const auto stored = addTask("old");
  TaskEditorRequest req;
  req.task = task(stored.id);
  {
    TaskEditorSession s(dao, req, true);
    s.change(kTitle, [](auto& v) { v.title = QStringLiteral("new"); });
    EXPECT_TRUE(s.taskSavePending());
    EXPECT_EQ(task(stored.id).title, "old") << "nothing is written before the delay";
    ASSERT_TRUE(testutil::waitUntil([&] { return task(stored.id).title == "new"; }));
    EXPECT_FALSE(s.taskSavePending());

    // A change followed at once by the editor going away is still saved.
    s.change(kPriority, [](auto& v) { v.priority = 3; });
    s.setDetailSource([] { return std::optional<QString>(QStringLiteral(R"([{"insert":"细节\n"}])")); });
    ASSERT_TRUE(testutil::waitUntil([&] { return s.detailLoaded(); }));
    s.detailChanged();
    EXPECT_TRUE(s.detailSavePending());
  }
  ASSERT_TRUE(testutil::waitUntil([&] { return task(stored.id).priority == 3; }));
  ASSERT_TRUE(testutil::waitUntil([&] { return await(dao->getDetail(stored.id)).has_value(); }));
  EXPECT_EQ(*await(dao->getDetail(stored.id)), QStringLiteral(R"([{"insert":"细节\n"}])"));
}

TEST_F(SessionTest, QuittingSavesWhatIsPendingBeforeTheDatabaseCloses) {
  struct Case {
    const char* name;
    bool compact;
    bool pressSave;  // full view: "保存" pressed right before the quit
    bool saved;
  };
  // The quit comes right after the last keystroke: a compact editor's timers have not
  // fired, a full view's save has only begun. A full view never confirmed writes nothing.
  const Case cases[] = {
      {"compact", true, false, true},
      {"full view saving", false, true, true},
      {"full view not saved", false, false, false},
  };
  const QString detail = QStringLiteral(R"([{"insert":"typed QUICKQUIT\n"}])");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto stored = addTask("old");
    TaskEditorRequest req;
    req.task = task(stored.id);
    TaskEditorSession s(dao, req, c.compact);
    ASSERT_TRUE(testutil::waitUntil([&] { return s.detailLoaded() && s.timePointsLoaded(); }));
    s.setDetailSource([detail] { return std::optional<QString>(detail); });
    s.change(kTitle, [](auto& v) { v.title = QStringLiteral("new"); });
    s.detailChanged();
    if (c.pressSave) ASSERT_TRUE(s.save());
    const auto [title, storedDetail] =
        testutil::atQuitClose<std::pair<QString, std::optional<QString>>>([this, id = stored.id] {
          const vorlenta::Clock* clk = &clock;
          return db->run([clk, id](app::db::Executor& x) {
            AlarmStore st(x, *clk);
            return std::make_pair(st.getTask(id)->title, st.getDetail(id));
          });
        });
    EXPECT_EQ(title, c.saved ? "new" : "old");
    EXPECT_EQ(storedDetail.has_value() && *storedDetail == detail, c.saved)
        << storedDetail.value_or(QStringLiteral("none")).toStdString();
    if (c.pressSave) EXPECT_TRUE(waitSaved(s));
  }
}

TEST_F(SessionTest, CompactSavesOfOneTaskRunInTurnAcrossEditors) {
  // The first editor's detail save still waits for its media references when a second
  // editor of the task saves: the second write waits, so the last text typed is stored.
  const auto stored = addTask("t");
  TaskEditorRequest req;
  req.task = task(stored.id);
  auto slowRefs = std::make_shared<QPromise<QMap<QString, QString>>>();
  slowRefs->start();
  TaskEditorSession::Options slow;
  slow.serverRefs = [slowRefs] { return slowRefs->future(); };
  TaskEditorSession first(dao, req, true, slow);
  TaskEditorSession second(dao, req, true);
  ASSERT_TRUE(testutil::waitUntil([&] { return first.detailLoaded() && second.detailLoaded(); }));
  const QString older = QStringLiteral(R"([{"insert":"older\n"}])");
  const QString last = QStringLiteral(R"([{"insert":"last\n"}])");
  first.setDetailSource([older] { return std::optional<QString>(older); });
  second.setDetailSource([last] { return std::optional<QString>(last); });
  first.detailChanged();
  QFuture<void> a = first.flush();
  second.detailChanged();
  QFuture<void> b = second.flush();
  testutil::drainEvents(20);
  EXPECT_FALSE(await(dao->getDetail(stored.id)).has_value()) << "the later save waits for the earlier one";
  slowRefs->addResult(QMap<QString, QString>());
  slowRefs->finish();
  await(a);
  await(b);
  EXPECT_EQ(await(dao->getDetail(stored.id)), std::optional<QString>(last));
}

TEST_F(SessionTest, StaleCompactEditorKeepsChangesMadeElsewhere) {
  const auto stored = addTask("title");
  const auto r = await(dao->addReminder(stored.id, "08:00", 0, ""));
  TaskEditorRequest req;
  req.task = task(stored.id);
  TaskEditorSession s(dao, req, true);
  ASSERT_TRUE(testutil::waitUntil([&] { return s.timePointsLoaded(); }));
  // The task menu changes the priority, a pop-up snoozes the time point.
  TaskChanges menu;
  menu.priority = 4;
  await(dao->updateTask(stored.id, menu));
  await(dao->updateReminder(r.id, "08:10", 0, ""));
  s.change(kTitle, [](auto& v) { v.title = QStringLiteral("edited"); });
  s.flush();
  ASSERT_TRUE(testutil::waitUntil([&] { return task(stored.id).title == "edited"; }));
  testutil::drainEvents();
  EXPECT_EQ(task(stored.id).priority, 4);
  EXPECT_EQ(timesOf(stored.id), std::vector<QString>{"08:10"});
}

TEST_F(SessionTest, DefaultSoundClearsTheStoredSound) {
  app::alarm::NewTask t;
  t.categoryId = "sys_default";
  t.title = "s";
  t.alarmSound = "mine.mp3";
  const auto stored = await(dao->addTask(t));
  TaskEditorRequest req;
  req.task = stored;
  TaskEditorSession s(dao, req, false);
  EXPECT_EQ(s.values().alarmSound, QString("mine.mp3"));
  s.change(kSound | kIcon | kGroup, [](auto& v) {
    v.alarmSound.reset();
    v.icon.reset();
    v.groupId.reset();
  });
  bool done = false;
  QObject::connect(&s, &TaskEditorSession::saved, [&] { done = true; });
  ASSERT_TRUE(s.save());
  ASSERT_TRUE(testutil::waitUntil([&] { return done; }));
  EXPECT_FALSE(task(stored.id).alarmSound.has_value());
  EXPECT_FALSE(task(stored.id).icon.has_value());
}

// The stored detail becomes the editor's document only when the bounded JSON entry reads
// it as a non-empty list; anything else opens as one empty line.
TEST_F(SessionTest, StoredDetailOpensOnlyWhenItReadsAsADocument) {
  TaskEditorSession first(dao, {}, false);
  first.change(kTitle, [](auto& v) { v.title = QStringLiteral("detail"); });
  QString id;
  QObject::connect(&first, &TaskEditorSession::saved, [&](const QString& saved) { id = saved; });
  ASSERT_TRUE(first.save());
  ASSERT_TRUE(testutil::waitUntil([&] { return !id.isEmpty(); }));

  const int tooDeep = vorlenta::json::kMaxDepth + 1;
  const QString deep = QStringLiteral(R"([{"insert":"x\n"},%1])")
                           .arg(QString(tooDeep, QLatin1Char('[')) + QString(tooDeep, QLatin1Char(']')));
  const QString empty = QStringLiteral(R"([{"insert":"\n"}])");
  const QString kept = QStringLiteral(R"([{"insert":"细节\n"}])");
  struct Case {
    const char* name;
    QString stored;
    QString opened;
  };
  const Case cases[] = {
      {"a document", kept, kept},
      {"nested too deeply", deep, empty},
      {"not JSON", QStringLiteral("[{"), empty},
      {"an empty list", QStringLiteral("[]"), empty},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    await(dao->saveDetail(id, c.stored, QStringLiteral("[]")));
    TaskEditorRequest request;
    request.task = task(id);
    TaskEditorSession s(dao, request, false);
    ASSERT_TRUE(testutil::waitUntil([&] { return s.detailLoaded(); }));
    EXPECT_EQ(s.detailText(), c.opened);
  }
}

// A detail the editor cannot read survives a title change and a full save, in both
// views; only an edit of the detail text replaces it.
TEST_F(SessionTest, UnreadableDetailIsKeptUntilTheUserEditsIt) {
  TaskEditorSession first(dao, {}, false);
  first.change(kTitle, [](auto& v) { v.title = QStringLiteral("detail"); });
  QString id;
  QObject::connect(&first, &TaskEditorSession::saved, [&](const QString& saved) { id = saved; });
  ASSERT_TRUE(first.save());
  ASSERT_TRUE(testutil::waitUntil([&] { return !id.isEmpty(); }));
  const QString unreadable = QStringLiteral("旧版纯文本详情 {not json");
  const QString typed = QStringLiteral(R"([{"insert":"新的\n"}])");
  struct Case {
    const char* name;
    bool compact;
    bool editDetail;
    QString stored;  // after the save
  };
  const Case cases[] = {
      {"full save after a title change", false, false, unreadable},
      {"compact title change", true, false, unreadable},
      {"full save after a detail edit", false, true, typed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    await(dao->saveDetail(id, unreadable, QStringLiteral("[]")));
    TaskEditorRequest request;
    request.task = task(id);
    TaskEditorSession s(dao, request, c.compact);
    ASSERT_TRUE(testutil::waitUntil([&] { return s.detailLoaded(); }));
    s.setDetailSource([&] { return std::optional<QString>(typed); });
    s.change(kTitle, [](auto& v) { v.title = QStringLiteral("改过的标题"); });
    if (c.editDetail) s.detailChanged();
    if (c.compact) {
      await(s.flush());
    } else {
      ASSERT_TRUE(s.save());
      ASSERT_TRUE(waitSaved(s));
    }
    EXPECT_EQ(task(id).title, QStringLiteral("改过的标题"));
    EXPECT_EQ(await(dao->getDetail(id)), std::optional<QString>(c.stored));
  }
}

// The compact view follows the stored detail: a detail written elsewhere replaces the
// shown one, unless the detail has an edit here that is not written yet; that edit is
// then saved over it and stays.
TEST_F(SessionTest, CompactFollowsTheStoredDetailUnlessEditedHere) {
  const auto stored = addTask("detail");
  const QString before = QStringLiteral(R"([{"insert":"原来的\n"}])");
  const QString mine = QStringLiteral(R"([{"insert":"这里改的\n"}])");
  const QString elsewhere = QStringLiteral(R"([{"insert":"别处存的\n"}])");
  struct Case {
    const char* name;
    bool editedHere;
    QString stored;  // after the compact editor's saves
  };
  const Case cases[] = {
      {"no edit here: the stored detail is shown", false, elsewhere},
      {"an edit here not yet written: it is saved over it", true, mine},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    await(dao->saveDetail(stored.id, before, QStringLiteral("[]")));
    TaskEditorRequest request;
    request.task = task(stored.id);
    TaskEditorSession s(dao, request, true);
    int reloads = 0;
    QObject::connect(&s, &TaskEditorSession::detailReloaded, [&] { ++reloads; });
    ASSERT_TRUE(testutil::waitUntil([&] { return s.detailLoaded(); }));
    s.setDetailSource([&] { return std::optional<QString>(c.editedHere ? mine : s.detailText()); });
    if (c.editedHere) s.detailChanged();
    await(dao->saveDetail(stored.id, elsewhere, QStringLiteral(R"([{"localRef":"a1","name":"a.txt","size":3}])")));
    if (c.editedHere) {
      await(s.flush());
    } else {
      ASSERT_TRUE(testutil::waitUntil([&] { return reloads == 1; }));
      EXPECT_EQ(s.detailText(), elsewhere);
      EXPECT_EQ(s.attachments().size(), 1);
    }
    testutil::drainEvents();
    EXPECT_EQ(await(dao->getDetail(stored.id)), std::optional<QString>(c.stored));
    EXPECT_EQ(reloads, c.editedHere ? 0 : 1) << "no reload over an edit, nor of the editor's own write";
  }
}

TEST(TaskChanges, AnchorSoundAndSystemSettings) {
  TaskEditorValues v;
  v.categoryId = "sys_default";
  v.rule.type = RepeatType::interval;
  auto c = taskChangesFor(v, kRule);
  EXPECT_FALSE(c.anchorAt) << "an interval rule without a start keeps the stored anchor";
  EXPECT_FALSE(c.clearAnchorAt);
  v.rule.startAt = QDateTime::fromSecsSinceEpoch(1700000000);
  EXPECT_EQ(taskChangesFor(v, kRule).anchorAt, 1700000000);
  v.rule.type = RepeatType::daily;
  EXPECT_TRUE(taskChangesFor(v, kRule).clearAnchorAt);
  EXPECT_EQ(taskChangesFor(v, kSound).alarmSound, QString()) << "the default sound clears the stored one";
  // Shutdown and program settings only for their categories.
  EXPECT_FALSE(taskChangesFor(v, ~0u).shutdownParams);
  EXPECT_FALSE(taskChangesFor(v, ~0u).execParams);
  v.categoryId = "sys_shutdown";
  v.shutdownAction = "restart";
  EXPECT_EQ(taskChangesFor(v, kShutdown).shutdownParams, QString(R"({"action":"restart"})"));
  // Only the marked fields are written.
  c = taskChangesFor(v, kTitle);
  EXPECT_TRUE(c.title);
  EXPECT_FALSE(c.priority || c.categoryId || c.repeatType || c.alarmSound || c.clearGroupId || c.clearIcon);
  v.categoryId = "sys_exec";
  EXPECT_EQ(newTaskFor(v, "").taskType, 3);
  EXPECT_EQ(newTaskFor(v, "").execParams, QString(R"({"displayName":null,"runMode":"normal","args":""})"));
}

namespace {

// What another device's change looks like once pulled: the sync apply writes the
// columns, no deletion mark and nothing to push (sync_state 0).
class FullEditorTest : public SessionTest {
 protected:
  void pull(const QString& sql, const app::db::SqlParams& params) {
    db->runSync([&](app::db::Executor& x) { x.execute(sql, params); });
  }
  void pullTask(const QString& id, const QString& sets, app::db::SqlParams params) {
    params.emplace_back(id);
    pull(QStringLiteral("UPDATE tasks SET %1, deleted_at = NULL, sync_state = 0 WHERE id = ?").arg(sets), params);
  }
  int64_t syncState(const QString& id) {
    return db->runSync([id](app::db::Executor& x) {
      return x.selectValue<int64_t>(QStringLiteral("SELECT sync_state FROM tasks WHERE id = ?"), {id}).value_or(-1);
    });
  }
  // The stored task as the user sees it besides its sound.
  struct Stored {
    QString title;
    QString repeatConfig;
    std::vector<QString> times;
    std::optional<QString> detail;
    bool operator==(const Stored&) const = default;
  };
  Stored stored(const QString& id) {
    const auto t = task(id);
    return {t.title, t.repeatConfig, timesOf(id), await(dao->getDetail(id))};
  }
  static std::vector<QString> shownTimes(const TaskEditorSession& s) {
    std::vector<QString> out;
    for (const auto& r : s.timePoints()) out.push_back(r.time);
    std::sort(out.begin(), out.end());
    return out;
  }
};

RepeatRule onceRule(const char* day) {
  RepeatRule r;
  r.type = RepeatType::once;
  r.date = local(day);
  return r;
}

}  // namespace

// The full editor ("编辑" of the task menu, the pop-up's edit) is open while the task
// changes elsewhere; the user changes only the sound and presses "保存". The editor has
// followed the stored task, and the save writes the sound and nothing it did not change.
TEST_F(FullEditorTest, SaveOfTheSoundKeepsWhatChangedElsewhereMeanwhile) {
  const QString original = QStringLiteral(R"([{"insert":"原来的\n"}])");
  struct Case {
    const char* name;
    const char* time;  // the task's one time point, on a one-off day
    std::function<void(const QString& taskId, const QString& pointId)> meanwhile;
  };
  const Case cases[] = {
      {"a pulled title", "08:00",
       [this](const QString& id, const QString&) {
         pullTask(id, QStringLiteral("title = ?"), {QStringLiteral("别处改的标题")});
       }},
      {"a pulled moved time point", "08:00",
       [this](const QString& id, const QString& point) {
         pull(QStringLiteral("UPDATE reminders SET time = '09:30' WHERE id = ?"), {point});
         pullTask(id, QStringLiteral("title = title"), {});
       }},
      {"a pulled added time point", "08:00",
       [this](const QString& id, const QString&) {
         pull(QStringLiteral("INSERT INTO reminders (id, task_id, name, time, advance, sort, created_at)"
                               " VALUES ('pulled-point', ?, '', '18:00', 0, 9, 0)"),
                {id});
         pullTask(id, QStringLiteral("title = title"), {});
       }},
      {"a pulled detail", "08:00",
       [this](const QString& id, const QString&) {
         pull(QStringLiteral("UPDATE task_details SET detail = ?, updated_at = 5 WHERE task_id = ?"),
                {QStringLiteral(R"([{"insert":"别处存的详情\n"}])"), id});
         pullTask(id, QStringLiteral("title = title"), {});
       }},
      {"a snooze of 10 minutes", "08:00",
       [this](const QString&, const QString& point) { await(dao->snoozeReminder(point, 10)); }},
      {"a snooze past midnight of a one-off task", "23:55",
       [this](const QString&, const QString& point) { await(dao->snoozeReminder(point, 10)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto created = addTask(QString::fromUtf8(c.name), 0, onceRule("2025-03-10 00:00").toConfigJson());
    const QString point = await(dao->addReminder(created.id, QString::fromLatin1(c.time), 0, "")).id;
    await(dao->saveDetail(created.id, original, QStringLiteral("[]")));
    TaskEditorRequest req;
    req.task = task(created.id);
    TaskEditorSession s(dao, req, false);
    ASSERT_TRUE(testutil::waitUntil([&] { return s.detailLoaded() && s.timePointsLoaded(); }));

    c.meanwhile(created.id, point);
    const Stored elsewhere = stored(created.id);
    ASSERT_NE(elsewhere, (Stored{created.title, created.repeatConfig, {QString::fromLatin1(c.time)}, original}))
        << "the change elsewhere is stored";
    EXPECT_TRUE(testutil::waitUntil([&] {
      return s.values().title == elsewhere.title &&
             s.values().rule.toConfigJson() == RepeatRule::fromConfig(0, elsewhere.repeatConfig).toConfigJson() &&
             shownTimes(s) == elsewhere.times && s.detailText() == elsewhere.detail;
    })) << "the editor shows the stored task";

    s.change(kSound, [](auto& v) { v.alarmSound = QStringLiteral("bell.mp3"); });
    ASSERT_TRUE(s.save());
    ASSERT_TRUE(waitSaved(s)) << "every write of the save has ended";
    EXPECT_EQ(stored(created.id), elsewhere);
    EXPECT_EQ(task(created.id).alarmSound, std::optional<QString>(QStringLiteral("bell.mp3")));
  }
}

// "保存" with nothing changed writes nothing: the task is not marked for another push.
TEST_F(FullEditorTest, SaveWithoutChangesLeavesNothingPending) {
  const auto created = addTask(QStringLiteral("没改"), 0, onceRule("2025-03-10 00:00").toConfigJson());
  await(dao->addReminder(created.id, "08:00", 0, ""));
  await(dao->saveDetail(created.id, QStringLiteral(R"([{"insert":"详情\n"}])"), QStringLiteral("[]")));
  pullTask(created.id, QStringLiteral("title = title"), {});  // pushed and pulled: nothing pending
  const auto before = task(created.id);
  ASSERT_EQ(syncState(created.id), 0);
  TaskEditorRequest req;
  req.task = before;
  TaskEditorSession s(dao, req, false);
  ASSERT_TRUE(testutil::waitUntil([&] { return s.detailLoaded() && s.timePointsLoaded(); }));
  QString savedId;
  QObject::connect(&s, &TaskEditorSession::saved, [&](const QString& id) { savedId = id; });
  ASSERT_TRUE(s.save());
  // saved() comes once every write of the save has ended.
  ASSERT_TRUE(testutil::waitUntil([&] { return savedId == created.id; })) << "the editor closes as saved";
  EXPECT_EQ(syncState(created.id), 0);
  EXPECT_EQ(task(created.id).updatedAt, before.updatedAt);
}

// Another device adds, moves or deletes time points while the editor is open (before the
// user's edit of the time points, which the editor then shows, or after it, while the
// editor holds its own list). The save deletes only the points the editor read and
// rewrites only those changed in it: what changed elsewhere stays, in both views.
TEST_F(FullEditorTest, TimePointsChangedElsewhereSurviveTheSave) {
  struct Case {
    const char* name;
    std::vector<const char*> times;  // stored when the editor opens (daily)
    std::function<void(const QString& taskId, const QString& firstPoint, const QString& lastPoint)> pull;
    std::function<void(TaskEditorSession&)> edit;
    std::vector<QString> stored;  // after the save
  };
  auto addNoon = [](TaskEditorSession& s) { s.addTimePoint({ruleOf(RepeatType::daily), "12:00", 0}, ""); };
  auto deleteEight = [](TaskEditorSession& s) {
    for (const auto& r : s.timePoints()) {
      if (r.time == QStringLiteral("08:00")) return s.deleteTimePoint(r.id);
    }
    ADD_FAILURE() << "08:00 is shown";
  };
  auto pullAdd = [this](const QString& id, const QString&, const QString&) {
    pull(QStringLiteral("INSERT INTO reminders (id, task_id, name, time, advance, sort, created_at)"
                        " VALUES (?, ?, '', '18:00', 0, 9, 0)"),
         {QStringLiteral("pulled-") + id, id});
    pullTask(id, QStringLiteral("title = title"), {});
  };
  const Case cases[] = {
      {"a pulled point beside one added here", {"08:00"}, pullAdd, addNoon, {"08:00", "12:00", "18:00"}},
      {"a pulled point when the point read is deleted here", {"08:00"}, pullAdd, deleteEight, {"18:00"}},
      {"a point moved elsewhere beside one added here", {"08:00"},
       [this](const QString& id, const QString& first, const QString&) {
         pull(QStringLiteral("UPDATE reminders SET time = '09:30' WHERE id = ?"), {first});
         pullTask(id, QStringLiteral("title = title"), {});
       },
       addNoon, {"09:30", "12:00"}},
      {"a point deleted elsewhere beside one added here", {"08:00", "20:00"},
       [this](const QString& id, const QString&, const QString& last) {
         pull(QStringLiteral("DELETE FROM reminders WHERE id = ?"), {last});
         pullTask(id, QStringLiteral("title = title"), {});
       },
       addNoon, {"08:00", "12:00"}},
  };
  for (const Case& c : cases) {
    for (const bool compact : {false, true}) {
      for (const bool pullFirst : {true, false}) {
        SCOPED_TRACE(std::string(c.name) + (compact ? ", compact" : ", full view") +
                     (pullFirst ? ", pulled before the edit" : ", pulled after the edit"));
        const auto created = addTask(QString::fromUtf8(c.name), 1);
        std::vector<QString> ids;
        for (const char* t : c.times) ids.push_back(await(dao->addReminder(created.id, t, 0, "")).id);
        TaskEditorRequest req;
        req.task = task(created.id);
        TaskEditorSession s(dao, req, compact);
        ASSERT_TRUE(testutil::waitUntil([&] { return s.timePointsLoaded() && s.timePoints().size() == ids.size(); }));
        if (pullFirst) {
          c.pull(created.id, ids.front(), ids.back());
          const auto pulled = timesOf(created.id);
          ASSERT_TRUE(testutil::waitUntil([&] { return shownTimes(s) == pulled; })) << "the editor shows the pull";
          c.edit(s);
        } else {
          c.edit(s);
          c.pull(created.id, ids.front(), ids.back());
        }
        if (compact) {
          await(s.flush());
        } else {
          ASSERT_TRUE(s.save());
          ASSERT_TRUE(waitSaved(s));
        }
        EXPECT_EQ(timesOf(created.id), c.stored);
      }
    }
  }
}

// A point pulled while a save of the compact view runs (its time points are held then)
// shows once the save has ended, and the next edit of the time points keeps it.
TEST_F(FullEditorTest, CompactShowsAPointPulledWhileItsSaveRuns) {
  const auto created = addTask(QStringLiteral("紧凑"), 1);
  await(dao->addReminder(created.id, "08:00", 0, ""));
  auto slowRefs = std::make_shared<QPromise<QMap<QString, QString>>>();
  slowRefs->start();
  TaskEditorSession::Options slow;
  slow.serverRefs = [slowRefs] { return slowRefs->future(); };
  TaskEditorRequest req;
  req.task = task(created.id);
  TaskEditorSession s(dao, req, true, slow);
  ASSERT_TRUE(testutil::waitUntil([&] { return s.detailLoaded() && s.timePointsLoaded() && s.timePoints().size() == 1; }));
  s.setDetailSource([] { return std::optional<QString>(QStringLiteral(R"([{"insert":"详情\n"}])")); });
  s.detailChanged();
  QFuture<void> detailSave = s.flush();  // waits for the media references meanwhile
  // Another reader of the task's time points sees the pull: the editor's list came too.
  bool seen = false;
  app::db::WatchHandle other = dao->watchReminders(created.id, dao.get(), [&](const std::vector<app::db::Reminder>& rows) {
    seen = rows.size() == 2;
  });
  pull(QStringLiteral("INSERT INTO reminders (id, task_id, name, time, advance, sort, created_at)"
                      " VALUES ('pulled-point', ?, '', '18:00', 0, 9, 0)"),
       {created.id});
  pullTask(created.id, QStringLiteral("title = title"), {});
  ASSERT_TRUE(testutil::waitUntil([&] { return seen; }));
  slowRefs->addResult(QMap<QString, QString>());
  slowRefs->finish();
  await(detailSave);
  EXPECT_TRUE(testutil::waitUntil([&] { return shownTimes(s) == std::vector<QString>{"08:00", "18:00"}; }))
      << "the pulled point shows after the save";
  for (const auto& r : std::vector<app::db::Reminder>(s.timePoints())) {
    if (r.time == QStringLiteral("08:00")) s.deleteTimePoint(r.id);
  }
  await(s.flush());
  EXPECT_EQ(timesOf(created.id), std::vector<QString>{"18:00"});
}

// The task is deleted on another device (the pull stores its deletion mark) while the
// editor is open: nothing is written into it, it is not marked for a push, and the full
// view says "任务不存在" instead of closing as saved.
TEST_F(FullEditorTest, NothingIsWrittenIntoATaskDeletedMeanwhile) {
  struct Case {
    const char* name;
    bool compact;
    std::function<void(TaskEditorSession&)> edit;
  };
  const Case cases[] = {
      {"a time point added", false, [](TaskEditorSession& s) { s.addTimePoint({ruleOf(RepeatType::daily), "12:00", 0}, ""); }},
      {"a time point deleted", false, [](TaskEditorSession& s) { s.deleteTimePoint(s.timePoints().front().id); }},
      {"the title changed", false, [](TaskEditorSession& s) { s.change(kTitle, [](auto& v) { v.title = QStringLiteral("改了"); }); }},
      {"the detail changed", false, [](TaskEditorSession& s) {
         s.setDetailSource([] { return std::optional<QString>(QStringLiteral(R"([{"insert":"改了\n"}])")); });
         s.detailChanged();
       }},
      {"nothing changed", false, [](TaskEditorSession&) {}},
      {"compact: a time point added", true, [](TaskEditorSession& s) { s.addTimePoint({ruleOf(RepeatType::daily), "12:00", 0}, ""); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto created = addTask(QString::fromUtf8(c.name), 1);
    await(dao->addReminder(created.id, "08:00", 0, ""));
    TaskEditorRequest req;
    req.task = task(created.id);
    TaskEditorSession s(dao, req, c.compact);
    ASSERT_TRUE(testutil::waitUntil([&] { return s.detailLoaded() && s.timePointsLoaded() && s.timePoints().size() == 1; }));
    QStringList refused;
    bool saved = false;
    QObject::connect(&s, &TaskEditorSession::saveRefused, [&](const QString& m) { refused << m; });
    QObject::connect(&s, &TaskEditorSession::saved, [&] { saved = true; });
    c.edit(s);
    pull(QStringLiteral("UPDATE tasks SET deleted_at = 5, sync_state = 0 WHERE id = ?"), {created.id});
    const auto tombstone = task(created.id);
    // The rows and their values (their fire times are local and go with the deletion).
    auto points = [&] {
      std::vector<std::pair<QString, QString>> out;
      for (const auto& r : remindersOf(created.id)) out.emplace_back(r.id, r.time);
      return out;
    };
    const auto before = points();
    if (c.compact) {
      await(s.flush());
    } else {
      ASSERT_TRUE(s.save());
      ASSERT_TRUE(waitSaved(s));
      EXPECT_EQ(refused, QStringList{QStringLiteral("任务不存在")});
      EXPECT_FALSE(saved) << "the editor does not close as saved";
    }
    EXPECT_EQ(task(created.id), tombstone) << "the deletion is left as it came";
    EXPECT_EQ(points(), before);
    EXPECT_FALSE(await(dao->getDetail(created.id)).has_value());
  }
}
