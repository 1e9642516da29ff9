/*
 * Feeds repeat rules, a current moment and an optional anchor to NextFireCalculator and compares
 * the moment it returns. The fixed tables go through expectFires, which builds the rule from its
 * stored config text just as a saved alarm would be read, and they cover one-off, daily, weekly,
 * monthly, yearly and interval rules. Further tests pass a clock object instead of a moment and
 * cross the daylight saving changes in Berlin. The last test draws random interval rules and
 * compares the calculator with a plain loop that steps from one occurrence to the next.
 */
#include "app/modules/alarm/models/local_time.h"
#include "app/modules/alarm/models/next_fire_calculator.h"

#include <gtest/gtest.h>

#include <random>

#include "tz_util.h"

namespace {

using app::alarm::NextFireCalculator;
using app::alarm::RepeatRule;
using app::alarm::RepeatType;
using alarm_test::local;
using alarm_test::localText;

// One row of a table. All moments are local wall-clock text, so a row reads the same in whichever
// zone the test has set.
struct FireCase {
  const char* name;
  // Repeat type as stored: 0 once, 1 daily, 2 weekly, 3 monthly, 4 yearly, 5 interval.
  int code;
  const char* config;
  // Hour and minute as text. It is read leniently: a missing minute is 0, unreadable parts are 0,
  // and values out of range carry over.
  const char* time;
  // Minutes by which the alarm comes before the occurrence.
  qint64 lead;
  const char* now;     // local, with milliseconds where they matter
  const char* anchor;  // local; "" for none
  // Local time to the second, or "none" when the rule has nothing left to fire.
  const char* expected;
};

void expectFires(const std::vector<FireCase>& cases) {
  for (const FireCase& c : cases) {
    const RepeatRule rule = RepeatRule::fromConfig(c.code, QString::fromUtf8(c.config));
    // A null QDateTime stands for a missing anchor, which interval rules answer with no firing.
    const QDateTime anchor = *c.anchor ? local(c.anchor) : QDateTime();
    const auto got = NextFireCalculator::calculate(c.lead, anchor, local(c.now), rule, c.time, rule.type);
    EXPECT_EQ(localText(got), c.expected) << c.name;
  }
}

TEST(NextFire, OnceDailyWeekly) {
  // An occurrence equal to now still counts, and one millisecond later it is past. The lead is
  // taken off after the occurrence has been chosen, so the result may lie before now: at 08:50 the
  // 09:00 occurrence is still ahead, and a lead of 30 gives 08:30. With a lead of 1440 at 10:00,
  // tomorrow's 09:00 becomes today's 09:00. The time 25:70 carries to 02:10 on the next day.
  // Weekdays run from 1 for Monday to 7 for Sunday, and their order in the config does not matter.
  expectFires({
      {"once ahead", 0, R"({"date":"2025-03-07"})", "09:00", 0, "2025-03-07 08:00", "", "2025-03-07 09:00:00"},
      {"once exactly now", 0, R"({"date":"2025-03-07"})", "09:00", 0, "2025-03-07 09:00:00.000", "", "2025-03-07 09:00:00"},
      {"once 1 ms later", 0, R"({"date":"2025-03-07"})", "09:00", 0, "2025-03-07 09:00:00.001", "", "none"},
      {"once without date", 0, "{}", "09:00", 0, "2025-03-07 08:00", "", "none"},
      {"once lead past now", 0, R"({"date":"2025-03-07"})", "09:00", 30, "2025-03-07 08:50", "", "2025-03-07 08:30:00"},
      {"daily exactly now", 1, "{}", "08:30", 0, "2025-03-07 08:30:00.000", "", "2025-03-07 08:30:00"},
      {"daily 1 ms later", 1, "{}", "08:30", 0, "2025-03-07 08:30:00.001", "", "2025-03-08 08:30:00"},
      {"daily carry 25:70", 1, "{}", "25:70", 0, "2025-03-07 00:00", "", "2025-03-08 02:10:00"},
      {"daily hour only", 1, "{}", "8", 0, "2025-03-07 07:00", "", "2025-03-07 08:00:00"},
      {"daily unreadable", 1, "{}", "x:y", 0, "2025-03-07 07:00", "", "2025-03-08 00:00:00"},
      {"daily lead of a day", 1, "{}", "09:00", 1440, "2025-03-07 10:00", "", "2025-03-07 09:00:00"},
      {"weekly later same day", 2, R"({"weekdays":[1]})", "09:00", 0, "2025-04-28 08:00", "", "2025-04-28 09:00:00"},
      {"weekly next week", 2, R"({"weekdays":[1]})", "09:00", 0, "2025-04-28 10:00", "", "2025-05-05 09:00:00"},
      {"weekly several days", 2, R"({"weekdays":[7,3]})", "09:00", 0, "2025-04-28 10:00", "", "2025-04-30 09:00:00"},
      {"weekly no days", 2, R"({"weekdays":[]})", "09:00", 0, "2025-04-28 08:00", "", "none"},
  });
}

TEST(NextFire, Monthly) {
  // A month without the wanted day is skipped, not shortened: day 31 in April moves on to May 31.
  // In lastDays mode the number counts back from the end, so 3 in a 29-day February is the 27th,
  // and a missing number means the last day. Lunar rules match leap months as well as ordinary
  // ones, which is why day 11 fires again on 2020-06-02.
  expectFires({
      {"day 31 in April", 3, R"({"mode":"date","days":[31]})", "09:00", 0, "2025-04-25 10:00", "", "2025-05-31 09:00:00"},
      {"day 30 in February", 3, R"({"days":[30]})", "09:00", 0, "2025-02-01 10:00", "", "2025-03-30 09:00:00"},
      {"two days", 3, R"({"days":[15,1]})", "09:00", 0, "2025-02-01 10:00", "", "2025-02-15 09:00:00"},
      {"no days", 3, R"({"mode":"date"})", "09:00", 0, "2025-02-01 10:00", "", "none"},
      {"last day of leap February", 3, R"({"mode":"lastDays","days":[1]})", "09:00", 0, "2024-02-10 10:00", "",
       "2024-02-29 09:00:00"},
      {"third from the end", 3, R"({"mode":"lastDays","days":[3]})", "09:00", 0, "2024-02-10 10:00", "", "2024-02-27 09:00:00"},
      {"lastDays without n", 3, R"({"mode":"lastDays"})", "09:00", 0, "2025-04-30 10:00", "", "2025-05-31 09:00:00"},
      {"second Wednesday", 3, R"({"mode":"weekday","weekday":3,"week":2})", "09:00", 0, "2025-03-01 10:00", "",
       "2025-03-12 09:00:00"},
      {"last Friday", 3, R"({"mode":"weekday","weekday":5,"week":"last"})", "09:00", 0, "2025-03-01 10:00", "",
       "2025-03-28 09:00:00"},
      // The next fifth Monday after January 2024 is three months away.
      {"fifth Monday", 3, R"({"mode":"weekday","weekday":1,"week":5})", "09:00", 0, "2024-01-30 10:00", "",
       "2024-04-29 09:00:00"},
      {"weekday mode without weekday", 3, R"({"mode":"weekday","week":1})", "09:00", 0, "2025-03-01 10:00", "", "none"},
      // Lunar day 11 of the leap fourth month of 2020.
      {"lunar day in a leap month", 3, R"({"days":[11],"calendar":"lunar"})", "09:00", 0, "2020-05-04 10:00", "",
       "2020-06-02 09:00:00"},
      // 闰六月 of 2025 has 29 days: its 30th is skipped, not moved.
      {"lunar 30th skipped", 3, R"({"days":[30],"calendar":"lunar"})", "09:00", 0, "2025-07-25 10:00", "",
       "2025-09-21 09:00:00"},
  });
}

TEST(NextFire, Yearly) {
  // February 29 waits for a leap year, whereas April 31 carries over to May 1. The search has to
  // reach far enough for the longest waits here, eight solar and nine lunar years. The expected
  // dates 2027-02-06 and 2030-02-02 are days on which ICU's Chinese calendar differs from the
  // lunar table, so they hold only while the calculator uses that table.
  expectFires({
      {"February 29", 4, R"({"month":2,"day":29})", "09:00", 0, "2025-01-01 00:00", "", "2028-02-29 09:00:00"},
      {"April 31", 4, R"({"month":4,"day":31})", "09:00", 0, "2025-01-01 00:00", "", "2025-05-01 09:00:00"},
      {"this year passed", 4, R"({"month":1,"day":1})", "09:00", 0, "2025-01-01 09:00:00.001", "", "2026-01-01 09:00:00"},
      {"no day", 4, R"({"month":4})", "09:00", 0, "2025-01-01 00:00", "", "none"},
      {"lunar mid-autumn", 4, R"({"calendar":"lunar","month":8,"day":15})", "09:00", 0, "2025-01-01 00:00", "",
       "2025-10-06 09:00:00"},
      // 腊月 has 29 days in every lunar year from 2024 to 2028.
      {"lunar 12/30 in short years", 4, R"({"calendar":"lunar","month":12,"day":30})", "09:00", 0, "2024-03-01 00:00", "",
       "2030-02-02 09:00:00"},
      // The ordinary fourth month, never the leap one that follows it.
      {"lunar month with a leap twin", 4, R"({"calendar":"lunar","month":4,"day":11})", "09:00", 0, "2020-05-04 00:00", "",
       "2021-05-22 09:00:00"},
      {"lunar new year", 4, R"({"calendar":"lunar","month":1,"day":1})", "09:00", 0, "2026-02-17 10:00", "",
       "2027-02-06 09:00:00"},
      // 八月 has 29 days in every lunar year from 2030 to 2037: the next 30th after
      // 2029's is nine lunar years away.
      {"lunar 30th missing for eight years", 4, R"({"calendar":"lunar","month":8,"day":30})", "09:00", 0,
       "2029-10-07 09:00:00.001", "", "2038-09-28 09:00:00"},
      // 2100 is no leap year: from 2096 the next February 29 is eight years away.
      {"February 29 across 2100", 4, R"({"month":2,"day":29})", "09:00", 0, "2096-02-29 09:00:00.001", "",
       "2104-02-29 09:00:00"},
  });
}

TEST(NextFire, Interval) {
  // The first occurrence is the rule's time on the anchor's date, or a day later if that lies
  // before the anchor. From 2025-03-01 09:00 a step of 36 hours gives 03-02 21:00 and then 03-04
  // 09:00. The end is inclusive. In irregular mode the interval runs from the start of one run to
  // the start of the next: three days every two weeks from 03-03 fire on 03-03, 03-04 and 03-05,
  // then from 03-17. A value stored as text is not read as a number, and the rule never fires.
  expectFires({
      {"all parts zero", 5, R"({"parts":{"day":0,"hour":0}})", "09:00", 0, "2025-03-03 10:00", "2025-03-01 08:00", "none"},
      {"no parts", 5, "{}", "09:00", 0, "2025-03-03 10:00", "2025-03-01 08:00", "none"},
      {"no anchor", 5, R"({"parts":{"day":1}})", "09:00", 0, "2025-03-03 10:00", "", "none"},
      {"a day and a half", 5, R"({"parts":{"day":1,"hour":12}})", "09:00", 0, "2025-03-03 10:00", "2025-03-01 08:00",
       "2025-03-04 09:00:00"},
      {"end before the next step", 5, R"({"parts":{"day":1,"hour":12},"endAt":"2025-03-04 08:00"})", "09:00", 0,
       "2025-03-03 10:00", "2025-03-01 08:00", "none"},
      {"end exactly at the step", 5, R"({"parts":{"day":1,"hour":12},"endAt":"2025-03-04 09:00"})", "09:00", 0,
       "2025-03-03 10:00", "2025-03-01 08:00", "2025-03-04 09:00:00"},
      {"start replaces base and time", 5, R"({"parts":{"day":2},"startAt":"2025-03-01 07:15"})", "09:00", 0,
       "2025-03-04 00:00", "2020-01-01 00:00", "2025-03-05 07:15:00"},
      {"first before the base moves a day", 5, R"({"parts":{"day":1}})", "09:00", 0, "2025-03-01 00:00",
       "2025-03-01 10:00", "2025-03-02 09:00:00"},
      // A one-minute step anchored years ago still fires: no step limit.
      {"minutes since long ago", 5, R"({"parts":{"minute":1}})", "00:00", 0, "2025-03-07 08:30:30", "2020-01-01 00:00",
       "2025-03-07 08:31:00"},
      {"irregular in a run", 5, R"({"mode":"irregular","interval":{"value":2,"unit":"week"},"duration":{"value":3,"unit":"day"}})",
       "09:00", 0, "2025-03-04 09:00", "2025-03-03 00:00", "2025-03-04 09:00:00"},
      {"irregular after a run", 5,
       R"({"mode":"irregular","interval":{"value":2,"unit":"week"},"duration":{"value":3,"unit":"day"}})", "09:00", 0,
       "2025-03-05 10:00", "2025-03-03 00:00", "2025-03-17 09:00:00"},
      {"irregular defaults: 3 days every 7", 5, R"({"mode":"irregular"})", "09:00", 0, "2025-03-06 00:00",
       "2025-03-03 00:00", "2025-03-10 09:00:00"},
      {"irregular text value", 5, R"({"mode":"irregular","interval":{"value":"7","unit":"day"}})", "09:00", 0,
       "2025-03-06 00:00", "2025-03-03 00:00", "none"},
      {"irregular past the end", 5, R"({"mode":"irregular","endAt":"2025-03-09 00:00"})", "09:00", 0, "2025-03-06 00:00",
       "2025-03-03 00:00", "none"},
      {"lead on an interval", 5, R"({"parts":{"day":1}})", "09:00", 15, "2025-03-03 10:00", "2025-03-01 08:00",
       "2025-03-04 08:45:00"},
  });
}

TEST(NextFire, ReadsTheInjectedClock) {
  vorlenta::ManualClock clock;
  // One millisecond past 08:30, so today's occurrence is gone and the daily rule has to answer
  // with tomorrow. The same rule read as a one-off has no date and gives none.
  clock.setLocal(local("2025-03-07 08:30:00.001"));
  const RepeatRule daily = RepeatRule::fromConfig(1, "{}");
  EXPECT_EQ(localText(NextFireCalculator::calculate(0, QDateTime(), clock, daily, "08:30", RepeatType::daily)),
            "2025-03-08 08:30:00");
  // The type argument decides, not the rule's own type.
  EXPECT_EQ(localText(NextFireCalculator::calculate(0, QDateTime(), clock, daily, "08:30", RepeatType::once)), "none");
}

TEST(NextFire, CalendarDaysAcrossDaylightSavingChanges) {
  // fromSecsSinceEpoch below converts with the process's local zone, so this object has to live
  // until the last check of the test.
  alarm_test::TzScope zone("Europe/Berlin");
  const RepeatRule daily = RepeatRule::fromConfig(1, "{}");
  // Every day around both changes of 2025 fires at 08:00 wall-clock time.
  for (const char* start : {"2025-03-27", "2025-10-23"}) {
    QDateTime now = local(QString(start) + " 09:00");
    // Six days starting at 09:00 on March 27 or October 23 carry the expected firings across the
    // changes on March 30 and October 26.
    for (int i = 0; i < 6; ++i, now = now.addDays(1)) {
      const auto fire = NextFireCalculator::calculate(0, QDateTime(), now, daily, "08:00", RepeatType::daily);
      ASSERT_TRUE(fire);
      const QDateTime t = QDateTime::fromSecsSinceEpoch(*fire);
      // now is 09:00, an hour past the alarm, so the next firing is on the following date.
      EXPECT_EQ(t.date(), now.date().addDays(1)) << start << " +" << i;
      EXPECT_EQ(t.time(), QTime(8, 0)) << start << " +" << i;
    }
  }
  // At 02:30 on March 30 the clock jumps from 02:00 to 03:00, and the alarm moves to 03:30 instead
  // of being dropped. Steps made of whole days or weeks keep the wall-clock time. 24 hours given
  // as hours are elapsed time, so 08:00 on March 29 is followed by 09:00 on March 30.
  expectFires({
      {"daily inside the spring gap", 1, "{}", "02:30", 0, "2025-03-30 00:00", "", "2025-03-30 03:30:00"},
      {"weekly across spring", 2, R"({"weekdays":[1]})", "08:00", 0, "2025-03-28 09:00", "", "2025-03-31 08:00:00"},
      {"interval of whole days", 5, R"({"parts":{"day":1}})", "08:00", 0, "2025-04-02 00:00", "2025-03-28 07:00",
       "2025-04-02 08:00:00"},
      {"interval of whole days, autumn", 5, R"({"parts":{"week":1}})", "08:00", 0, "2025-10-30 00:00", "2025-10-16 07:00",
       "2025-10-30 08:00:00"},
      // A step in hours is elapsed time.
      {"interval of 24 hours", 5, R"({"parts":{"hour":24}})", "08:00", 0, "2025-03-30 00:00", "2025-03-29 07:00",
       "2025-03-30 09:00:00"},
      {"irregular across spring", 5, R"({"mode":"irregular"})", "08:00", 0, "2025-03-31 00:00", "2025-03-24 00:00",
       "2025-03-31 08:00:00"},
  });
}

// The closed-form interval steps against the plain loop of stepping one
// occurrence at a time, on random rules, anchors and moments, in a zone with and
// one without daylight saving.
TEST(NextFire, IntervalMatchesStepByStepLoop) {
  for (const char* tz : {"Asia/Shanghai", "Europe/Berlin"}) {
    alarm_test::TzScope zone(tz);
    // The fixed seed repeats the same draws on each run, and as the generator is created inside
    // the loop, both zones start from the same sequence.
    std::mt19937 rng(20250307);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const QDateTime origin = local("2024-01-01 00:00");
    for (int n = 0; n < 300; ++n) {
      // 700 days from the start of 2024 reach into December 2025, so the Berlin cases meet changes
      // in both directions. Seconds and milliseconds are added because now is compared to the
      // millisecond.
      const QDateTime now = origin.addSecs(qint64(pick(0, 700 * 24 * 60)) * 60 + pick(0, 59)).addMSecs(pick(0, 999));
      // The anchor is never after now. The irregular loop below relies on this: a candidate at or
      // after now cannot lie before the anchor.
      const QDateTime anchor = now.addSecs(-qint64(pick(0, 400 * 24 * 60)) * 60);
      const QString time = QString::asprintf("%02d:%02d", pick(0, 23), pick(0, 59));
      RepeatRule rule;
      rule.type = RepeatType::interval;
      // Cases rotate by n: 0 is irregular, 1 a step of whole days, 2 a step that may include hours
      // and minutes.
      const bool irregular = n % 3 == 0;
      qint64 stepDays = 0, stepSeconds = 0, run = 3;
      if (irregular) {
        const char* units[] = {"day", "week", "month"};
        const int iu = pick(0, 2), du = pick(0, 1);
        const int iv = pick(1, 4), dv = pick(0, 5);
        rule.intervalMode = "irregular";
        rule.interval = app::alarm::RuleMap{{"value", iv}, {"unit", units[iu]}};
        rule.duration = app::alarm::RuleMap{{"value", dv}, {"unit", units[du]}};
        // A month in an interval counts as a flat 30 days, not a calendar month.
        stepDays = iv * (iu == 0 ? 1 : iu == 1 ? 7 : 30);
        // A duration of 0 still fires on one day. The run may also be longer than the step, such
        // as 35 days every day, and the cycles then overlap.
        run = std::max<qint64>(1, dv * (du == 0 ? 1 : 7));
      } else {
        app::alarm::RuleMap parts = app::alarm::RuleMap::object();
        const bool daysOnly = n % 3 == 1;
        if (pick(0, 3) == 0) parts["month"] = pick(1, 2);
        if (pick(0, 2) == 0) parts["week"] = pick(1, 2);
        // Steps of whole days need at least one day here. In the mixed case all parts can come out
        // as 0, and the rule must then give no firing.
        parts["day"] = pick(daysOnly ? 1 : 0, 3);
        if (!daysOnly) {
          parts["hour"] = pick(0, 23);
          parts["minute"] = pick(0, 59);
        }
        rule.parts = parts;
        stepDays = parts.value("month", 0) * 30 + parts.value("week", 0) * 7 + parts.value("day", 0);
        stepSeconds = parts.value("hour", 0) * 3600 + parts.value("minute", 0) * 60;
      }
      // nextBaseFire() leaves out the lead, so its result can be compared directly with an
      // occurrence from the loop.
      const auto got = NextFireCalculator::nextBaseFire(anchor, now, rule, time, RepeatType::interval);

      // The loop.
      const int h = time.left(2).toInt(), m = time.mid(3).toInt();
      // Stays empty when the step is zero, which is then also the expected answer.
      std::optional<QDateTime> want;
      if (irregular) {
        // Ends because stepDays is at least 1, so later cycles reach now in the end.
        for (qint64 cycle = 0; !want; ++cycle) {
          for (qint64 j = 0; j < run; ++j) {
            auto c = app::alarm::rule_time::makeLocalDateTime(anchor.date().addDays(cycle * stepDays + j), h, m);
            if (*c >= now) {
              want = c;
              break;
            }
          }
        }
      } else if (stepDays * 86400 + stepSeconds > 0) {
        QDate day = anchor.date();
        auto c = app::alarm::rule_time::makeLocalDateTime(day, h, m);
        // day moves along with c, because whole-day steps are counted from day and not from c.
        if (*c < anchor) c = app::alarm::rule_time::makeLocalDateTime(day = day.addDays(1), h, m);
        while (*c < now) {
          if (stepSeconds == 0) {
            // Rebuilt from the date at each step, so that a time pushed to 03:30 by the spring gap
            // returns to 02:30 on the next occurrence. Adding seconds to c would keep the shift.
            c = app::alarm::rule_time::makeLocalDateTime(day = day.addDays(stepDays), h, m);
          } else {
            // With hours or minutes in the step, the days count as 86400 seconds each and the
            // whole step is elapsed time.
            c = c->addSecs(stepDays * 86400 + stepSeconds);
          }
        }
        want = c;
      }
      // Stops at the first mismatch and prints all inputs, so the case can be copied into the
      // interval table.
      ASSERT_EQ(got, want) << tz << " case " << n << " anchor " << anchor.toString(Qt::ISODate).toStdString()
                           << " now " << now.toString(Qt::ISODateWithMs).toStdString() << " time "
                           << time.toStdString() << " rule " << rule.toConfigJson().toStdString();
    }
  }
}

}  // namespace
