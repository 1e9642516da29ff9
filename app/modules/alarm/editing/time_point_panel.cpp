#include "app/modules/alarm/editing/time_point_panel.h"

#include "app/modules/alarm/editing/config_lists.h"
#include "app/modules/alarm/editing/editor_styles.h"
#include "app/modules/alarm/editing/overlay_popup.h"
#include "app/modules/alarm/editing/quick_date_picker.h"
#include "app/modules/alarm/editing/repeat_config_fields.h"
#include "app/modules/alarm/editing/time_lists.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace app::alarm::editing {

TimePointEditorPanel::TimePointEditorPanel(const RepeatRule& rule, const std::optional<db::Reminder>& existing,
                                           int formWidth, std::function<void()> onCancel,
                                           std::function<void(const TimePointResult&)> onConfirm, QWidget* parent)
    : QWidget(parent),
      rule_(panelStartRule(rule, QDateTime::currentDateTime())),
      time_(existing ? existing->time : nextHalfHour()),
      advance_(existing ? existing->advance : 0),
      formWidth_(formWidth),
      onCancel_(std::move(onCancel)),
      onConfirm_(std::move(onConfirm)) {
  setFocusPolicy(Qt::StrongFocus);
  setStyleSheet(panelStyleSheet());
  rebuild();
  QTimer::singleShot(0, this, [this] { setFocus(); });
}

