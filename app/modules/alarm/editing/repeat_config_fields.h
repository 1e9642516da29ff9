#pragma once
// RepeatConfigFields: the settings of a rule's repeat type (weekdays, days of the month,
// week of the month, yearly date, interval units); every change is reported as a new
// rule and the owner builds the fields again from it.

#include "app/modules/alarm/models/repeat_rule.h"

#include <QLineEdit>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace app::alarm::editing {

class RepeatConfigFields : public QWidget {
  Q_OBJECT

 public:
  RepeatConfigFields(const RepeatRule& rule, std::function<void(const RepeatRule&, bool rebuild)> onChange,
                     QWidget* parent = nullptr);

 private:
  void buildWeekly();
  void buildMonthly();
  void buildYearly();
  void buildInterval();
  void report(const RepeatRule& rule);
  RepeatRule rule_;
  std::function<void(const RepeatRule&, bool rebuild)> onChange_;
};

// A number field of at most `max`: reports every edit, corrects out-of-range values
// after 300 ms.
class IntervalUnitField : public QLineEdit {
  Q_OBJECT

 public:
  IntervalUnitField(int value, int max, std::function<void(int)> onChange, QWidget* parent = nullptr);

 private:
  int max_;
  std::function<void(int)> onChange_;
  QTimer clamp_;
};

}  // namespace app::alarm::editing
