// The reminder bridge against an in-memory database, a recording host on the
// "vorlenta/reminder_main" channel and a sound arbiter over a recording output:
// opening, the actions of a pop-up, the edit hand-off and the rebinding after a
// database switch.
#include <gtest/gtest.h>

#include <QStringList>
#include <map>

#include "app/modules/alarm/popup/reminder_window_bridge.h"
#include "app/modules/alarm/sound/sound_arbiter.h"
#include "common/channels/secondary_window.h"
#include "engine/binary_messenger.h"
#include "engine/method_channel.h"
#include "tests/app/alarm/alarm_pull_support.h"
#include "tests/app/alarm/alarm_test_support.h"
#include "tests/app/alarm_popup/recording_output.h"

using namespace alarm_test;
using namespace app::alarm;
using app::db::Reminder;
using app::db::Task;
using engine::EncodableMap;
using engine::EncodableValue;
namespace wire = vorlenta::channels::secondary_window;

namespace {

EncodableValue key(const char* k) { return EncodableValue(std::string(k)); }

// The host's side of the main reminder channel: answers "open" with the next id (or
// `nextId` 0) and records every call.
class FakeHost {
 public:
  explicit FakeHost(engine::BinaryMessenger& host) : channel(host, wire::kMainChannel) {
    channel.setMethodCallHandler([this](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result) {
      calls.push_back({call.method, call.arguments});
      if (call.method == wire::kOpen) {
        if (answerNull) return result->success();
        result->success(EncodableValue(static_cast<int64_t>(nextId ? nextId++ : 0)));
        return;
      }
      result->success();
    });
  }
  // "method" lines of the calls, "close 3", "notifyReminder 3 setMuted true", …
  QStringList lines() const {
    QStringList out;
    for (const auto& [method, args] : calls) {
      QString line = QString::fromStdString(method);
      if (method == wire::kClose) line += QStringLiteral(" %1").arg(args.longValue());
      if (const auto* map = args.getIf<EncodableMap>()) {
        if (method == wire::kNotifyReminder || method == wire::kSetFloating) {
          line += QStringLiteral(" %1").arg(map->at(key(wire::kArgWindowId)).longValue());
          auto m = map->find(key(wire::kArgMethod));
          if (m != map->end()) line += " " + QString::fromStdString(*m->second.getIf<std::string>());
          for (const char* flag : {wire::kArgMuted, wire::kArgFloating}) {
            auto f = map->find(key(flag));
            if (f != map->end()) line += *f->second.getIf<bool>() ? " true" : " false";
          }
        }
      }
      out << line;
    }
    return out;
  }
  const EncodableMap& lastOpen() const {
    for (auto it = calls.rbegin(); it != calls.rend(); ++it)
      if (it->first == wire::kOpen) return *it->second.getIf<EncodableMap>();
    throw std::runtime_error("no open");
  }

  engine::MethodChannel channel;
  std::vector<std::pair<std::string, EncodableValue>> calls;
  int nextId = 1;
  bool answerNull = false;
};

class BridgeTest : public DaoFixture {
 public:
  void SetUp() override {
    DaoFixture::SetUp();
    ReminderBridgeServices services;
    services.clock = &clock;
    services.executeShutdown = [this](const QString& action) { executed << action; };
    services.executeProgram = [this](const QString& path, const QString& mode, const QString& args) {
      executed << path + " " + mode + " " + args;
    };
    services.showMainWindow = [this] { ++mainShown; };
    bridge = std::make_unique<ReminderWindowBridge>(link.engineSide(), services, arbiter);
    bridge->init(dao);
  }
  void TearDown() override {
    bridge.reset();
    DaoFixture::TearDown();
  }