void TimePointEditorPanel::rebuild() {
  delete main_;
  main_ = new QFrame(this);
  main_->setObjectName(QStringLiteral("panel"));
  main_->setFixedWidth(formWidth_);
  main_->setMinimumHeight(340);
  auto* col = new QVBoxLayout(main_);
  col->setContentsMargins(0, 14, 0, 14);
  col->setSpacing(10);
  auto* title = new QLabel(rule_.type.label(), main_);
  title->setObjectName(QStringLiteral("typeTitle"));
  title->setAlignment(Qt::AlignCenter);
  col->addWidget(title);
  auto* scroll = new QScrollArea(main_);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  QPointer<TimePointEditorPanel> self(this);
  auto* fields = new RepeatConfigFields(rule_, [self](const RepeatRule& r, bool rebuild) {
    if (!self) return;
    self->rule_ = r;
    if (rebuild) {
      QTimer::singleShot(0, self, [self] {
        if (self) self->rebuild();
      });
    } else if (self->confirmButton_) {
      self->confirmButton_->setEnabled(canConfirm(self->rule_));
    }
  });
  scroll->setWidget(fields);
  scroll->setMaximumHeight(320);
  scroll->setFixedHeight(std::min(320, fields->sizeHint().height()));
  col->addWidget(scroll);
  auto addRow = [&](const QString& label, const QString& value, bool active, std::function<void(QWidget*)> tap) {
    auto* row = new ConfigRow(label, value, active, nullptr, main_);
    row->setOnTap([row, tap] { tap(row); });
    col->addWidget(row);
  };
  if (showCalendarRow(rule_)) {
    addRow(QStringLiteral("历法"), rule_.isLunar() ? QStringLiteral("农历") : QStringLiteral("公历"), true,
           [this](QWidget* row) { openSubPanel(QStringLiteral("calendar"), row); });
  }
  if (rule_.type == RepeatType::interval) {
    addRow(QStringLiteral("开始时间"), rule_.startAt ? fullTime(*rule_.startAt) : QStringLiteral("选择开始时间"),
           rule_.startAt.has_value(), [this](QWidget*) { pickIntervalMoment(false); });
    addRow(QStringLiteral("结束时间"), rule_.endAt ? fullTime(*rule_.endAt) : QStringLiteral("无结束时间"),
           rule_.endAt.has_value(), [this](QWidget* row) { openSubPanel(QStringLiteral("end"), row); });
  } else {
    addRow(QStringLiteral("时间"), time_, true, [this](QWidget* row) { openSubPanel(QStringLiteral("time"), row); });
    addRow(QStringLiteral("提醒"), advance_ == 0 ? QStringLiteral("准时提醒") : formatAdvance(advance_), true,
           [this](QWidget* row) { openSubPanel(QStringLiteral("advance"), row); });
  }
  col->addStretch(1);
  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(8);
  auto* cancel = new QPushButton(QStringLiteral("取消"), main_);
  cancel->setObjectName(QStringLiteral("outlined"));
  confirmButton_ = new QPushButton(QStringLiteral("确定"), main_);
  confirmButton_->setObjectName(QStringLiteral("filled"));
  confirmButton_->setEnabled(canConfirm(rule_));
  buttons->addStretch(1);
  buttons->addWidget(cancel);
  buttons->addWidget(confirmButton_);
  buttons->addStretch(1);
  col->addLayout(buttons);
  connect(cancel, &QPushButton::clicked, this, [this] {
    if (onCancel_) onCancel_();
  });
  connect(confirmButton_, &QPushButton::clicked, this, &TimePointEditorPanel::confirm);
  main_->adjustSize();
  main_->move(280, 0);
  main_->show();

  delete sub_;
  sub_ = nullptr;
  int estimated = 0;
  if (subPanel_ != QLatin1String("main")) {
    auto back = [self] { QTimer::singleShot(0, self, [self] { if (self) self->closeSubPanel(); }); };
    estimated = timePointSubPanelHeight(subPanel_);
    if (subPanel_ == QLatin1String("time")) {
      sub_ = new TimeListPanel(time_, back, [self](const QString& t) {
        if (!self) return;
        self->time_ = t;
        QTimer::singleShot(0, self, [self] { if (self) self->closeSubPanel(); });
      }, this);
    } else if (subPanel_ == QLatin1String("advance")) {
      sub_ = advanceListPanel(static_cast<int>(advance_), rule_.type, back, [self](int v) {
        if (!self) return;
        self->advance_ = v;
        QTimer::singleShot(0, self, [self] { if (self) self->closeSubPanel(); });
      }, this);
    } else if (subPanel_ == QLatin1String("calendar")) {
      sub_ = calendarListPanel(rule_.calendar, back, [self](const QString& c) {
        if (!self) return;
        self->rule_ = self->rule_.copyWith({.calendar = c});
        QTimer::singleShot(0, self, [self] { if (self) self->closeSubPanel(); });
      }, this);
    } else {
      sub_ = choiceListPanel(QStringLiteral("结束时间"),
                             {{QStringLiteral("none"), QStringLiteral("无结束时间")},
                              {QStringLiteral("set"), QStringLiteral("设置结束时间")}},
                             rule_.endAt ? QStringLiteral("set") : QStringLiteral("none"), back,
                             [self](const QString& v) {
                               if (!self) return;
                               if (v == QLatin1String("none")) {
                                 RepeatRuleChanges c;
                                 c.clearEndAt = true;
                                 self->rule_ = self->rule_.copyWith(c);
                                 QTimer::singleShot(0, self, [self] { if (self) self->closeSubPanel(); });
                               } else {
                                 QTimer::singleShot(0, self, [self] {
                                   if (!self) return;
                                   self->closeSubPanel();
                                   self->pickIntervalMoment(true);
                                 });
                               }
                             }, this);
    }
  }
  const int areaHeight = std::max(main_->height(), 340);
  setFixedSize(280 + formWidth_ + 280, std::max(areaHeight, sub_ ? static_cast<int>(subTop_) + 1 : 0));
  if (sub_) {
    sub_->adjustSize();
    sub_->move(280 + formWidth_ + 5, static_cast<int>(subPanelTop(subTop_, estimated, height())));
    sub_->show();
  }
}

