/*
 * Checks how repeat rules are read from stored JSON and written back, and how the small helpers
 * around them behave. The config tests go through expectConfigs, which compares the exact text
 * written and then reads that text again to see that it no longer changes. Others compare two
 * spellings of a rule through canonicalConfig, look at the fields directly, or change them with
 * copyWith. The rest covers advance texts, type and priority codes, and the two ways of building a
 * local time: a strict reader for text and a lenient one for separate numbers.
 */
#include "app/modules/alarm/models/local_time.h"
#include "app/modules/alarm/models/repeat_rule.h"

#include <gtest/gtest.h>

#include "tz_util.h"

namespace {

using app::alarm::Priority;
using app::alarm::RepeatRule;
using app::alarm::RepeatRuleChanges;
using app::alarm::RepeatType;
using alarm_test::local;

struct ConfigCase {
  int code;
  const char* input;
  // Compared as exact text, so key order and spacing count.
  const char* output;
};

void expectConfigs(const std::vector<ConfigCase>& cases) {
  for (const ConfigCase& c : cases) {
    // The same input can read differently under another code, since the type decides which keys
    // are kept.
    const RepeatRule rule = RepeatRule::fromConfig(c.code, QString::fromUtf8(c.input));
    EXPECT_EQ(rule.toConfigJson().toStdString(), c.output) << "code " << c.code << " " << c.input;
    // Writing is stable: what was written reads back and writes the same text.
    EXPECT_EQ(RepeatRule::fromConfig(c.code, rule.toConfigJson()).toConfigJson(), rule.toConfigJson()) << c.input;
  }
}

TEST(RepeatConfig, RoundTripWritesKeysInTheirFixedOrder) {
  // Each type writes its own keys and drops the rest: a daily rule loses its calendar, and so does
  // an interval. Text that is not a JSON object reads as an empty one. Weekdays come out sorted
  // and without duplicates, [5,1,1] as [1,5]. Fractions are cut, so 2.9 becomes 2. In parts,
  // entries that are not numbers disappear, while interval and duration keep text such as "7" and
  // lose nulls. A one-off date loses its time of day, and startAt keeps hours and minutes.
  expectConfigs({
      {0, R"({"date":"2025-03-07","calendar":"lunar"})", R"({"date":"2025-03-07","calendar":"lunar"})"},
      {0, R"({"calendar":"solar","date":"2025-03-07 10:30"})", R"({"date":"2025-03-07","calendar":"solar"})"},
      {0, "{}", R"({"calendar":"solar"})"},
      {9, "{}", R"({"calendar":"solar"})"},  // unknown code reads as a one-off rule
      {0, "[1,2]", R"({"calendar":"solar"})"},
      {1, "not json", "{}"},
      {1, R"({"calendar":"lunar"})", "{}"},
      {2, R"({"weekdays":[5,1,1]})", R"({"weekdays":[1,5]})"},
      {2, "{}", R"({"weekdays":[]})"},
      {3, "{}", R"({"mode":"date","calendar":"solar"})"},
      {3, R"({"calendar":"lunar","days":[1,15],"mode":"date"})", R"({"mode":"date","days":[1,15],"calendar":"lunar"})"},
      {3, R"({"mode":"weekday","weekday":5,"week":"last","calendar":"solar"})",
       R"({"mode":"weekday","weekday":5,"week":"last","calendar":"solar"})"},
      {3, R"({"mode":"weekday","weekday":3,"week":2.9})", R"({"mode":"weekday","weekday":3,"week":2,"calendar":"solar"})"},
      {3, R"({"mode":"lastDays","days":[3]})", R"({"mode":"lastDays","days":[3],"calendar":"solar"})"},
      {4, R"({"calendar":"lunar","month":8,"day":15})", R"({"calendar":"lunar","month":8,"day":15})"},
      {4, R"({"day":29,"month":2})", R"({"calendar":"solar","month":2,"day":29})"},
      {5, R"({"mode":"irregular","interval":{"value":2,"unit":"week"},"duration":{"value":3,"unit":"day"}})",
       R"({"mode":"irregular","interval":{"value":2,"unit":"week"},"duration":{"value":3,"unit":"day"}})"},
      {5,
       R"({"date":"2025-03-07","parts":{"day":1,"hour":12.5,"x":"a","y":true},"startAt":"2025-03-07T08:30:00","endAt":"2025-04-01 18:00","calendar":"lunar"})",
       R"({"mode":"regular","parts":{"day":1,"hour":12},"startAt":"2025-03-07 08:30","endAt":"2025-04-01 18:00","date":"2025-03-07"})"},
      {5, R"({"mode":"irregular","interval":{"value":"7","unit":"day","n":null},"duration":{"value":2.9,"unit":"week"}})",
       R"({"mode":"irregular","interval":{"value":"7","unit":"day"},"duration":{"value":2,"unit":"week"}})"},
  });
}

// Two stored texts of one rule (quick add leaves the solar calendar out, the editor
// writes it; another writer orders keys otherwise) read alike; any change of what fires
// does not.
TEST(RepeatConfig, SpellingsOfOneRuleReadAlike) {
  struct Case {
    int code;
    const char* a;
    const char* b;
    // Whether both texts must lead to the same canonical form.
    bool same;
  };
  const Case cases[] = {
      {0, R"({"date":"2025-03-10"})", R"({"date":"2025-03-10","calendar":"solar"})", true},
      {0, R"({"calendar":"solar","date":"2025-03-10"})", R"({"date":"2025-03-10","calendar":"solar"})", true},
      {0, R"({"date":"2025-03-10"})", R"({"date":"2025-03-11"})", false},
      {0, R"({"date":"2025-03-10"})", R"({"date":"2025-03-10","calendar":"lunar"})", false},
      {1, "{}", R"({"note":"x"})", true},
      // Unreadable text reads as {} and never throws.
      {0, "not json", "{}", true},
      {5, R"([1,{"parts")", R"({"mode":"regular"})", true},
      {3, R"({"mode":7,"days":"x"})", "{}", true},
      {2, R"({"weekdays":[3,1]})", R"({"weekdays":[1,3]})", true},
      {2, R"({"weekdays":[1]})", R"({"weekdays":[1,3]})", false},
      {5, R"({"parts":{"day":1}})", R"({"mode":"regular","parts":{"day":1}})", true},
      {5, R"({"parts":{"day":1},"endAt":"2025-03-10 08:30"})", R"({"parts":{"day":1},"endAt":"2025-03-12 08:30"})",
       false},
  };
  for (const Case& c : cases) {
    // The two canonical forms are compared with each other and not with a fixed text, so the
    // canonical spelling may change without touching this table.
    EXPECT_EQ(RepeatRule::canonicalConfig(c.code, QString::fromUtf8(c.a)) ==
                  RepeatRule::canonicalConfig(c.code, QString::fromUtf8(c.b)),
              c.same)
        << c.a << " / " << c.b;
  }
}

TEST(RepeatConfig, WronglyTypedKeysReadAsAbsent) {
  // A bad value removes its own key and leaves its neighbours: in the row with [1,null] the days
  // go and weekday 2 stays. A list with one wrong element is dropped whole, so [1,"5"] does not
  // become [1]. The date 2025-02-30 counts as absent and is not carried over into March.
  expectConfigs({
      {0, R"({"date":20250307,"calendar":5})", R"({"calendar":"solar"})"},
      {0, R"({"date":"2025-02-30"})", R"({"calendar":"solar"})"},
      {0, R"({"date":"tomorrow"})", R"({"calendar":"solar"})"},
      {2, R"({"weekdays":"1,5"})", R"({"weekdays":[]})"},
      {2, R"({"weekdays":[1,"5"]})", R"({"weekdays":[]})"},
      {3, R"({"mode":3,"days":"1","weekday":"mon","week":true,"calendar":["lunar"]})", R"({"mode":"date","calendar":"solar"})"},
      {3, R"({"days":[1,null],"weekday":2})", R"({"mode":"date","weekday":2,"calendar":"solar"})"},
      {4, R"({"calendar":"lunar","month":"8","day":{}})", R"({"calendar":"lunar"})"},
      {5, R"({"mode":1,"parts":[1],"interval":"2w","duration":5,"startAt":12,"endAt":false,"date":[]})", R"({"mode":"regular"})"},
  });
}

TEST(RepeatConfig, FieldsRead) {
  const RepeatRule last = RepeatRule::fromConfig(3, R"({"mode":"weekday","weekday":5,"week":"last"})");
  // "last" sets a flag of its own and leaves the week number empty, so code that reads week alone
  // would miss it.
  EXPECT_TRUE(last.lastWeek);
  EXPECT_FALSE(last.week);
  // "last" wins over a week number when written.
  EXPECT_EQ(last.copyWith({.week = 2}).toConfigJson(), R"({"mode":"weekday","weekday":5,"week":"last","calendar":"solar"})");

  const RepeatRule once = RepeatRule::fromConfig(0, R"({"date":"2025-03-07"})");
  ASSERT_TRUE(once.date);
  // A date without a time reads as local midnight.
  EXPECT_EQ(*once.date, local("2025-03-07 00:00"));
  EXPECT_EQ(once.type, RepeatType::once);

  const RepeatRule interval = RepeatRule::fromConfig(5, R"({"startAt":"2025-03-07 08:30"})");
  // A missing mode is filled in as "regular" on reading, while missing parts stay unset, so the
  // two cases look different to callers.
  EXPECT_EQ(interval.intervalMode, QString("regular"));
  EXPECT_EQ(interval.startAt, local("2025-03-07 08:30"));
  EXPECT_FALSE(interval.parts);
}

TEST(RepeatConfig, CopyWithKeepsUnsetValuesAndClearsOnlyTheEnd) {
  RepeatRule r = RepeatRule::fromConfig(5, R"({"mode":"irregular","startAt":"2025-03-07 08:30","endAt":"2025-04-01 18:00"})");
  // An interval rule does not write week, so a copy made by way of the config text would lose it.
  // The comparison with r therefore shows that copyWith works on the fields.
  r.week = 4;
  EXPECT_EQ(r.copyWith({}), r);

  // An unset endAt means that the old value is kept, so removing it takes a separate flag. That
  // flag wins when a new end is given as well.
  const RepeatRule cleared = r.copyWith({.endAt = local("2025-05-01 00:00"), .clearEndAt = true});
  EXPECT_FALSE(cleared.endAt);
  EXPECT_EQ(cleared.startAt, r.startAt);

  const RepeatRule moved = r.copyWith({.endAt = local("2025-05-01 00:00")});
  EXPECT_EQ(moved.endAt, local("2025-05-01 00:00"));

  // A change of type leaves the fields of the old type in place. They stay in memory and return if
  // the type is switched back.
  const RepeatRule yearly = r.copyWith({.type = RepeatType::yearly, .month = 5});
  EXPECT_EQ(yearly.type, RepeatType::yearly);
  EXPECT_EQ(yearly.month, 5);
  EXPECT_EQ(yearly.week, 4);
  EXPECT_EQ(yearly.intervalMode, QString("irregular"));

  // Parts can be stored while the mode is still irregular. After the switch to regular they are
  // written, along with the unchanged start and end.
  const RepeatRule parts = r.copyWith({.parts = app::alarm::RuleMap{{"day", 2}}});
  EXPECT_EQ(parts.copyWith({.intervalMode = QString("regular")}).toConfigJson(),
            R"({"mode":"regular","parts":{"day":2},"startAt":"2025-03-07 08:30","endAt":"2025-04-01 18:00"})");
}

TEST(RepeatConfig, FormatAdvance) {
  // The largest unit that divides the minutes evenly is used, with a month taken as 30 days. 1500
  // is 25 hours and not a whole number of days, 64800 is 45 days and not a whole number of months,
  // and 1470 is 24.5 hours and so stays in minutes. Zero and negative values give an empty text.
  const std::pair<qint64, const char*> cases[] = {
      {-5, ""},           {0, ""},           {1, "提前1分钟"},   {90, "提前90分钟"}, {120, "提前2小时"},
      {1440, "提前1天"},  {2880, "提前2天"}, {1500, "提前25小时"}, {43200, "提前1月"}, {64800, "提前45天"},
      {86400, "提前2月"}, {1470, "提前1470分钟"},
  };
  for (const auto& [minutes, text] : cases) EXPECT_EQ(app::alarm::formatAdvance(minutes), QString::fromUtf8(text)) << minutes;
}

TEST(RepeatConfig, TypeAndPriorityCodes) {
  const char* labels[] = {"单次", "每天", "每周", "每月", "每年", "间隔"};
  for (int code = 0; code <= 5; ++code) {
    EXPECT_EQ(RepeatType::fromCode(code).code(), code);
    EXPECT_EQ(RepeatType::fromCode(code).label(), QString::fromUtf8(labels[code]));
  }
  // Codes outside 0 to 5 fall back to a one-off rule, on either side of the range.
  EXPECT_EQ(RepeatType::fromCode(7), RepeatType::once);
  EXPECT_EQ(RepeatType::fromCode(-1), RepeatType::once);

  const char* pLabels[] = {"无", "低", "中", "高", "紧急"};
  const char* icons[] = {"⚪", "🔵", "🟡", "🟠", "🔴"};
  for (int code = 0; code <= 4; ++code) {
    const Priority p = Priority::fromCode(code);
    EXPECT_EQ(p.code(), code);
    EXPECT_EQ(p.label(), QString::fromUtf8(pLabels[code]));
    EXPECT_EQ(p.icon(), QString::fromUtf8(icons[code]));
  }
  // Unknown priorities fall back to none in the same way.
  EXPECT_EQ(Priority::fromCode(5), Priority::none);
}

TEST(LocalTime, IsoReader) {
  // Missing time parts are zero, and both the spaced and the T form are accepted. A text with Z or
  // an offset is converted to local time: 08:30+09:00 is 23:30 UTC on the day before, which is
  // 07:30 in Shanghai. These two rows need the process to run in that zone. nullptr marks a text
  // that must be rejected, including dates and hours out of range, which are not carried over.
  const std::pair<const char*, const char*> cases[] = {
      {"2025-03-07", "2025-03-07 00:00:00.000"},
      {"2025-03-07 08:30", "2025-03-07 08:30:00.000"},
      {"2025-03-07T08:30:15", "2025-03-07 08:30:15.000"},
      {"2025-03-07T08:30:15.25", "2025-03-07 08:30:15.250"},
      {"2025-03-07 08", "2025-03-07 08:00:00.000"},
      {"20250307T0830", "2025-03-07 08:30:00.000"},
      {"2025-03-07T00:30:00Z", "2025-03-07 08:30:00.000"},       // UTC, read in Asia/Shanghai
      {"2025-03-07 08:30+09:00", "2025-03-07 07:30:00.000"},
      {"2025-02-30", nullptr},
      {"2025-13-01", nullptr},
      {"2025-03-07 25:00", nullptr},
      {"2025-03-07x", nullptr},
      {"2025/03/07", nullptr},
      {"", nullptr},
  };
  for (const auto& [text, expected] : cases) {
    const auto dt = app::alarm::rule_time::parseLocalDateTime(QString::fromUtf8(text));
    if (!expected) {
      EXPECT_FALSE(dt) << text;
    } else {
      ASSERT_TRUE(dt) << text;
      // Compared down to milliseconds, so that the fraction .25 has to arrive as 250.
      EXPECT_EQ(dt->toString("yyyy-MM-dd HH:mm:ss.zzz").toStdString(), expected) << text;
    }
  }
}

TEST(LocalTime, FieldsCarryOver) {
  struct Case {
    // 64-bit fields, because one row passes an hour count of 2 to the power of 50.
    qint64 y, mo, d, h, mi;
    const char* expected;
  };
  // Fields out of range move into the next larger one. Day 0 is the last day of the month before,
  // hour -1 is 23:00 on the previous day, and 2024-02-30 24:00 first becomes March 1 and then
  // March 2. A result past the year 9999 or an enormous hour count gives no value instead of a
  // wrapped date.
  const Case cases[] = {
      {2025, 4, 31, 9, 0, "2025-05-01 09:00"},  {2025, 1, 1, 25, 70, "2025-01-02 02:10"},
      {2025, 13, 1, 0, 0, "2026-01-01 00:00"},  {2025, 3, 0, 0, 0, "2025-02-28 00:00"},
      {2025, 1, 1, -1, 0, "2024-12-31 23:00"},  {2024, 2, 30, 24, 0, "2024-03-02 00:00"},
      {9999, 12, 32, 0, 0, nullptr},            {2025, 1, 1, qint64(1) << 50, 0, nullptr},
  };
  for (const Case& c : cases) {
    const auto dt = app::alarm::rule_time::makeLocalDateTime(c.y, c.mo, c.d, c.h, c.mi);
    if (!c.expected) {
      EXPECT_FALSE(dt);
    } else {
      ASSERT_TRUE(dt);
      EXPECT_EQ(dt->toString("yyyy-MM-dd HH:mm").toStdString(), c.expected);
    }
  }
}

}  // namespace