  // A task with one reminder at 08:00, fired at 08:00:30 the way the scheduler fires it.
  // `advance` minutes of lead time fire the reminder at 08:00 - advance instead.
  std::pair<Task, Reminder> fired(int64_t repeatType, const char* config, int64_t taskType = 0,
                                  std::optional<QString> shutdownParams = std::nullopt, int64_t advance = 0) {
    clock.setLocal(local("2025-03-10 07:00:00"));
    NewTask t;
    t.categoryId = QStringLiteral("sys_default");
    t.title = QStringLiteral("提醒");
    t.taskType = taskType;
    t.repeatType = repeatType;
    t.repeatConfig = QString::fromUtf8(config);
    t.shutdownParams = shutdownParams;
    const Task task = await(dao->addTask(t));
    const Reminder reminder = await(dao->addReminder(task.id, QStringLiteral("08:00"), advance));
    clock.setLocal(local("2025-03-10 08:00:30").addSecs(-advance * 60));
    await(dao->advanceFiredReminder(reminder));
    return {task, reminder};
  }
  int open(const std::pair<Task, Reminder>& fire) { return await(bridge->open(fire.first, fire.second)); }
  void act(EncodableMap action) { await(bridge->handleAction(action)); }
  EncodableMap action(const char* name, int windowId) {
    return {{key("action"), EncodableValue(std::string(name))}, {key("windowId"), EncodableValue(int64_t(windowId))}};
  }
  void settle() { testutil::drainEvents(); }