void TimePointEditorPanel::openSubPanel(const QString& name, QWidget* row) {
  subTop_ = row ? row->mapTo(this, QPoint(0, 0)).y() : 0;
  subPanel_ = name;
  QPointer<TimePointEditorPanel> self(this);
  QTimer::singleShot(0, this, [self] {
    if (self) self->rebuild();
  });
}

void TimePointEditorPanel::closeSubPanel() {
  subPanel_ = QStringLiteral("main");
  rebuild();
  setFocus();
}

void TimePointEditorPanel::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    if (canConfirm(rule_)) confirm();
    return;
  }
  QWidget::keyPressEvent(event);
}

void TimePointEditorPanel::confirm() {
  if (!canConfirm(rule_)) return;
  if (onConfirm_) onConfirm_({rule_, time_, confirmedAdvance(rule_, advance_)});
}

void TimePointEditorPanel::pickIntervalMoment(bool end) {
  QuickDateParams p;
  const auto& moment = end ? rule_.endAt : rule_.startAt;
  p.initialDate = moment;
  p.calendar = rule_.isLunar() ? QStringLiteral("lunar") : QStringLiteral("solar");
  p.hideRepeat = true;
  p.hideAdvance = true;
  p.centeredLayout = true;
  p.initialTime = moment ? moment->toLocalTime().toString(QStringLiteral("HH:mm"))
                         : (end ? time_ : QDateTime::currentDateTime().toString(QStringLiteral("HH:mm")));
  QPointer<TimePointEditorPanel> self(this);
  auto popup = std::make_shared<QPointer<OverlayPopup>>();
  auto* picker = new QuickDatePicker(
      p,
      [self, popup, end](const QuickDateConfig& c) {
        if (*popup) (*popup)->closePopup();
        if (!self) return;
        const QDateTime m = combineDateAndTime(c.date, c.time, QDateTime::currentDateTime());
        if (end) self->rule_.endAt = m;
        else self->rule_.startAt = m;
        self->subPanel_ = QStringLiteral("main");
        self->rebuild();
        self->setFocus();
      },
      [self, popup] {
        if (*popup) (*popup)->closePopup();
        if (self) self->setFocus();
      });
  *popup = OverlayPopup::show(this, picker, [self] {
    if (self) self->setFocus();
  });
}

void showTimePointEditor(QWidget* anchor, const RepeatRule& rule, const std::optional<db::Reminder>& existing,
                         int formWidth, std::function<void(const TimePointResult&)> onResult) {
  if (!anchor || !anchor->isVisible()) return;
  auto popup = std::make_shared<QPointer<OverlayPopup>>();
  if (rule.type == RepeatType::once) {
    QuickDateParams p;
    p.initialDate = rule.date;
    p.calendar = rule.isLunar() ? QStringLiteral("lunar") : QStringLiteral("solar");
    p.hideRepeat = true;
    p.hideAdvance = false;
    if (existing) p.initialTime = existing->time;
    p.initialAdvance = existing ? static_cast<int>(existing->advance) : 0;
    p.centeredLayout = true;
    auto* picker = new QuickDatePicker(
        p,
        [popup, rule, onResult](const QuickDateConfig& c) {
          if (*popup) (*popup)->closePopup();
          RepeatRule r = rule.copyWith({.date = c.date, .calendar = c.calendar});
          const QString time = c.time.isEmpty() ? QTime::currentTime().toString(QStringLiteral("HH:mm")) : c.time;
          onResult({r, time, c.advance});
        },
        [popup] {
          if (*popup) (*popup)->closePopup();
        });
    *popup = OverlayPopup::show(anchor, picker, nullptr);
    return;
  }
  auto* panel = new TimePointEditorPanel(
      rule, existing, formWidth,
      [popup] {
        if (*popup) (*popup)->closePopup();
      },
      [popup, onResult](const TimePointResult& r) {
        if (*popup) (*popup)->closePopup();
        onResult(r);
      });
  *popup = OverlayPopup::show(anchor, panel, nullptr);
}

}  // namespace app::alarm::editing
