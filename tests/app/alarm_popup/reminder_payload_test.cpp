// The pop-up's start data: its 18 keys in order, the snooze offer, the system action
// and program name of shutdown and program tasks, and the detail's missing images.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/modules/alarm/popup/reminder_payload.h"

using namespace app::alarm;
using engine::EncodableMap;
using engine::EncodableValue;

namespace {

// Sets only the fields these tests depend on. The system action and program fields keep whatever a
// default Task holds, so a test that needs them assigns them itself.
app::db::Task task(int64_t type = 0, int64_t repeatType = 0, const char* config = "{}") {
  app::db::Task t;
  t.id = QStringLiteral("t1");
  t.taskType = type;
  t.title = QStringLiteral("喝水");
  t.categoryId = QStringLiteral("sys_default");
  t.repeatType = repeatType;
  t.repeatConfig = QString::fromUtf8(config);
  return t;
}

// Walks the pairs in sequence and returns the first match. The two marker strings matter because
// many expectations are empty text: without them a dropped key or a value of another type would
// pass as "".
std::string text(const OrderedPayload& payload, const std::string& key) {
  for (const auto& [k, v] : payload)
    if (k == key) return v.getIf<std::string>() ? *v.getIf<std::string>() : "<not text>";
  return "<absent>";
}

TEST(ReminderPayload, HasTheEighteenKeysInOrder) {
  app::db::Task t = task(0, 1);
  t.icon = QStringLiteral("💧");
  t.priority = 4;
  app::db::Reminder r;
  r.id = QStringLiteral("r1");
  r.time = QStringLiteral("08:30");
  r.advance = 10;
  PayloadInputs in;
  in.categoryName = QStringLiteral("默认分类");
  in.muteState = true;
  const OrderedPayload payload = buildReminderPayload(t, r, in);

  // Order is checked on the payload itself, before its conversion to a map; the map checks further
  // down look values up by key and say nothing about order.
  std::vector<std::string> keys;
  for (const auto& [k, v] : payload) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"taskId", "reminderId", "title", "icon", "priority", "priorityText",
                                            "categoryName", "groupName", "cycleText", "triggerText", "advanceText",
                                            "detailDelta", "attachments", "muteState", "canSnooze", "sysAction",
                                            "execDisplayName", "shutdownText"}));
  EXPECT_EQ(text(payload, "title"), "喝水");
  EXPECT_EQ(text(payload, "icon"), "💧");
  EXPECT_EQ(text(payload, "priorityText"), "紧急");
  EXPECT_EQ(text(payload, "cycleText"), "每天");
  // The trigger text is the reminder's own time. The lead of 10 minutes shows only in advanceText
  // and is not subtracted to give 08:20.
  EXPECT_EQ(text(payload, "triggerText"), "08:30");
  EXPECT_EQ(text(payload, "advanceText"), "提前10分钟");
  EXPECT_EQ(text(payload, "detailDelta"), "[]");
  EXPECT_EQ(text(payload, "sysAction"), "");
  EXPECT_EQ(text(payload, "shutdownText"), "");
  const EncodableMap wire = toEncodableMap(payload);
  // The same count as the key list above, so no entry was lost or merged in the conversion.
  EXPECT_EQ(wire.size(), 18u);
  EXPECT_EQ(wire.at(EncodableValue("muteState")), EncodableValue(true));
  EXPECT_EQ(wire.at(EncodableValue("priority")), EncodableValue(4));
  const auto* snooze = wire.at(EncodableValue("canSnooze")).getIf<EncodableMap>();
  // An ASSERT, since the next lines dereference the pointer: a canSnooze that is not a map must
  // end the test here.
  ASSERT_NE(snooze, nullptr);
  EXPECT_EQ(snooze->size(), 5u);
  EXPECT_EQ(snooze->at(EncodableValue("60")), EncodableValue(true));
}

