/*
 * Shows the popup in which one time point is added or edited: a date picker for a rule of type
 * once, a panel built from the rule for the other types. The panel keeps the rule, time and lead
 * as working values and draws its widgets from them; a choice in a side list or picker changes a
 * value and then builds the panel again. The picked result travels in a shared holder that is
 * filled before the popup closes, and the caller's callback runs after the close if the holder has
 * a value.
 */
#include "app/modules/alarm/editing/time_point_panel.h"

#include "app/widgets/popup/menu_anchor_info.h"

#include "app/modules/alarm/editing/config_lists.h"
#include "app/widgets/controls/editor_styles.h"
#include "app/widgets/popup/editor_popups.h"
#include "app/modules/alarm/editing/quick_date_picker.h"
#include "app/modules/alarm/editing/repeat_config_fields.h"
#include "app/modules/alarm/editing/time_lists.h"
#include "app/widgets/popup/anchored_popup_layer.h"
#include "app/widgets/popup/menu_panels.h"
#include "app/widgets/popup/popup_placement.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include "common/futures.h"

namespace app::alarm::editing {
namespace {

// The popup layer the panel is drawn in, if any.
widgets::AnchoredPopupLayer* layerOf(const QWidget* w) {
  // The search starts at the parent, so a missing widget or one without a parent gives no layer.
  for (QWidget* p = w ? w->parentWidget() : nullptr; p; p = p->parentWidget()) {
    if (auto* layer = qobject_cast<widgets::AnchoredPopupLayer*>(p)) return layer;
  }
  return nullptr;
}

}  // namespace

// A new time point starts at the next half hour with no lead, an existing one with its stored time
// and lead. The layer is looked up through the parents right here, so the panel has to be created
// with its parent inside the popup; created elsewhere it has no layer and room() gives none.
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
  setObjectName(QStringLiteral("timePointPanel"));
  // The room of a centred popup follows the page's size.
  layer_ = layerOf(this);
  if (layer_) layer_->installEventFilter(this);
  rebuild();
  if (auto* info = widgets::MenuAnchorInfo::maybeOf(this))
    connect(info, &widgets::MenuAnchorInfo::roomChanged, this, [this] { placePanels(); });
  // The panel is still being constructed and not yet shown by its owner, so focus waits for the
  // event loop. It needs the focus for Enter to reach keyPressEvent.
  QTimer::singleShot(0, this, [this] { setFocus(); });
}

bool TimePointEditorPanel::shownDark() const {
  return widgets::isDarkFor(parentWidget() ? parentWidget() : this);
}

bool TimePointEditorPanel::event(QEvent* event) {
  // Built again after the change has reached every widget below (it runs over them now).
  if (event->type() == QEvent::ThemeChange && shownDark() != builtDark_)
    QTimer::singleShot(0, this, [this] {
      // Compared once more, because the theme may have switched back or another rebuild may have
      // taken it over before the timer fires.
      if (shownDark() != builtDark_) rebuild();
    });
  return QWidget::event(event);
}

