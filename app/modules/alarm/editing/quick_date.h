#pragma once
// The quick date picker's state and rules without widgets: the month grid with lunar
// labels and solar terms, the month and year pages, the labels of its rows, the repeat
// list and the result.

#include "app/modules/alarm/models/repeat_type.h"

#include <QDate>
#include <QDateTime>
#include <QString>

#include <optional>
#include <set>
#include <vector>

namespace app::alarm::editing {

struct QuickDateConfig {
  QDateTime date;
  QString calendar = QStringLiteral("solar");
  QString time;
  int advance = 0;
  RepeatType repeatType = RepeatType::once;
  std::set<int> weekdays;
  std::optional<int> monthDay;
  int month = 1;
  int day = 1;
};

struct QuickDateParams {
  std::optional<QDateTime> initialDate;
  QString calendar = QStringLiteral("solar");
  bool hideRepeat = false;
  bool hideAdvance = false;
  bool yearlyOnly = false;
  std::optional<QString> initialTime;
  int initialAdvance = 0;
  std::optional<QuickDateConfig> initialConfig;
  bool centeredLayout = false;
};

// The month grid: blanks before the 1st (Monday first) and one cell per day.
struct MonthGrid {
  int leadingBlanks = 0;
  int days = 0;
};
MonthGrid monthGridCells(int year, int month);

// The small label under a day: its solar term, else its lunar day name; empty when the
// date lies outside the lunar table.
QString lunarLabel(const QDate& date);
// Number words for labels: 0 gives "", 1..10 一…十, 11..99 十一…九十九, above in digits;
// a negative number (a leap month) gives "闰" and the word of the ordinary month.
QString numCnLabel(int n);
// "YYYY-M-D" without leading zeros, how days are compared.
QString dayKey(const QDate& d);

// The lunar month of a date for storing in a rule: always the ordinary month (a leap
// month counts as the month it follows); the solar month when the date is not covered.
int lunarMonthForRule(const QDate& date);
int lunarDayForRule(const QDate& date);

struct RepeatRow {
  QString label;
  bool marked = false;
};

class QuickDateState {
 public:
  enum class GridMode { days, months, years };

  QuickDateState(const QuickDateParams& params, const QDateTime& now);

  // Header
  QString title() const;
  void previous();
  void next();
  void titleTapped();

  // Grids
  MonthGrid grid() const { return monthGridCells(month_.year(), month_.month()); }
  void tapDay(const QDate& day);
  void tapMonth(int month);
  void tapYear(int year);
  int yearPage() const;
  bool isSelected(const QDate& d) const { return dayKey(d) == dayKey(date_.date()); }

  // Rows
  QString selectedDateLabel(const QDate& today) const;
  QString timeRowValue(const QDate& today) const { return selectedDateLabel(today) + QLatin1Char(' ') + time_; }
  QString advanceRowValue() const;
  QString repeatLabel() const;
  std::vector<RepeatRow> repeatRows() const;
  void tapRepeatRow(int index);

  QuickDateConfig buildConfig() const;

  // Sub panel
  int subPanelHeight() const;
  double subPanelTopFor(double subTop) const;

  QDate month_;
  QDateTime date_;
  QString calendar_;
  QString time_;
  int advance_ = 0;
  RepeatType repeatType_ = RepeatType::once;
  std::set<int> weekdays_;
  std::optional<int> monthDay_;
  int repeatMonth_ = 1;
  int repeatDay_ = 1;
  QString subPanel_ = QStringLiteral("main");
  GridMode gridMode_ = GridMode::days;
  bool monthHighlight_ = true;
  int yearBase_ = 0;
  bool yearlyOnly_ = false;

 private:
  bool lunar() const { return calendar_ == QLatin1String("lunar"); }
  int selectedLunarMonth() const;  // signed: negative inside a leap month
  int selectedLunarDay() const;
  struct RowDef;
  std::vector<RowDef> rowDefs() const;
};

}  // namespace app::alarm::editing