TEST(ReminderPayload, SystemActionAndProgramName) {
  struct Case {
    const char* name;
    int64_t type;
    const char* shutdownParams;
    const char* execPath;
    const char* execParams;
    const char* sysAction;
    const char* displayName;
    const char* shutdownText;
  };
  // The task type decides first: type 0 ignores its execPath. For type 2, parameters that are
  // absent, unparsable or not an object fall back to "shutdown". For type 3 the display name is
  // trimmed, and if nothing remains the last path segment is used, split at either slash, so
  // C:\tools\sync.exe gives sync.exe.
  const Case cases[] = {
      {"plain task", 0, nullptr, "/usr/bin/x", nullptr, "", "", ""},
      {"shutdown without params", 2, nullptr, nullptr, nullptr, "shutdown", "", "即将关机"},
      {"restart", 2, R"({"action":"restart"})", nullptr, nullptr, "restart", "", "即将重启"},
      {"unparsable params", 2, "{restart", nullptr, nullptr, "shutdown", "", "即将关机"},
      {"params not an object", 2, R"(["restart"])", nullptr, nullptr, "shutdown", "", "即将关机"},
      {"program with a display name", 3, nullptr, "/opt/app/run.sh", R"({"displayName":"  备份  "})", "exec", "备份", ""},
      {"blank display name: file name", 3, nullptr, "/opt/app/run.sh", R"({"displayName":"  "})", "exec", "run.sh", ""},
      {"backslash path", 3, nullptr, R"(C:\tools\sync.exe)", nullptr, "exec", "sync.exe", ""},
      {"no separator", 3, nullptr, "tool", "not json", "exec", "tool", ""},
      {"no path", 3, nullptr, nullptr, nullptr, "exec", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    app::db::Task t = task(c.type);
    // A nullptr in the table leaves the field untouched, so the row tests an absent value and not
    // an empty text.
    if (c.shutdownParams) t.shutdownParams = QString::fromUtf8(c.shutdownParams);
    if (c.execPath) t.execPath = QString::fromUtf8(c.execPath);
    if (c.execParams) t.execParams = QString::fromUtf8(c.execParams);
    const OrderedPayload payload = buildReminderPayload(t, app::db::Reminder{}, PayloadInputs{});
    EXPECT_EQ(text(payload, "sysAction"), c.sysAction);
    EXPECT_EQ(text(payload, "execDisplayName"), c.displayName);
    EXPECT_EQ(text(payload, "shutdownText"), c.shutdownText);
  }
}

TEST(ReminderPayload, SnoozeOffer) {
  struct Case {
    const char* name;
    int64_t repeatType;
    const char* config;
    std::vector<bool> offered;  // 5, 10, 20, 30, 60
  };
  // A regular interval offers only snoozes shorter than itself. Its parts are summed: 1 hour is 60
  // minutes and refuses 60, while 1 hour 1 minute is 61 and allows it. A sum of 0 offers nothing.
  // Irregular rules and the other repeat types here offer all five.
  const Case cases[] = {
      {"daily", 1, "{}", {true, true, true, true, true}},
      {"one-off", 0, "{}", {true, true, true, true, true}},
      {"regular 30 minutes", 5, R"({"mode":"regular","parts":{"minute":30}})", {true, true, true, false, false}},
      {"no mode counts as regular", 5, R"({"parts":{"minute":5}})", {false, false, false, false, false}},
      {"hour and minutes add up", 5, R"({"parts":{"hour":1,"minute":1}})", {true, true, true, true, true}},
      {"exactly an hour", 5, R"({"parts":{"hour":1}})", {true, true, true, true, false}},
      {"no parts", 5, R"({"mode":"regular"})", {false, false, false, false, false}},
      {"unknown unit counts 0", 5, R"({"parts":{"fortnight":3}})", {false, false, false, false, false}},
      {"irregular", 5, R"({"mode":"irregular","interval":{"value":1,"unit":"minute"}})", {true, true, true, true, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto offer = buildCanSnooze(task(0, c.repeatType, c.config));
    // Guards the indexing below, which reads five entries.
    ASSERT_EQ(offer.size(), 5u);
    for (size_t i = 0; i < 5; ++i) {
      EXPECT_EQ(offer[i].first, kSnoozeMinutes[i]);
      EXPECT_EQ(offer[i].second, c.offered[i]) << kSnoozeMinutes[i];
    }
  }
}

TEST(ReminderPayload, MissingImagesBecomeEmpty) {
  struct Case {
    const char* name;
    const char* in;
    const char* out;
  };
  // Only the image value "missing" is blanked; its ref stays. One operation that is not an object
  // leaves the whole text as it was, even though a later operation has a missing image. The last
  // row contains the sought text but is not JSON, so a plain text replacement would fail it.
  const Case cases[] = {
      {"all images there", R"([{"insert":{"image":"data:image/png;base64,AA","ref":"a"}}])",
       R"([{"insert":{"image":"data:image/png;base64,AA","ref":"a"}}])"},
      {"missing image", R"([{"insert":"x"},{"insert":{"image":"missing","ref":"b"}}])",
       R"([{"insert":"x"},{"insert":{"image":"","ref":"b"}}])"},
      {"not a list", R"({"insert":{"image":"missing"}})", R"({"insert":{"image":"missing"}})"},
      {"an operation not an object", R"([1,{"insert":{"image":"missing"}}])", R"([1,{"insert":{"image":"missing"}}])"},
      {"not JSON", R"("image":"missing" oops)", R"("image":"missing" oops)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Compares exact text, so key order and the compact spacing of the result count too.
    EXPECT_EQ(blankMissingImages(QString::fromUtf8(c.in)).toStdString(), c.out);
  }
}

}  // namespace
