/*
 * Holds the state of the quick date picker without any widgets, along with helpers for its day
 * cells and lunar labels. The constructor fills the state from an earlier config or from initial
 * values, taps and paging change it, and buildConfig() reads the result. The browsed month is kept
 * apart from the chosen date, so paging selects nothing. The repeat menu comes from one table,
 * rowDefs(), which supplies both the visible rows and the effect of tapping them.
 */
#include "app/modules/alarm/editing/quick_date.h"

#include "app/core/lunar/lunar_calendar.h"
#include "app/modules/alarm/editing/time_lists.h"
#include "app/modules/alarm/models/repeat_rule.h"

#include <QStringList>

#include <algorithm>
#include <cstdlib>

namespace app::alarm::editing {
namespace {

const QString kWeekChars[] = {QStringLiteral("一"), QStringLiteral("二"), QStringLiteral("三"), QStringLiteral("四"),
                              QStringLiteral("五"), QStringLiteral("六"), QStringLiteral("日")};

// Days count from 1 for Monday, as in QDate; a number outside 1 to 7 is shown as it is.
QString weekChar(int d) { return d >= 1 && d <= 7 ? kWeekChars[d - 1] : QString::number(d); }

bool isWork(const std::set<int>& s) { return s == std::set<int>{1, 2, 3, 4, 5}; }
bool isWeekend(const std::set<int>& s) { return s == std::set<int>{6, 7}; }

}  // namespace

MonthGrid monthGridCells(int year, int month) {
  const QDate first(year, month, 1);
  if (!first.isValid()) return {};
  // The blank cells before day 1 in a week that starts on Monday, then the month's length. May
  // 2024 begins on a Wednesday, day 3, which gives 2 and 31.
  return {first.dayOfWeek() - 1, first.daysInMonth()};
}

QString lunarLabel(const QDate& date) {
  // A solar term takes the place of the lunar day name on its date.
  const QString term = LunarCalendar::solarTerm(date);
  if (!term.isEmpty()) return term;
  const auto l = LunarCalendar::toLunar(date);
  return l ? LunarCalendar::dayName(l->day) : QString();
}

QString numCnLabel(int n) {
  // Negative numbers stand for leap months, the form signedMonth() delivers: -4 becomes "闰"
  // followed by the numeral for 4.
  if (n < 0) return QStringLiteral("闰") + numCnLabel(-n);
  if (n == 0) return QString();
  return RepeatRule::numCn(n);
}

// Parts are not padded, as in "2024-5-1", so keys compare for equality but don't sort by date.
QString dayKey(const QDate& d) { return QStringLiteral("%1-%2-%3").arg(d.year()).arg(d.month()).arg(d.day()); }

// Gives the month without its leap sign, unlike selectedLunarMonth(). Where no lunar date is
// found, both fall back to the Gregorian month.
int lunarMonthForRule(const QDate& date) {
  const auto l = LunarCalendar::toLunar(date);
  return l ? l->month : date.month();
}

int lunarDayForRule(const QDate& date) {
  const auto l = LunarCalendar::toLunar(date);
  return l ? l->day : date.day();
}

// A config from an earlier visit wins over the separate initial values; `now` fills in for a
// missing date or time.
QuickDateState::QuickDateState(const QuickDateParams& p, const QDateTime& now) {
  const auto& c = p.initialConfig;
  date_ = c ? c->date : p.initialDate.value_or(now);
  month_ = QDate(date_.date().year(), date_.date().month(), 1);
  yearBase_ = month_.year();
  repeatMonth_ = c ? c->month : date_.date().month();
  repeatDay_ = c ? c->day : date_.date().day();
  time_ = c ? c->time : p.initialTime.value_or(nextHalfHour(now.toLocalTime().time()));
  advance_ = c ? c->advance : p.initialAdvance;
  yearlyOnly_ = p.yearlyOnly;
  // `yearlyOnly` overrides even the repeat type of an earlier config, in line with rowDefs(),
  // which then offers just the yearly row.
  repeatType_ = p.yearlyOnly ? RepeatType(RepeatType::yearly) : (c ? c->repeatType : RepeatType(RepeatType::once));
  if (c) {
    weekdays_ = c->weekdays;
    monthDay_ = c->monthDay;
  }
  calendar_ = c ? c->calendar : p.calendar;
}

int QuickDateState::yearPage() const {
  // Floor to a multiple of 12 (years before 0 do not occur in the grid).
  return (yearBase_ / 12) * 12;
}

QString QuickDateState::title() const {
  switch (gridMode_) {
    case GridMode::days:
      return QStringLiteral("%1年%2月").arg(month_.year()).arg(month_.month());
    case GridMode::months:
      return QStringLiteral("%1年").arg(month_.year());
    case GridMode::years:
      return QStringLiteral("%1年-%2年").arg(yearPage()).arg(yearPage() + 11);
  }
  return {};
}

void QuickDateState::previous() {
  switch (gridMode_) {
    case GridMode::days:
      month_ = month_.addMonths(-1);
      break;
    case GridMode::months:
      month_ = month_.addYears(-1);
      // The highlight belongs to the year the month grid was opened on, so paging to another year
      // drops it; titleTapped() sets it again.
      monthHighlight_ = false;
      break;
    case GridMode::years:
      yearBase_ = yearPage() - 12;
      break;
  }
}

void QuickDateState::next() {
  switch (gridMode_) {
    case GridMode::days:
      month_ = month_.addMonths(1);
      break;
    case GridMode::months:
      month_ = month_.addYears(1);
      monthHighlight_ = false;
      break;
    case GridMode::years:
      yearBase_ = yearPage() + 12;
      break;
  }
}

// Days lead to months and months to years, while a tap in the year grid goes back to months.
void QuickDateState::titleTapped() {
  if (gridMode_ == GridMode::months) {
    // Paging through days or months moves `month_` alone, so the year grid has to be lined up with
    // it here.
    yearBase_ = month_.year();
    gridMode_ = GridMode::years;
  } else {
    monthHighlight_ = true;
    gridMode_ = GridMode::months;
  }
}

void QuickDateState::tapDay(const QDate& day) {
  // The date is stored at midnight because the time of day lives in `time_`.
  date_ = QDateTime(day, QTime(0, 0));
  repeatMonth_ = day.month();
  repeatDay_ = day.day();
}

void QuickDateState::tapMonth(int month) {
  // `month_` stays on day 1, so changing its month or year can't hit a date that doesn't exist,
  // such as 31 April.
  month_ = QDate(month_.year(), month, 1);
  gridMode_ = GridMode::days;
}

void QuickDateState::tapYear(int year) {
  month_ = QDate(year, month_.month(), 1);
  yearBase_ = year;
  gridMode_ = GridMode::months;
}

int QuickDateState::selectedLunarMonth() const {
  const auto l = LunarCalendar::toLunar(date_.date());
  return l ? l->signedMonth() : date_.date().month();
}

int QuickDateState::selectedLunarDay() const {
  const auto l = LunarCalendar::toLunar(date_.date());
  return l ? l->day : date_.date().day();
}

QString QuickDateState::selectedDateLabel(const QDate& today) const {
  const QDate d = date_.date();
  const bool thisYear = d.year() == today.year();
  if (lunar()) {
    // If the conversion yields nothing, control falls through to the Gregorian format below.
    if (const auto l = LunarCalendar::toLunar(d)) {
      QString out = LunarCalendar::monthName(l->month, l->isLeap) + QStringLiteral("月") + LunarCalendar::dayName(l->day);
      if (!thisYear) out = QString::number(d.year()) + QStringLiteral("年") + out;
      return out;
    }
  }
  return thisYear ? d.toString(QStringLiteral("M/d")) : d.toString(QStringLiteral("yyyy/M/d"));
}

QString QuickDateState::advanceRowValue() const {
  return advance_ == 0 ? QStringLiteral("准时提醒") : formatAdvance(advance_);
}

QString QuickDateState::repeatLabel() const {
  switch (repeatType_) {
    case RepeatType::once:
      return QStringLiteral("单次提醒");
    case RepeatType::daily:
      return QStringLiteral("每天");
    case RepeatType::weekly: {
      if (isWork(weekdays_)) return QStringLiteral("工作日");
      if (isWeekend(weekdays_)) return QStringLiteral("双休日");
      QStringList chars;
      // A std::set iterates in ascending order, so {5, 1, 3} reads "每周一、三、五" whatever order the
      // days were added in.
      for (int d : weekdays_) chars << weekChar(d);
      return QStringLiteral("每周") + chars.join(QStringLiteral("、"));
    }
    case RepeatType::monthly:
      if (lunar()) return QStringLiteral("每月 ") + RepeatRule::lunarDayCn(selectedLunarDay());
      return QStringLiteral("每月 ") + twoDigits(monthDay_.value_or(1));
    case RepeatType::yearly:
      // Lunar labels are worked out from the selected date, while the Gregorian one uses the
      // stored repeat month and day.
      if (lunar()) {
        return QStringLiteral("每年 ") + numCnLabel(selectedLunarMonth()) + QStringLiteral("月") +
               RepeatRule::lunarDayCn(selectedLunarDay());
      }
      return QStringLiteral("每年 ") + twoDigits(repeatMonth_) + QLatin1Char('/') + twoDigits(repeatDay_);
    case RepeatType::interval:
      return QStringLiteral("间隔");
  }
  return {};
}

// One menu row: its text and mark for display, and the repeat values tapRepeatRow() copies into
// the state.
struct QuickDateState::RowDef {
  QString label;
  bool marked;
  RepeatType type;
  std::set<int> weekdays;
  std::optional<int> monthDay;
  bool setsYearly;
};

std::vector<QuickDateState::RowDef> QuickDateState::rowDefs() const {
  const QDate d = date_.date();
  const int W = d.dayOfWeek();
  const int D = d.day();
  const int M = d.month();
  std::vector<RowDef> rows;
  rows.push_back({QStringLiteral("单次提醒"), repeatType_ == RepeatType::once, RepeatType::once, {}, {}, false});
  rows.push_back({QStringLiteral("每天"), repeatType_ == RepeatType::daily, RepeatType::daily, {}, {}, false});
  rows.push_back({QStringLiteral("每周（周") + weekChar(W) + QStringLiteral("）"),
                  repeatType_ == RepeatType::weekly && weekdays_.size() == 1, RepeatType::weekly, {W}, {}, false});
  rows.push_back({lunar() ? QStringLiteral("每月（") + RepeatRule::lunarDayCn(selectedLunarDay()) + QStringLiteral("）")
                          : QStringLiteral("每月（") + QString::number(D) + QStringLiteral("日）"),
                  repeatType_ == RepeatType::monthly, RepeatType::monthly, {}, D, false});
  rows.push_back({lunar() ? QStringLiteral("每年（") + numCnLabel(selectedLunarMonth()) + QStringLiteral("月") +
                                RepeatRule::lunarDayCn(selectedLunarDay()) + QStringLiteral("）")
                          : QStringLiteral("每年（") + twoDigits(M) + QLatin1Char('/') + twoDigits(D) + QStringLiteral("）"),
                  repeatType_ == RepeatType::yearly, RepeatType::yearly, {}, {}, true});
  rows.push_back({QStringLiteral("工作日"), repeatType_ == RepeatType::weekly && isWork(weekdays_), RepeatType::weekly,
                  {1, 2, 3, 4, 5}, {}, false});
  rows.push_back({QStringLiteral("双休日"), repeatType_ == RepeatType::weekly && isWeekend(weekdays_),
                  RepeatType::weekly, {6, 7}, {}, false});
  if (yearlyOnly_) {
    // The filter goes by label text, so the yearly row must keep its "每年" prefix or the list
    // becomes empty.
    rows.erase(std::remove_if(rows.begin(), rows.end(),
                              [](const RowDef& r) { return !r.label.startsWith(QStringLiteral("每年")); }),
               rows.end());
  }
  return rows;
}

std::vector<RepeatRow> QuickDateState::repeatRows() const {
  std::vector<RepeatRow> out;
  for (const auto& r : rowDefs()) out.push_back({r.label, r.marked});
  return out;
}

void QuickDateState::tapRepeatRow(int index) {
  // The table is built anew here, so `index` has to come from repeatRows() on the same state; an
  // index outside the table is ignored.
  const auto rows = rowDefs();
  if (index < 0 || index >= static_cast<int>(rows.size())) return;
  const RowDef& r = rows[static_cast<size_t>(index)];
  repeatType_ = r.type;
  // Weekdays and month day are overwritten even when the row has none, so a switch from weekly to
  // daily leaves no old days behind.
  weekdays_ = r.weekdays;
  monthDay_ = r.monthDay;
  if (r.setsYearly) {
    repeatMonth_ = date_.date().month();
    repeatDay_ = date_.date().day();
  }
  subPanel_ = QStringLiteral("main");
}

QuickDateConfig QuickDateState::buildConfig() const {
  QuickDateConfig c;
  c.date = date_;
  c.calendar = calendar_;
  c.time = time_;
  // The advance is fitted to the repeat type in the result alone; `advance_` keeps the user's
  // value if the type changes again.
  c.advance = clampAdvance(repeatType_, advance_);
  c.repeatType = repeatType_;
  c.weekdays = weekdays_;
  c.monthDay = monthDay_;
  c.month = repeatMonth_;
  c.day = repeatDay_;
  return c;
}

int QuickDateState::subPanelHeight() const {
  if (subPanel_ == QLatin1String("time")) return 312;
  if (subPanel_ == QLatin1String("advance") || subPanel_ == QLatin1String("repeat")) return 340;
  return 0;
}

double QuickDateState::subPanelTopFor(double subTop) const {
  const int h = subPanelHeight();
  // A panel that would end below 600 opens upwards instead, but not above 0. The time panel at 400
  // would reach 712 and moves to 88; the repeat panel at 300 would land at -40 and stops at 0.
  if (subTop + h > 600) return std::max(subTop - h, 0.0);
  return subTop;
}

}  // namespace app::alarm::editing
