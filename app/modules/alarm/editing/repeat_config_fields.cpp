/*
 * Builds the form for the details of one repeat type and turns input into changed rules for the
 * owner's callback. Tabs, cells and select boxes go through report, which leaves rule_ as it is
 * and asks the owner to rebuild. Typed interval numbers take another path: they change rule_ in
 * place and call back at once without a rebuild, so the field being typed in survives. What the
 * widgets show is settled when they are built, so a tapped choice becomes visible with the next
 * form.
 */
#include "app/modules/alarm/editing/repeat_config_fields.h"

#include "app/modules/alarm/editing/repeat_fields.h"
#include "app/widgets/popup/editor_popups.h"
#include "app/widgets/controls/editor_styles.h"
#include "app/widgets/controls/app_tab.h"
#include "app/widgets/popup/app_select_box.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>
#include "common/futures.h"

namespace app::alarm::editing {
namespace {

QLabel* caption(const QString& text, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setObjectName(QStringLiteral("caption"));
  l->setAlignment(Qt::AlignCenter);
  l->setWordWrap(true);
  return l;
}

// The selected look is set at building and not updated on a click; it changes when the form is
// built again with the new rule.
QPushButton* cell(const QString& text, bool selected, QWidget* parent) {
  auto* b = new QPushButton(text, parent);
  b->setObjectName(QStringLiteral("cell"));
  b->setProperty("selected", selected);
  return b;
}

// A select box opening a dropdown of (value, label) pairs under it, as wide as the box.
QWidget* selectBox(const QString& text, int width, const std::vector<std::pair<QString, QString>>& options,
                   std::function<void(const QString&)> onChoose, QWidget* parent) {
  // The text and options are fixed here, and choosing an option does not change the box itself.
  // The new text comes with the rebuild that onChoose leads to.
  auto* box = widgets::appSelectBox(
      widgets::isDarkFor(parent), text,
      [parent, options, onChoose, width](QWidget* anchor) {
        QList<widgets::MenuChoice> choices;
        for (const auto& [v, l] : options) choices << widgets::MenuChoice{v, l, false};
        widgets::showChoiceMenu(anchor, choices, width) | vorlenta::futures::then(parent, [onChoose](const QVariant& chosen) {
          // An invalid value means that nothing was chosen, so the rule stays as it was.
          if (chosen.isValid()) onChoose(chosen.toString());
        });
      },
      std::nullopt, width, parent);
  box->setObjectName(QStringLiteral("selectBox"));
  return box;
}

widgets::AppTab* tabs(QList<widgets::AppTabItem> items, const QString& selected, bool allowEmpty, QWidget* parent) {
  // An empty key selects no tab, as opposed to a tab whose key is the empty string.
  QSet<QString> sel;
  if (!selected.isEmpty()) sel.insert(selected);
  return new widgets::AppTab(std::move(items), sel, allowEmpty, parent);
}

}  // namespace

// Reports what is typed at once and corrects it after a pause of 300 ms, so a number can be
// finished before it is forced into range. The owner may therefore receive an uncorrected value
// first and the corrected one shortly after.
IntervalUnitField::IntervalUnitField(int value, int max, std::function<void(int)> onChange, QWidget* parent)
    : QLineEdit(parent), max_(max), onChange_(std::move(onChange)) {
  setAlignment(Qt::AlignCenter);
  setMaxLength(digitsOf(max));
  // Digits alone are accepted, and none at all is allowed too, so the field can be emptied while
  // typing.
  setValidator(
      new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,%1}").arg(digitsOf(max))), this));
  // Values below 1 show as an empty field, not as 0.
  setText(value >= 1 ? QString::number(value) : QString());
  clamp_.setSingleShot(true);
  clamp_.setInterval(300);
  // textEdited fires for the user's typing but not for setText, so the correction below does not
  // come back through this handler.
  connect(this, &QLineEdit::textEdited, this, [this](const QString& t) {
    onChange_(unitFieldValue(t));
    // Starting a running timer begins its wait anew: two digits typed 200 ms apart are checked
    // once, 300 ms after the second.
    clamp_.start();
  });
  connect(&clamp_, &QTimer::timeout, this, [this] {
    if (const auto fixed = unitFieldCorrection(text(), max_)) {
      setText(QString::number(*fixed));
      setCursorPosition(static_cast<int>(text().size()));
      // Reported by hand, because setText does not emit textEdited and the owner would keep the
      // uncorrected number.
      onChange_(*fixed);
    }
  });
}

RepeatConfigFields::RepeatConfigFields(const RepeatRule& rule, std::function<void(const RepeatRule&, bool rebuild)> onChange,
                                       QWidget* parent)
    : QWidget(parent), rule_(rule), onChange_(std::move(onChange)) {
  // The layout must be in place before the build methods run, since they fetch it with layout()
  // and cast it to QVBoxLayout without a check.
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(12, 0, 12, 0);
  col->setSpacing(10);
  switch (rule.type) {
    case RepeatType::weekly:
      buildWeekly();
      break;
    case RepeatType::monthly:
      buildMonthly();
      break;
    case RepeatType::yearly:
      buildYearly();
      break;
    case RepeatType::interval:
      buildInterval();
      break;
    // Other repeat types have no details to set, so the form stays empty.
    default:
      break;
  }
}

// Hands the rule over from the event loop, because a rebuild may delete this form while one of its
// widgets is still emitting. The callback and the rule are copied, so the queued call uses no
// member, and it is dropped if the form is destroyed before it runs.
void RepeatConfigFields::report(const RepeatRule& rule) {
  auto cb = onChange_;
  const RepeatRule r = rule;
  QMetaObject::invokeMethod(this, [cb, r] { cb(r, true); }, Qt::QueuedConnection);
}

// Offers two shortcut tabs above seven toggles. Both work on the same set of weekdays: the
// selected tab is derived from the rule by weekdayTabSelection and not stored apart.
void RepeatConfigFields::buildWeekly() {
  auto* col = static_cast<QVBoxLayout*>(layout());
  auto* t = tabs({{QStringLiteral("work"), QStringLiteral("工作日")}, {QStringLiteral("holiday"), QStringLiteral("双休日")}},
                 weekdayTabSelection(rule_), true, this);
  connect(t, &widgets::AppTab::changed, this, [this](const QSet<QString>& sel) {
    if (sel.isEmpty()) return;
    // tapWeekdayTab may give no rule, in which case nothing is reported.
    if (auto r = tapWeekdayTab(rule_, *sel.begin())) report(*r);
  });
  col->addWidget(t);
  static const QString names[] = {QStringLiteral("周一"), QStringLiteral("周二"), QStringLiteral("周三"),
                                  QStringLiteral("周四"), QStringLiteral("周五"), QStringLiteral("周六"),
                                  QStringLiteral("周日")};
  auto* row1 = new QHBoxLayout;
  auto* row2 = new QHBoxLayout;
  row1->addStretch(1);
  row2->addStretch(1);
  // Weekdays run from 1 for Monday to 7 for Sunday, hence names[d - 1]. The first five go in the
  // upper row and the weekend in the lower one.
  for (int d = 1; d <= 7; ++d) {
    auto* c = cell(names[d - 1], rule_.weekdays.count(d) > 0, this);
    c->setFixedWidth(52);
    connect(c, &QPushButton::clicked, this, [this, d] { report(toggleWeekday(rule_, d)); });
    (d <= 5 ? row1 : row2)->addWidget(c);
  }
  row1->addStretch(1);
  row2->addStretch(1);
  col->addLayout(row1);
  col->addLayout(row2);
}

// Shows one of three ways to pick days in a month. The weekday and lastDays modes return early;
// the code after them is the plain date grid, which also serves a rule without a mode.
void RepeatConfigFields::buildMonthly() {
  auto* col = static_cast<QVBoxLayout*>(layout());
  const QString mode = rule_.monthMode.value_or(QStringLiteral("date"));
  auto* t = tabs({{QStringLiteral("date"), QStringLiteral("按日期")},
                  {QStringLiteral("weekday"), QStringLiteral("按星期")},
                  {QStringLiteral("lastDays"), QStringLiteral("按天数")}},
                 mode, false, this);
  connect(t, &widgets::AppTab::changed, this, [this](const QSet<QString>& sel) {
    if (sel.isEmpty()) return;
    report(rule_.copyWith({.monthMode = *sel.begin()}));
  });
  col->addWidget(t);
  if (mode == QLatin1String("weekday")) {
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(new QLabel(QStringLiteral("每月"), this));
    std::vector<std::pair<QString, QString>> weeks = {
        {"1", QStringLiteral("第一周")}, {"2", QStringLiteral("第二周")}, {"3", QStringLiteral("第三周")},
        {"4", QStringLiteral("第四周")}, {"5", QStringLiteral("第五周")}, {"last", QStringLiteral("最后一周")}};
    row->addWidget(selectBox(weekBoxLabel(rule_), 136, weeks, [this](const QString& v) { report(chooseWeek(rule_, v)); }, this));
    row->addWidget(new QLabel(QStringLiteral("-"), this));
    std::vector<std::pair<QString, QString>> days;
    // The label helper reads the weekday from a rule, so a copy is given each day in turn. The
    // list and the closed box thus take their texts from the same function.
    for (int d = 1; d <= 7; ++d) {
      RepeatRule probe = rule_;
      probe.weekday = d;
      days.emplace_back(QString::number(d), weekdayBoxLabel(probe));
    }
    row->addWidget(selectBox(weekdayBoxLabel(rule_), 104, days,
                             [this](const QString& v) { report(rule_.copyWith({.weekday = v.toInt()})); }, this));
    row->addStretch(1);
    col->addLayout(row);
    return;
  }
  if (mode == QLatin1String("lastDays")) {
    col->addWidget(caption(QStringLiteral("根据当月总天数倒数计算日期，自动适配 28/29/30/31 天月份"), this));
    col->addWidget(caption(QStringLiteral("示例：倒数第 1 天 → 每月最后一日"), this));
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(new QLabel(QStringLiteral("每月倒数第"), this));
    std::vector<std::pair<QString, QString>> n;
    for (int i = 1; i <= 15; ++i) n.emplace_back(QString::number(i), QString::number(i));
    row->addWidget(selectBox(QString::number(lastDaysBoxValue(rule_)), 72, n, [this](const QString& v) {
      // The choice replaces the whole list, so picking 3 stores {3}. The date grid reads the same
      // monthDays field, and the mode decides whether 3 is counted from the start or the end of
      // the month.
      report(rule_.copyWith({.monthDays = std::vector<int>{v.toInt()}}));
    }, this));
    row->addWidget(new QLabel(QStringLiteral("天"), this));
    row->addStretch(1);
    col->addLayout(row);
    return;
  }
  auto* grid = new QGridLayout;
  grid->setSpacing(4);
  // A rule without month days gives an empty list, so no cell is marked.
  const std::vector<int> chosen = rule_.monthDays.value_or(std::vector<int>{});
  for (int d = 1; d <= monthGridDays(rule_); ++d) {
    const bool on = std::find(chosen.begin(), chosen.end(), d) != chosen.end();
    auto* c = cell(monthDayCellText(rule_, d), on, this);
    connect(c, &QPushButton::clicked, this, [this, d] { report(toggleMonthDay(rule_, d)); });
    // Seven cells to a row, counted from the 1st and not lined up with weekdays: day 8 starts row
    // 1, and day 31 lands in row 4, column 2.
    grid->addWidget(c, (d - 1) / 7, (d - 1) % 7);
  }
  col->addLayout(grid);
}

// Month and day texts and the number of days offered come from the rule, so they follow its
// calendar and month. That is why a change here goes through report and has the form built again.
void RepeatConfigFields::buildYearly() {
  auto* col = static_cast<QVBoxLayout*>(layout());
  auto* t = tabs({{QStringLiteral("solar"), QStringLiteral("公历")}, {QStringLiteral("lunar"), QStringLiteral("农历")}},
                 rule_.calendar, false, this);
  connect(t, &widgets::AppTab::changed, this, [this](const QSet<QString>& sel) {
    if (sel.isEmpty()) return;
    report(rule_.copyWith({.calendar = *sel.begin()}));
  });
  col->addWidget(t);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  std::vector<std::pair<QString, QString>> months, days;
  for (int m = 1; m <= 12; ++m) months.emplace_back(QString::number(m), yearlyMonthLabel(rule_, m));
  for (int d = 1; d <= yearlyDayCount(rule_); ++d) days.emplace_back(QString::number(d), yearlyDayLabel(rule_, d));
  // A missing month or day is shown as 1 but not written to the rule until something is chosen.
  row->addWidget(selectBox(yearlyMonthLabel(rule_, rule_.month.value_or(1)), 110, months,
                           [this](const QString& v) { report(rule_.copyWith({.month = v.toInt()})); }, this));
  row->addWidget(selectBox(yearlyDayLabel(rule_, rule_.day.value_or(1)), 110, days,
                           [this](const QString& v) { report(rule_.copyWith({.day = v.toInt()})); }, this));
  row->addStretch(1);
  col->addLayout(row);
}

// Regular mode combines six units into one interval; irregular mode pairs an interval with how
// long the reminders go on.
void RepeatConfigFields::buildInterval() {
  auto* col = static_cast<QVBoxLayout*>(layout());
  const QString mode = rule_.intervalMode.value_or(QStringLiteral("regular"));
  auto* t = tabs({{QStringLiteral("regular"), QStringLiteral("常规")}, {QStringLiteral("irregular"), QStringLiteral("不规则")}},
                 mode, false, this);
  connect(t, &widgets::AppTab::changed, this, [this](const QSet<QString>& sel) {
    if (sel.isEmpty()) return;
    report(rule_.copyWith({.intervalMode = *sel.begin()}));
  });
  col->addWidget(t);
  if (mode == QLatin1String("regular")) {
    col->addWidget(caption(QStringLiteral("设置固定间隔循环提醒，自由组合时间单位"), this));
    col->addWidget(caption(QStringLiteral("例：每隔 1 月 + 2 天"), this));
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    const std::pair<const char*, QString> units[] = {{"year", QStringLiteral("年")},  {"month", QStringLiteral("月")},
                                                     {"week", QStringLiteral("周")},  {"day", QStringLiteral("日")},
                                                     {"hour", QStringLiteral("时")},  {"minute", QStringLiteral("分")}};
    for (const auto& [key, label] : units) {
      auto* box = new QVBoxLayout;
      box->setSpacing(2);
      auto* l = new QLabel(label, this);
      l->setObjectName(QStringLiteral("caption"));
      l->setAlignment(Qt::AlignCenter);
      const QString k = QString::fromLatin1(key);
      // rule_ must take in each typed number, because the next field builds on it: 1 typed for
      // months and then 2 for days has to report both. Passing false keeps the form, and with it
      // the focus and cursor.
      auto* f = new IntervalUnitField(partValue(rule_, k), 99, [this, k](int v) { rule_ = reportPart(rule_, k, v); onChange_(rule_, false); }, this);
      box->addWidget(l);
      box->addWidget(f);
      row->addLayout(box, 1);
    }
    col->addLayout(row);
    return;
  }
  col->addWidget(caption(QStringLiteral("设置周期性重复提醒，自定义重复间隔、总共持续多久"), this));
  col->addWidget(caption(QStringLiteral("例：每隔 7 日，持续提醒 3 日"), this));
  auto* row = new QHBoxLayout;
  const UnitValue iv = shownInterval(rule_);
  const UnitValue dv = shownDuration(rule_);
  // The helper borrows row by reference and is used during this build alone. The handlers it
  // creates outlive it, so they copy the unit and the interval flag instead.
  auto unitRow = [&](const QString& label, const UnitValue& uv, int max, const std::vector<QString>& units, bool interval) {
    row->addWidget(new QLabel(label, this));
    QString unit = uv.unit;
    // A stored unit that is not among those offered gives way to the first offered one, so box and
    // field work with a unit the list contains.
    if (std::find(units.begin(), units.end(), unit) == units.end() && !units.empty()) unit = units.front();
    auto* f = new IntervalUnitField(uv.value, max, [this, unit, interval](int v) {
      rule_ = interval ? reportInterval(rule_, v, unit) : reportDuration(rule_, v, unit);
      onChange_(rule_, false);
    }, this);
    // A limit above two digits gets a wider field: 99 keeps 40 pixels, 100 or more gets 64.
    f->setFixedWidth(max > 99 ? 64 : 40);
    row->addWidget(f);
    std::vector<std::pair<QString, QString>> options;
    for (const QString& u : units) options.emplace_back(u, unitLabel(u));
    const int value = uv.value;
    row->addWidget(selectBox(unitLabel(unit), 56, options, [this, value, interval](const QString& u) {
      report(interval ? reportInterval(rule_, value, u) : reportDuration(rule_, value, u));
    }, this));
  };
  unitRow(QStringLiteral("间隔"), iv, 99, {QStringLiteral("day"), QStringLiteral("week"), QStringLiteral("month"), QStringLiteral("year")}, true);
  row->addSpacing(8);
  // Unlike the interval's fixed limit of 99 and four units, the duration's limit and units are
  // worked out from the rule.
  unitRow(QStringLiteral("连续提醒"), dv, durationMax(rule_), offeredDurationUnits(rule_), false);
  col->addLayout(row);
}

}  // namespace app::alarm::editing