  engine::MessengerLink link;
  FakeHost host{link.hostSide()};
  std::shared_ptr<popup_test::RecordingOutput> out = std::make_shared<popup_test::RecordingOutput>();
  SoundArbiter arbiter{out};
  std::unique_ptr<ReminderWindowBridge> bridge;
  QStringList executed;
  int mainShown = 0;
};

const char* kOnce = R"({"date":"2025-03-10","calendar":"solar"})";

TEST_F(BridgeTest, OpensAPopupWithItsPayloadAndRingsIt) {
  const auto fire = fired(0, kOnce);
  const int id = open(fire);
  EXPECT_EQ(id, 1);
  const EncodableMap& payload = host.lastOpen();
  EXPECT_EQ(payload.size(), 18u);
  EXPECT_EQ(payload.at(key("title")), EncodableValue("提醒"));
  EXPECT_EQ(payload.at(key("categoryName")), EncodableValue("默认分类"));
  EXPECT_EQ(payload.at(key("muteState")), EncodableValue(false));
  EXPECT_EQ(payload.find(key("kind")), payload.end());
  EXPECT_EQ(out->calls, QStringList{"play 内置:defult.mp3 0"});
  EXPECT_EQ(bridge->openWindows(), (std::map<int, QString>{{1, fire.first.id}}));
}

TEST_F(BridgeTest, NoWindowNoRecordNoSound) {
  const auto fire = fired(0, kOnce);
  host.nextId = 0;
  EXPECT_EQ(open(fire), 0);
  host.answerNull = true;
  EXPECT_EQ(open(fire), 0);
  EXPECT_TRUE(bridge->openWindows().empty());
  EXPECT_TRUE(out->calls.isEmpty());

  ReminderWindowBridge uninitialised(link.engineSide(), {}, arbiter);  // before init
  EXPECT_EQ(await(uninitialised.open(fire.first, fire.second)), 0);
}

TEST_F(BridgeTest, Actions) {
  struct Case {
    const char* name;
    int64_t repeatType;
    const char* config;
    int64_t taskType;
    std::function<EncodableMap(BridgeTest&, int id)> action;
    bool closed;
    int64_t status;
    const char* nextFire;  // after the action
    QStringList executed;
    int64_t advance = 0;  // lead time in minutes: the pop-up is the early fire
  };
  auto plain = [](const char* name) {
    return [name](BridgeTest& t, int id) { return t.action(name, id); };
  };
  const Case cases[] = {
      {"complete the last fire of a one-off", 0, kOnce, 0, plain("complete"), true, 1, "none", {}},
      {"complete a daily reminder only dismisses it", 1, "{}", 0, plain("complete"), true, 0, "2025-03-11 08:00:00", {}},
      {"snooze without minutes: 5", 0, kOnce, 0, plain("snooze"), true, 0, "2025-03-10 08:05:00", {}},
      {"snooze 30", 1, "{}", 0,
       [](BridgeTest& t, int id) {
         auto a = t.action("snooze", id);
         a[key("minutes")] = EncodableValue(30.7);
         return a;
       },
       true, 0, "2025-03-10 08:30:00", {}},
      // The interval's own time of day lies elsewhere: the snooze counts from the pop-up.
      {"snooze 10 of an interval reminder", 5, R"({"mode":"regular","parts":{"hour":2},"startAt":"2025-03-10 08:00"})", 0,
       [](BridgeTest& t, int id) {
         auto a = t.action("snooze", id);
         a[key("minutes")] = EncodableValue(10);
         return a;
       },
       true, 0, "2025-03-10 08:10:00", {}},
      {"snooze with minutes not a number does nothing", 0, kOnce, 0,
       [](BridgeTest& t, int id) {
         auto a = t.action("snooze", id);
         a[key("minutes")] = EncodableValue("10");
         return a;
       },
       false, 0, "none", {}},
      {"daily shutdown runs and stays for tomorrow", 1, "{}", 2, plain("executeSystem"), true, 0, "2025-03-11 08:00:00",
       {"shutdown"}},
      {"one-off shutdown runs and completes", 0, kOnce, 2, plain("executeSystem"), true, 1, "none", {"shutdown"}},
      {"one-off shutdown at its lead fire runs once and completes (nothing fires at the due time)", 0, kOnce, 2,
       plain("executeSystem"), true, 1, "none", {"shutdown"}, 10},
      {"daily shutdown at its lead fire runs and moves on", 1, "{}", 2, plain("executeSystem"), true, 0,
       "2025-03-10 08:00:00", {"shutdown"}, 10},
      {"complete at the lead fire of a one-off only dismisses it", 0, kOnce, 0, plain("complete"), true, 0,
       "2025-03-10 08:00:00", {}, 10},
      {"unknown window id", 0, kOnce, 0, [](BridgeTest& t, int id) { return t.action("complete", id + 100); }, false,
       0, "none", {}},
      {"action not text", 0, kOnce, 0,
       [](BridgeTest&, int id) {
         return EncodableMap{{key("action"), EncodableValue(1)}, {key("windowId"), EncodableValue(int64_t(id))}};
       },
       false, 0, "none", {}},
      {"unknown action", 0, kOnce, 0, plain("dance"), false, 0, "none", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    executed.clear();
    const auto fire = fired(c.repeatType, c.config, c.taskType, std::nullopt, c.advance);
    const int id = open(fire);
    ASSERT_GT(id, 0);
    act(c.action(*this, id));
    settle();  // what stays as it was has had its chance to change
    EXPECT_SOON_EQ(!bridge->openWindows().contains(id), c.closed);
    EXPECT_SOON_EQ(task(fire.first.id).status, c.status);
    EXPECT_SOON_EQ(localText(reminder(fire.second.id).nextFireAt), c.nextFire);
    EXPECT_SOON_EQ(executed, c.executed);
    if (c.closed) {
      EXPECT_TRUE(testutil::waitUntil([&] { return host.lines().contains(QStringLiteral("close %1").arg(id)); }));
      EXPECT_EQ(out->calls.last(), "stop");  // its own sound ends with it
    } else {
      act(action("complete", id));  // the next case starts silent
    }
  }
}

TEST_F(BridgeTest, CompleteOfAReminderDeletedMeanwhileCompletesTheTask) {
  const auto fire = fired(1, "{}");
  const int id = open(fire);
  await(dao->deleteReminder(fire.second.id));
  act(action("complete", id));
  EXPECT_EQ(task(fire.first.id).status, 1);
}

TEST_F(BridgeTest, MuteAndUnmuteTouchOnlyTheirOwnSound) {
  const int first = open(fired(1, "{}"));
  const int second = open(fired(1, "{}"));
  EXPECT_EQ(host.lastOpen().at(key("muteState")), EncodableValue(true));
  EXPECT_TRUE(bridge->isMuted(second));
  EXPECT_EQ(out->calls, QStringList{"play 内置:defult.mp3 0"});

  act(action("complete", second));  // the muted one goes: the first keeps ringing
  EXPECT_EQ(out->calls.size(), 1);
  const int third = open(fired(1, "{}"));
  act(action("unmute", third));  // takes the player; the first shows muted
  EXPECT_SOON(bridge->isMuted(first));
  EXPECT_SOON(!bridge->isMuted(third));
  EXPECT_TRUE(testutil::waitUntil(
      [&] { return host.lines().contains(QStringLiteral("notifyReminder %1 setMuted true").arg(first)); }));
  act(action("mute", first));  // not the owner: nothing stops
  EXPECT_NE(out->calls.last(), "stop");
  act(action("mute", third));
  EXPECT_EQ(out->calls.last(), "stop");
  EXPECT_EQ(arbiter.owner(), SoundArbiter::Owner::None);
}

TEST_F(BridgeTest, TwoPopupsOfOneTaskWithEditCancelAndSave) {
  const auto fire = fired(1, "{}");
  const int older = open(fire);
  const int newer = open(fire);
  std::vector<QString> edited;
  bridge->setOnEditTask([&](const Task& t) { edited.push_back(t.id); });

  act(action("edit", older));
  ASSERT_TRUE(testutil::waitUntil([&] { return !edited.empty(); }));
  EXPECT_EQ(edited, std::vector<QString>{fire.first.id});
  EXPECT_EQ(mainShown, 1);
  EXPECT_EQ(bridge->editingTaskId(), fire.first.id);
  EXPECT_EQ(out->calls.last(), "stop");  // the older one rang
  EXPECT_TRUE(testutil::waitUntil([&] { return host.lines().contains(QStringLiteral("setFloating %1 false").arg(older)); }));

  // Cancel restores the task's latest pop-up, not the one the edit came from.
  host.calls.clear();
  bridge->onExpertCancel(fire.first.id);
  ASSERT_TRUE(testutil::waitUntil([&] { return host.calls.size() >= 3; }));
  EXPECT_EQ(host.lines(), (QStringList{QStringLiteral("setFloating %1 true").arg(newer),
                                       QStringLiteral("notifyReminder %1 setMuted false").arg(newer),
                                       QStringLiteral("notifyReminder %1 resumeCountdown").arg(newer)}));
  EXPECT_EQ(arbiter.ownerId(), newer);
  EXPECT_FALSE(bridge->editingTaskId());

  // A save (from anywhere) closes the latest pop-up and ends its sound.
  bridge->onExpertSaved(fire.first.id);
  EXPECT_SOON_EQ(bridge->openWindows(), (std::map<int, QString>{{older, fire.first.id}}));
  EXPECT_SOON_EQ(out->calls.last(), "stop");
  EXPECT_SOON_EQ(arbiter.owner(), SoundArbiter::Owner::None);
  bridge->onExpertSaved(fire.first.id);  // no pop-up of the task is the latest any more
  EXPECT_EQ(bridge->openWindows().size(), 1u);
}

TEST_F(BridgeTest, ActionsArriveOverTheChannel) {
  const auto fire = fired(0, kOnce);
  const int id = open(fire);
  host.channel.invokeMethod(wire::kAction, EncodableValue(action("complete", id)));
  ASSERT_TRUE(testutil::waitUntil([&] { return task(fire.first.id).status == 1; }));
  EXPECT_TRUE(bridge->openWindows().empty());
}

TEST_F(BridgeTest, ADatabaseSwitchClosesThePopupsOfTheOldOne) {
  const auto fire = fired(1, "{}");
  const int id = open(fire);
  app::db::OpenOptions options;
  options.clock = &clock;
  auto otherDb = app::db::openInMemoryDatabase(options);
  auto otherDao = std::make_shared<AlarmDao>(otherDb, AlarmDaoServices{&clock, nullptr, nullptr});
  bridge->init(otherDao);
  EXPECT_SOON(bridge->openWindows().empty());
  EXPECT_TRUE(testutil::waitUntil([&] { return host.lines().contains(QStringLiteral("close %1").arg(id)); }));
  EXPECT_EQ(out->calls.last(), "stop");
  act(action("complete", id));  // a late action of the old window changes nothing
  EXPECT_EQ(task(fire.first.id).status, 0);
  bridge->init(dao);
  otherDao.reset();
  testutil::drainEvents();
}

}  // namespace

namespace {

TEST_F(BridgeTest, TwentyRemindersDueTogetherRingOnce) {
  std::vector<QFuture<int>> opens;
  for (int i = 0; i < 20; ++i) {
    const auto fire = fired(1, "{}");
    opens.push_back(bridge->open(fire.first, fire.second));
  }
  int unmuted = 0;
  for (auto& f : opens) {
    const int id = await(f);
    ASSERT_GT(id, 0);
    if (!bridge->isMuted(id)) ++unmuted;
  }
  EXPECT_EQ(unmuted, 1);
  EXPECT_EQ(out->calls.size(), 1);
  EXPECT_EQ(bridge->openWindows().size(), 20u);
}

TEST_F(BridgeTest, ATaskDeletedWhileItsPopupIsOpen) {
  const auto fire = fired(0, kOnce, 2);
  const int id = open(fire);
  await(dao->permanentlyDeleteTask(fire.first.id));
  act(action("executeSystem", id));  // nothing to run, nothing to complete
  EXPECT_TRUE(bridge->openWindows().empty());
  EXPECT_TRUE(executed.isEmpty());
  EXPECT_EQ(out->calls.last(), "stop");
}

}  // namespace

namespace {

// The last fire of a daily interval that began on the 9th and ends on the 10th at 08:30:
// the scheduler's step for the 08:00 fire completes the series.
const char* kLastOfSeries =
    R"({"mode":"regular","parts":{"day":1},"startAt":"2025-03-09 08:00","endAt":"2025-03-10 08:30"})";
// A one-off as quick add spells it, and as the editor writes the same rule.
const char* kOnceQuick = R"({"date":"2025-03-10"})";

// The system action at the end of its pop-up's countdown runs for what its fire left and
// for nothing a person took away since: a task moved to the recycle bin, completed,
// deleted or given another time meanwhile — here or on another device — runs nothing,
// stays as the user left it, its pop-up closes as soon as that is written (it does not
// count down to 0 first), and the log says why once. What is not a person's word lets it
// run: the scheduler's own completion of a series at its last fire, a recompute, another
// device's scheduler, a rename, a restore from the bin, the same rule saved in another
// spelling.
TEST_F(BridgeTest, ASystemActionRunsForWhatItsFireLeft) {
  using Json = vorlenta::json::Json;
  using Meanwhile = std::function<void(const Task&, const Reminder&)>;
  const int64_t at = localSec("2025-03-10 08:00:50");
  const auto statusTo = [this](int64_t status) {
    return [this, status](const Task& t, const Reminder&) { await(dao->setTaskStatus(t.id, status)); };
  };
  const auto completeHere = [this](const Task& t, const Reminder&) {
    ASSERT_TRUE(await(dao->setTaskStatusFrom(t.id, task_status::active, task_status::completed)));
  };
  const auto pulled = [this, at](std::function<void(Json&)> edit) {
    return [this, at, edit](const Task& t, const Reminder&) {
      pullTask(*db, t.id, at, edit);
      await(dao->recomputeAllNextFire());  // the end of every sync cycle
    };
  };
  const Meanwhile retime = [this](const Task&, const Reminder& r) {
    await(dao->updateReminder(r.id, QStringLiteral("08:30"), 0, QString()));
  };
  const auto rule = [this](const char* config) {
    return [this, config](const Task& t, const Reminder&) {
      TaskChanges c;
      c.repeatType = t.repeatType;
      c.repeatConfig = QString::fromUtf8(config);
      await(dao->updateTask(t.id, c));
    };
  };
  const Meanwhile rename = [this](const Task& t, const Reminder&) {
    TaskChanges c;
    c.title = QStringLiteral("改名");
    await(dao->updateTask(t.id, c));
  };
  const Meanwhile recompute = [this](const Task&, const Reminder&) { await(dao->recomputeAllNextFire()); };
  const Meanwhile deleteHere = [this](const Task& t, const Reminder&) { await(dao->permanentlyDeleteTask(t.id)); };
  const Meanwhile deletePulled = [this, at](const Task& t, const Reminder&) { pullTaskDeletion(*db, t.id, at); };
  const char* kOnceEditor = kOnce;

  struct Case {
    const char* name;
    int64_t repeatType;
    const char* config;
    Meanwhile meanwhile;
    bool runs;
    std::optional<int64_t> status;  // none: no live task is left
    const char* nextFire;
  };
  const Case cases[] = {
      // It runs.
      {"one-off, nothing meanwhile", 0, kOnce, nullptr, true, 1, "none"},
      {"daily, nothing meanwhile", 1, "{}", nullptr, true, 0, "2025-03-11 08:00:00"},
      {"last fire of a series with an end, completed by the scheduler's step", 5, kLastOfSeries, nullptr, true, 1,
       "none"},
      {"one-off renamed here", 0, kOnce, rename, true, 1, "none"},
      {"one-off renamed, pulled", 0, kOnce, pulled([](Json& d) { d["title"] = "改名"; }), true, 1, "none"},
      {"last fire renamed here", 5, kLastOfSeries, rename, true, 1, "none"},
      {"last fire, the recompute of a sync", 5, kLastOfSeries, recompute, true, 1, "none"},
      {"last fire, completed by another device's scheduler, pulled", 5, kLastOfSeries,
       pulled([at](Json& d) { d["completed_at"] = at + 3; }), true, 1, "none"},
      {"last fire, another device's older active copy pulled and completed again by the recompute", 5,
       kLastOfSeries, pulled([](Json& d) {
         d["status"] = 0;
         d["completed_at"] = nullptr;
       }),
       true, 1, "none"},
      {"quick-add one-off saved again by the editor here", 0, kOnceQuick, rule(kOnceEditor), true, 1, "none"},
      {"quick-add one-off saved again by the editor, pulled", 0, kOnceQuick,
       pulled([&](Json& d) { d["repeat_config"] = kOnceEditor; }), true, 1, "none"},
      // It runs nothing.
      {"one-off binned here", 0, kOnce, statusTo(task_status::recycled), false, 2, "none"},
      {"daily binned here", 1, "{}", statusTo(task_status::recycled), false, 2, "none"},
      {"last fire binned here", 5, kLastOfSeries, statusTo(task_status::recycled), false, 2, "none"},
      {"daily binned, pulled", 1, "{}", pulled([](Json& d) { d["status"] = 2; }), false, 2, "none"},
      {"one-off completed here", 0, kOnce, completeHere, false, 1, "none"},
      {"daily completed here", 1, "{}", completeHere, false, 1, "none"},
      {"daily completed, pulled", 1, "{}", pulled([at](Json& d) {
         d["status"] = 1;
         d["completed_at"] = at;
       }),
       false, 1, "none"},
      {"one-off deleted here", 0, kOnce, deleteHere, false, std::nullopt, nullptr},
      {"daily deleted, pulled", 1, "{}", deletePulled, false, std::nullopt, nullptr},
      {"one-off given another time here", 0, kOnce, retime, false, 0, "2025-03-10 08:30:00"},
      {"daily given another time here", 1, "{}", retime, false, 0, "2025-03-10 08:30:00"},
      {"daily given another time, pulled", 1, "{}", pulled([](Json& d) { d["reminders"][0]["time"] = "08:30"; }),
       false, 0, "2025-03-10 08:30:00"},
      {"one-off moved to another day here", 0, kOnce, rule(R"({"date":"2025-03-12","calendar":"solar"})"), false, 0,
       "2025-03-12 08:00:00"},
      {"last fire, the series' end moved here", 5, kLastOfSeries,
       rule(R"({"mode":"regular","parts":{"day":1},"startAt":"2025-03-09 08:00","endAt":"2025-03-12 08:30"})"),
       false, 1, "none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogInTempRoot log;
    executed.clear();
    const auto fire = fired(c.repeatType, c.config, 2);
    if (c.repeatType == 5) ASSERT_EQ(task(fire.first.id).status, task_status::completed);  // the scheduler's step
    const int id = open(fire);
    ASSERT_GT(id, 0);
    const QString closed = QStringLiteral("close %1").arg(id);
    clock.setLocal(local("2025-03-10 08:00:50"));
    if (c.meanwhile) c.meanwhile(fire.first, fire.second);
    // Taken away: the pop-up closes now, before its countdown ends.
    if (!c.runs) EXPECT_TRUE(testutil::waitUntil([&] { return host.lines().contains(closed); }));
    act(action("executeSystem", id));  // the countdown's end (for a closed pop-up: nothing arrives)
    EXPECT_FALSE(bridge->openWindows().contains(id));
    EXPECT_TRUE(testutil::waitUntil([&] { return host.lines().contains(closed); }));
    EXPECT_EQ(executed, c.runs ? QStringList{"shutdown"} : QStringList{});
    const auto t = await(dao->getTask(fire.first.id));
    if (c.status) {
      ASSERT_TRUE(t && !t->deletedAt);
      EXPECT_EQ(t->status, *c.status);
      EXPECT_EQ(localText(reminder(fire.second.id).nextFireAt), c.nextFire);
    } else {
      EXPECT_TRUE(!t || t->deletedAt);
    }
    const QByteArray why = QStringLiteral("[REMB] system action of task %1 not run").arg(fire.first.id).toUtf8();
    EXPECT_EQ(log.linesWith(why.constData()), c.runs ? 0 : 1);
    EXPECT_EQ(out->calls.last(), "stop");  // its sound ended with it
  }
}

// A move to the recycle bin closes the pop-up at once; the check at the countdown's end
// does not hold a bin the user took back: a task restored before 0 runs its action, the
// last fire of a series (restored to its completion) included.
TEST_F(BridgeTest, ATaskRestoredFromTheBinBeforeZeroStillRuns) {
  struct Case {
    const char* name;
    int64_t repeatType;
    const char* config;
    int64_t status;
  };
  const Case cases[] = {
      {"one-off", 0, kOnce, task_status::completed},
      {"daily", 1, "{}", task_status::active},
      {"last fire of a series with an end", 5, kLastOfSeries, task_status::completed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    executed.clear();
    const auto fire = fired(c.repeatType, c.config, 2);
    const int id = open(fire);
    ASSERT_GT(id, 0);
    clock.setLocal(local("2025-03-10 08:00:50"));
    await(dao->setTaskStatus(fire.first.id, task_status::recycled));
    EXPECT_TRUE(testutil::waitUntil([&] { return host.lines().contains(QStringLiteral("close %1").arg(id)); }));
    await(dao->restoreFromDeleted(fire.first.id));
    const AlarmStore::ShownFire shown{fire.first.id, fire.second.id, fire.second.nextFireAt,
                                      fireRuleOf(fire.first, fire.second)};
    EXPECT_EQ(sync([&](AlarmStore& s) { return s.takeSystemRun(shown).verdict; }), AlarmStore::SystemRun::Verdict::run);
    EXPECT_EQ(task(fire.first.id).status, c.status);
  }
}

// The early fire (a lead of one minute) of a series' last occurrence: its pop-up is still
// counting when the due fire comes and the scheduler's step completes the series. That
// completion is the series' end, not a person's word, so the early pop-up still runs its
// action; a person's completion before the due fire closes it.
TEST_F(BridgeTest, AnEarlierFireStillRunsWhenTheSeriesEndsDuringItsCountdown) {
  struct Case {
    const char* name;
    const char* at;  // the time of the write
    bool byScheduler;
    bool runs;
  };
  const Case cases[] = {
      {"the due fire's step completes the series", "2025-03-10 08:00:20", true, true},
      {"a person completes the series before its due fire", "2025-03-10 07:59:50", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    executed.clear();
    const auto fire = fired(5, kLastOfSeries, 2, std::nullopt, /*advance=*/1);
    ASSERT_EQ(task(fire.first.id).status, task_status::active);
    const int id = open(fire);
    ASSERT_GT(id, 0);
    const QString closed = QStringLiteral("close %1").arg(id);
    clock.setLocal(local(c.at));
    if (c.byScheduler) {
      await(dao->advanceFiredReminder(reminder(fire.second.id)));
    } else {
      ASSERT_TRUE(await(dao->setTaskStatusFrom(fire.first.id, task_status::active, task_status::completed)));
      EXPECT_TRUE(testutil::waitUntil([&] { return host.lines().contains(closed); }));
    }
    ASSERT_EQ(task(fire.first.id).status, task_status::completed);
    act(action("executeSystem", id));
    EXPECT_TRUE(testutil::waitUntil([&] { return host.lines().contains(closed); }));
    EXPECT_EQ(executed, c.runs ? QStringList{"shutdown"} : QStringList{});
    EXPECT_EQ(task(fire.first.id).status, task_status::completed);
  }
}

// The action's own write: the first of two pop-ups of one one-off shutdown runs it and
// completes the task; the other closes at once and runs nothing, so the computer is shut
// down once.
TEST_F(BridgeTest, TwoPopupsOfOneOneOffRunItsActionOnce) {
  LogInTempRoot log;
  clock.setLocal(local("2025-03-10 07:00:00"));
  NewTask n;
  n.categoryId = QStringLiteral("sys_default");
  n.title = QStringLiteral("关机");
  n.taskType = 2;
  n.repeatType = 0;
  n.repeatConfig = QString::fromUtf8(kOnce);
  const Task t = await(dao->addTask(n));
  const Reminder first = await(dao->addReminder(t.id, QStringLiteral("08:00"), 0));
  const Reminder second = await(dao->addReminder(t.id, QStringLiteral("08:00"), 0, QStringLiteral("再")));
  clock.setLocal(local("2025-03-10 08:00:30"));
  await(dao->advanceFiredReminder(first));
  await(dao->advanceFiredReminder(second));
  const int a = open({t, first});
  const int b = open({t, second});
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);

  act(action("executeSystem", a));
  EXPECT_EQ(executed, QStringList{"shutdown"});
  EXPECT_TRUE(testutil::waitUntil([&] { return host.lines().contains(QStringLiteral("close %1").arg(b)); }));
  act(action("executeSystem", b));
  EXPECT_EQ(executed, QStringList{"shutdown"});
  EXPECT_EQ(task(t.id).status, task_status::completed);
  EXPECT_EQ(log.linesWith("not run: the task is no longer active"), 1);
}

}  // namespace