// Draws everything anew from rule_, time_, advance_ and subPanel_; whatever a widget holds that is
// not in a member is lost. The old panels are deleted at once, so a handler of a widget inside
// them must come here through a zero timer, or that widget would be destroyed while its own signal
// is still running.
void TimePointEditorPanel::rebuild() {
  const bool dark = shownDark();
  builtDark_ = dark;
  setStyleSheet(widgets::panelStyleSheet(dark));
  delete main_;
  auto* content = new QFrame;
  content->setObjectName(QStringLiteral("panel"));
  content->setMinimumHeight(338);
  main_ = widgets::panelShell(content, dark, formWidth_);
  main_->setParent(this);
  main_->setObjectName(QStringLiteral("mainPanel"));
  auto* col = new QVBoxLayout(content);
  col->setContentsMargins(0, 14, 0, 14);
  col->setSpacing(10);
  auto* title = new QLabel(rule_.type.label(), content);
  title->setObjectName(QStringLiteral("typeTitle"));
  title->setAlignment(Qt::AlignCenter);
  col->addWidget(title);
  auto* scroll = new QScrollArea(content);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Timers and popup results can arrive after the panel is gone; the guarded pointer is then null
  // and the callbacks do nothing.
  QPointer<TimePointEditorPanel> self(this);
  auto* fields = new RepeatConfigFields(rule_, [self](const RepeatRule& r, bool rebuild) {
    if (!self) return;
    self->rule_ = r;
    // Without a rebuild the fields stay as they are, along with their focus and cursor, and just
    // the confirm button has to follow the new rule.
    if (rebuild) {
      QTimer::singleShot(0, self, [self] {
        if (self) self->rebuild();
      });
    } else if (self->confirmButton_) {
      self->confirmButton_->setEnabled(canConfirm(self->rule_));
    }
  }, content);
  scroll->setWidget(fields);
  scroll->setMaximumHeight(320);
  // Takes the height the fields ask for up to 320: 180 stays 180, while 500 becomes 320 and
  // scrolls.
  scroll->setFixedHeight(std::min(320, fields->sizeHint().height()));
  col->addWidget(scroll);
  auto addRow = [&](const QString& label, const QString& value, bool active, std::function<void(QWidget*)> tap) {
    auto* row = new ConfigRow(label, value, active, nullptr, content);
    // The row hands itself to the handler, because openSubPanel places the side list by the row's
    // position.
    row->setOnTap([row, tap] { tap(row); });
    col->addWidget(row);
  };
  if (showCalendarRow(rule_)) {
    addRow(QStringLiteral("历法"), rule_.isLunar() ? QStringLiteral("农历") : QStringLiteral("公历"), true,
           [this](QWidget* row) { openSubPanel(QStringLiteral("calendar"), row); });
  }
  // An interval is bounded by two moments, so it shows these in place of a time and a lead. The
  // end opens a list first, since it can also be removed.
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
  auto* cancel = new QPushButton(QStringLiteral("取消"), content);
  cancel->setObjectName(QStringLiteral("outlined"));
  confirmButton_ = new QPushButton(QStringLiteral("确定"), content);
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
  main_->show();

  delete sub_;
  sub_ = nullptr;
  subEstimate_ = 0;
  // The side list is built from subPanel_ too, so a rebuild for another reason, such as a theme
  // change, keeps an open list open.
  if (subPanel_ != QLatin1String("main")) {
    auto back = [self] { QTimer::singleShot(0, self, [self] { if (self) self->closeSubPanel(); }); };
    subEstimate_ = timePointSubPanelHeight(subPanel_);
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
      // The name left over is "end", the end of an interval.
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
                                 // The list closes before the picker opens. The end is written
                                 // when the picker returns a moment, so cancelling there keeps the
                                 // previous end.
                                 QTimer::singleShot(0, self, [self] {
                                   if (!self) return;
                                   self->closeSubPanel();
                                   self->pickIntervalMoment(true);
                                 });
                               }
                             }, this, 300, true);
    }
  }
  if (sub_) {
    auto* list = sub_;
    // From here on sub_ is the shell around the list and no longer the list itself: placement
    // measures the shell, and the next rebuild deletes it.
    sub_ = widgets::panelShell(list, dark, kTimePointSubWidth);
    sub_->setObjectName(QStringLiteral("subPanel"));
    sub_->setParent(this);
    sub_->adjustSize();
    sub_->show();
  }
  placePanels();
}

// The widest a centred popup may be, rounded down so that the panel does not exceed it by a
// fraction: 611.8 gives 611. None means that no layer sets a limit.
std::optional<int> TimePointEditorPanel::room() const {
  if (!layer_) return std::nullopt;
  widgets::AnchoredPopupData centred;
  centred.centered = true;
  // The part of the layer in view: a page scrolled sideways shows only that much of it.
  return static_cast<int>(std::floor(widgets::popupMaxSize(centred, QSizeF(layer_->visibleRoom().size())).width()));
}

// Moves and sizes the panels that exist without building them again, so a change of the room
// disturbs neither input nor focus.
void TimePointEditorPanel::placePanels() {
  if (!main_) return;
  // The area is the main panel's row; the placement of the sub panel follows from its
  // height. The widget also covers the sub panel's extent (a widget clips its children).
  const TimePointPanelLayout l = timePointPanelLayout(formWidth_, sub_ != nullptr, room());
  if (main_->width() != l.mainWidth) {
    main_->setFixedWidth(l.mainWidth);
    // A new width can change the height the content needs, and the lines below read that height.
    main_->adjustSize();
  }
  main_->move(l.mainLeft, 0);
  const int areaHeight = std::max(main_->height(), 340);
  int height = areaHeight;
  if (sub_) {
    // The wanted top comes from the row's position and the estimated height; sidePanelTopFor then
    // gets the real height of the built list.
    const int top = widgets::sidePanelTopFor(this, static_cast<int>(subPanelTop(subTop_, subEstimate_, areaHeight)),
                                             sub_->height());
    sub_->move(l.subLeft, top);
    sub_->raise();
    // An area 360 high with a list of 300 at top 100 gives max(360, 400) = 400, so the list's
    // lower end is not cut off.
    height = std::max(height, top + sub_->height());
  }
  setFixedSize(l.width, height);
}

// The layer already has its new size when its resize event arrives. The event is not consumed, so
// the layer still handles it itself.
bool TimePointEditorPanel::eventFilter(QObject* watched, QEvent* event) {
  if (watched == layer_ && event->type() == QEvent::Resize) placePanels();
  return QWidget::eventFilter(watched, event);
}

