/*
 * Checks the alarm module's text helpers with tables and literal JSON, without a database. They
 * shift clock times, choose the title shown for a task, and read or rewrite the JSON list of a
 * detail. Much of the input is malformed, and the helpers must then give a plain fallback instead
 * of failing.
 */
#include "app/modules/alarm/data/alarm_text.h"

#include <limits>

#include <gtest/gtest.h>

using app::alarm::addMinutesToHm;
using app::alarm::execTaskTitle;

TEST(AddMinutesToHm, ShiftsAndWraps) {
  struct Case {
    const char* hm;
    int64_t minutes;
    const char* expected;
  };
  // Results wrap within a day of 1440 minutes. 12:30 is 750, and 750 - 3000 = -2250, which two
  // added days bring to 630, or 10:30. 25:70 is not rejected: it counts as 1570, so 02:10. The
  // smallest int64_t leaves a remainder of -1088, and 480 - 1088 + 1440 = 832 is 13:52.
  const Case cases[] = {
      {"23:50", 20, "00:10"},   {"00:05", -10, "23:55"},  {"7:5", 0, "07:05"},
      {"", 30, "00:30"},        {"ab:cd", 0, "00:00"},    {"08:00", 10, "08:10"},
      {"12:30", -1440, "12:30"}, {"12:30", -3000, "10:30"}, {"25:70", 0, "02:10"},
      {"99999999999999999999:00", 0, "00:00"},  // too large for a 64-bit number
      {"08:00", std::numeric_limits<int64_t>::min(), "13:52"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(addMinutesToHm(QString::fromLatin1(c.hm), c.minutes).toStdString(), c.expected)
        << c.hm << " + " << c.minutes;
  }
}

TEST(ExecTaskTitle, TitleThenDisplayNameThenFileName) {
  struct Case {
    const char* title;
    std::optional<const char*> params;
    std::optional<const char*> path;
    const char* expected;
  };
  // A source that is blank after trimming or unreadable gives way to the next. A displayName that
  // is a number, or sits in an array, counts as absent. Both kinds of slash separate folders.
  const Case cases[] = {
      {"  买菜  ", R"({"displayName":"x"})", "C:\\a.exe", "买菜"},
      {"", R"({"displayName":"  工具  "})", "C:\\a.exe", "工具"},
      {" ", R"({"displayName":"   "})", "C:\\Tools\\run.exe", "run.exe"},
      {"", "not json", "C:\\Tools\\run.exe", "run.exe"},
      {"", R"({"displayName":3})", "/usr/bin/tool", "tool"},
      {"", R"(["displayName"])", "plain", "plain"},
      {"", std::nullopt, std::nullopt, ""},
      {"", std::nullopt, "", ""},
  };
  for (const Case& c : cases) {
    app::db::Task t;
    t.title = QString::fromUtf8(c.title);
    if (c.params) t.execParams = QString::fromUtf8(*c.params);
    if (c.path) t.execPath = QString::fromUtf8(*c.path);
    EXPECT_EQ(execTaskTitle(t).toStdString(), c.expected) << c.title;
  }
}

TEST(DeltaImageRefs, ListsAndReplacesPerOperation) {
  const QString doc = QString::fromUtf8(
      R"([{"insert":"a"},{"insert":{"vorlenta_image":"r1"},"attributes":{"w":0.5}},)"
      R"({"insert":{"vorlenta_image":"r1"}},{"insert":{"image":"x"}},{"insert":"\n"}])");
  // A picture used twice is listed twice, so that references and replacements pair up by position.
  EXPECT_EQ(app::alarm::imageRefsInDelta(doc), (QStringList{"r1", "r1"}));
  // Each occurrence gets its own replacement; other keys and their order stay.
  EXPECT_EQ(app::alarm::replaceImageRefsInDelta(doc, {"n1", "n2"}).toStdString(),
            R"([{"insert":"a"},{"insert":{"vorlenta_image":"n1"},"attributes":{"w":0.5}},)"
            R"({"insert":{"vorlenta_image":"n2"}},{"insert":{"image":"x"}},{"insert":"\n"}])");
  // Nothing replaced: the text comes back byte for byte.
  const QString spaced = QStringLiteral("[ {\"insert\": {\"vorlenta_image\": \"r\"}} ]");
  // A null entry keeps the reference at its position.
  EXPECT_EQ(app::alarm::replaceImageRefsInDelta(spaced, {QString()}), spaced);
  // Not a list of objects: no images.
  EXPECT_TRUE(app::alarm::imageRefsInDelta(QStringLiteral(R"([{"insert":{"vorlenta_image":"r"}}, 3])")).isEmpty());
  EXPECT_TRUE(app::alarm::imageRefsInDelta(QStringLiteral("not json")).isEmpty());
}

TEST(DeltaPlainText, ConcatenatesTextInsertsLowerCased) {
  using app::alarm::deltaPlainText;
  using app::alarm::taskDeltaPlainText;
  const QString doc = QString::fromUtf8(R"([{"insert":"Hello "},{"insert":{"vorlenta_image":"r"}},{"insert":"WORLD\nLine2\n"}])");
  EXPECT_EQ(deltaPlainText(doc).toStdString(), "hello world\nline2\n");
  // For a task, inner line breaks become spaces and the last one is dropped.
  EXPECT_EQ(taskDeltaPlainText(doc).toStdString(), "hello world line2");
  EXPECT_EQ(deltaPlainText(std::nullopt), QString());
  EXPECT_EQ(deltaPlainText(QString()), QString());
  EXPECT_EQ(deltaPlainText(QStringLiteral("{\"insert\":\"x\"}")), QString());
  // One entry that is not an object empties the whole result.
  EXPECT_EQ(deltaPlainText(QStringLiteral("[{\"insert\":\"x\"}, \"y\"]")), QString());
}