// The row's top is read now, in panel coordinates, because the delayed rebuild deletes the row.
// Opening another list while one is shown needs no close in between: the name is replaced and the
// rebuild drops the old list.
void TimePointEditorPanel::openSubPanel(const QString& name, QWidget* row) {
  subTop_ = row ? row->mapTo(this, QPoint(0, 0)).y() : 0;
  subPanel_ = name;
  QPointer<TimePointEditorPanel> self(this);
  QTimer::singleShot(0, this, [self] {
    if (self) self->rebuild();
  });
}

// Rebuilds at once, so handlers of the panel's own widgets call it through a zero timer. The focus
// may have been in the deleted list; taking it back lets Enter confirm again.
void TimePointEditorPanel::closeSubPanel() {
  subPanel_ = QStringLiteral("main");
  rebuild();
  setFocus();
}

void TimePointEditorPanel::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    // Enter is used up even when the rule cannot be confirmed, so it does not travel on to the
    // parent widget.
    if (canConfirm(rule_)) confirm();
    return;
  }
  QWidget::keyPressEvent(event);
}

// Reached from the button and from Enter, so it checks the rule itself. The lead is passed on as
// confirmedAdvance gives it for the rule, which need not be the working value. Closing the popup
// is left to the callback.
void TimePointEditorPanel::confirm() {
  if (!canConfirm(rule_)) return;
  if (onConfirm_) onConfirm_({rule_, time_, confirmedAdvance(rule_, advance_)});
}

// Picks the start or the end of an interval in a second popup, with repeat and lead hidden because
// just a moment is wanted. A stored moment is offered in local time; without one, the end begins
// with time_ and the start with the current clock time.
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
  // Shared by the picker and the continuation, which runs after the popup has closed. It is filled
  // before close() and stays empty on cancel, and then the rule is left alone.
  auto picked = std::make_shared<std::optional<QuickDateConfig>>();
  widgets::showCenteredPopup(this, [p, picked](QWidget* parent, const widgets::PopupClose& close) -> QWidget* {
    return new QuickDatePicker(
        p,
        [picked, close](const QuickDateConfig& c) {
          *picked = c;
          close(true);
        },
        [close] { close(QVariant()); }, parent);
  }) | vorlenta::futures::then(this, [self, picked, end](const QVariant&) {
    if (!self) return;
    self->setFocus();
    if (!*picked) return;
    const QDateTime m = combineDateAndTime((*picked)->date, (*picked)->time, QDateTime::currentDateTime());
    if (end) self->rule_.endAt = m;
    else self->rule_.startAt = m;
    // A direct rebuild is possible here, since the choice came from the other popup and not from a
    // widget of this panel.
    self->subPanel_ = QStringLiteral("main");
    self->rebuild();
    self->setFocus();
  });
}

// Calls onResult at most once, and not at all when the anchor is missing or hidden or the popup
// closes without a choice. It stores nothing itself; applying the result is up to the caller.
void showTimePointEditor(QWidget* anchor, const RepeatRule& rule, const std::optional<db::Reminder>& existing,
                         int formWidth, std::function<void(const TimePointResult&)> onResult) {
  if (!anchor || !anchor->isVisible()) return;
  auto result = std::make_shared<std::optional<TimePointResult>>();
  widgets::PopupBuilder build;
  if (rule.type == RepeatType::once) {
    QuickDateParams p;
    p.initialDate = rule.date;
    p.calendar = rule.isLunar() ? QStringLiteral("lunar") : QStringLiteral("solar");
    p.hideRepeat = true;
    p.hideAdvance = false;
    if (existing) p.initialTime = existing->time;
    p.initialAdvance = existing ? static_cast<int>(existing->advance) : 0;
    p.centeredLayout = true;
    build = [p, rule, result](QWidget* parent, const widgets::PopupClose& close) -> QWidget* {
      return new QuickDatePicker(
          p,
          [rule, result, close](const QuickDateConfig& c) {
            // The date of a one-time reminder is part of the rule, so the pick goes into a copy of
            // it and the caller's rule stays unchanged.
            RepeatRule r = rule.copyWith({.date = c.date, .calendar = c.calendar});
            // The result carries a time in any case: an empty pick at seven past nine becomes
            // "09:07", not the next half hour.
            const QString time = c.time.isEmpty() ? QTime::currentTime().toString(QStringLiteral("HH:mm")) : c.time;
            *result = TimePointResult{r, time, c.advance};
            close(true);
          },
          [close] { close(QVariant()); }, parent);
    };
  } else {
    build = [rule, existing, formWidth, result](QWidget* parent, const widgets::PopupClose& close) -> QWidget* {
      return new TimePointEditorPanel(
          rule, existing, formWidth, [close] { close(QVariant()); },
          [result, close](const TimePointResult& r) {
            *result = r;
            close(true);
          },
          parent);
    };
  }
  // The window is passed here and not the anchor, so the result is not tied to a row or button
  // that may be replaced while the popup is open.
  widgets::showCenteredPopup(anchor, std::move(build)) | vorlenta::futures::then(anchor->window(), [result, onResult](const QVariant&) {
    if (*result) onResult(**result);
  });
}

}  // namespace app::alarm::editing
