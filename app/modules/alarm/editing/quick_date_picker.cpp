/*
 * Builds the date picker's popup from Qt widgets and turns taps into changes of the QuickDateState
 * it holds. A tap first changes the state, then a rebuild throws the panels away and makes them
 * again from that state, so no widget has to be updated in place. The rebuild deletes the widget
 * whose signal is being handled, so handlers put it off with a zero timer. The main panel is made
 * first, then a sub panel if the state names one, and placePanels sizes the picker around both.
 * The day grid paints straight from the same state and reports the tapped day back by signal.
 */
#include "app/modules/alarm/editing/quick_date_picker.h"

#include "app/modules/alarm/editing/config_lists.h"
#include "app/widgets/popup/editor_popups.h"
#include "app/widgets/controls/editor_styles.h"
#include "app/core/lunar/lunar_calendar.h"
#include "app/widgets/controls/app_tab.h"
#include "app/modules/alarm/editing/time_points.h"
#include "app/widgets/popup/menu_anchor_info.h"
#include "app/widgets/popup/menu_panels.h"

#include <QDebug>
#include <cmath>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace app::alarm::editing {

namespace {
// With these numbers a day cell is (320 - 16 - 12) / 7 = 41.7 wide and 41.7 / 1.15 = 36.3 high;
// the 12 is the six gaps between seven columns.
constexpr int kMainWidth = 320;
constexpr int kGridInset = 8;
constexpr int kGap = 2;
constexpr double kAspect = 1.15;
}  // namespace

MonthGridWidget::MonthGridWidget(const QuickDateState& state, QDate today, QWidget* parent)
    : QWidget(parent), state_(state), today_(today) {
  setCursor(Qt::PointingHandCursor);
}

// The height follows the weeks the month touches. Adding 6 before dividing by 7 rounds up: 5
// blanks and 31 days give 42 / 7 = 6 rows, and 6 * (36.3 + 2) is cut to 229 pixels.
QSize MonthGridWidget::sizeHint() const {
  const MonthGrid g = state_.grid();
  const int rows = (g.leadingBlanks + g.days + 6) / 7;
  const double cw = (kMainWidth - 2 * kGridInset - 6 * kGap) / 7.0;
  return {kMainWidth, static_cast<int>(rows * (cw / kAspect + kGap))};
}

// Index counts cells from the top left, blanks included, so the 1st sits at index leadingBlanks.
// Index 8 is column 1 of row 1, at about x = 51.7 and y = 38.3. The real width is used here but
// kMainWidth in sizeHint, so rows fit the height when the widget is kMainWidth wide.
QRectF MonthGridWidget::cellRect(int index) const {
  const double cw = (width() - 2 * kGridInset - 6 * kGap) / 7.0;
  const double ch = cw / kAspect;
  return {kGridInset + (index % 7) * (cw + kGap), (index / 7) * (ch + kGap), cw, ch};
}

// Tests the cells of the month's days one by one with the same rectangles the painting uses, so
// what is seen and what is hit agree. Leading blanks, the gaps between cells and the space after
// the last day give no day.
std::optional<QDate> MonthGridWidget::dayAt(const QPoint& p) const {
  const MonthGrid g = state_.grid();
  for (int d = 1; d <= g.days; ++d) {
    if (cellRect(g.leadingBlanks + d - 1).contains(p)) return QDate(state_.month_.year(), state_.month_.month(), d);
  }
  return std::nullopt;
}

void MonthGridWidget::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const MonthGrid g = state_.grid();
  const widgets::EditorColors& colors = widgets::editorColors(widgets::isDarkFor(this));
  const QColor accent = colors.accent;
  for (int d = 1; d <= g.days; ++d) {
    const QDate day(state_.month_.year(), state_.month_.month(), d);
    const QRectF r = cellRect(g.leadingBlanks + d - 1);
    const bool selected = state_.isSelected(day);
    const bool today = dayKey(day) == dayKey(today_);
    // Selection wins over today's tint when both fall on one day; the bold number set below still
    // marks that day as today.
    if (selected) {
      p.setPen(Qt::NoPen);
      p.setBrush(accent);
      p.drawRoundedRect(r, 6, 6);
    } else if (today) {
      p.setPen(Qt::NoPen);
      p.setBrush(colors.todayTint);
      p.drawRoundedRect(r, 6, 6);
    }
    QFont f = font();
    f.setPixelSize(13);
    f.setBold(today);
    p.setFont(f);
    p.setPen(selected ? QColor(Qt::white) : colors.text);
    // The number stands on the bottom of the upper 58 percent and the label hangs from 60 percent
    // down, so the two texts meet near the middle of the cell without overlapping.
    p.drawText(QRectF(r.left(), r.top() + 2, r.width(), r.height() * 0.58), Qt::AlignHCenter | Qt::AlignBottom,
               QString::number(d));
    QFont small = font();
    small.setPixelSize(8);
    p.setFont(small);
    const QString label = lunarLabel(day);
    // The label text alone does not tell whether it is a solar term or a lunar day name, so the
    // term is looked up again to choose the accent colour. On a selected day both kinds turn
    // translucent white, since the cell itself is filled with the accent.
    const bool term = !LunarCalendar::solarTerm(day).isEmpty();
    QColor lc = selected ? QColor(255, 255, 255, 179) : (term ? accent : colors.faint);
    p.setPen(lc);
    p.drawText(QRectF(r.left(), r.top() + r.height() * 0.6, r.width(), r.height() * 0.4),
               Qt::AlignHCenter | Qt::AlignTop, label);
  }
}

// The day is taken from the point of release; a release outside the day cells emits nothing.
void MonthGridWidget::mouseReleaseEvent(QMouseEvent* e) {
  if (const auto d = dayAt(e->position().toPoint())) emit dayTapped(*d);
}

QuickDatePicker::~QuickDatePicker() { qDebug().noquote() << "[datepicker] DISPOSE"; }

QuickDatePicker::QuickDatePicker(const QuickDateParams& params, std::function<void(const QuickDateConfig&)> onConfirm,
                                 std::function<void()> onCancel, QWidget* parent)
    : QWidget(parent),
      params_(params),
      state_(params, QDateTime::currentDateTime()),
      onConfirm_(std::move(onConfirm)),
      onCancel_(std::move(onCancel)) {
  // Lets a click or Tab give the picker the keyboard, which keyPressEvent needs to see Enter.
  setFocusPolicy(Qt::StrongFocus);
  setObjectName(QStringLiteral("quickDatePicker"));
  rebuild();
  // Placed again in the room the layer gives it (a scroll or a resize changes it).
  if (auto* info = widgets::MenuAnchorInfo::maybeOf(this))
    connect(info, &widgets::MenuAnchorInfo::roomChanged, this, [this] { placePanels(); });
  // Asks for focus from the event loop, after the constructor has returned. With this as context
  // the call is dropped if the picker is destroyed first.
  QTimer::singleShot(0, this, [this] { setFocus(); });
}

// Deletes and remakes both panels from state_. Don't call it directly from a signal or callback of
// a widget inside them, because that widget would be destroyed while its code still runs; go
// through a zero timer as the handlers here do.
void QuickDatePicker::rebuild() {
  const bool subOpen = state_.subPanel_ != QLatin1String("main");
  const bool dark = shownDark();
  // Remembered so that event() can tell whether a later theme change needs another build.
  builtDark_ = dark;
  const widgets::EditorColors& colors = widgets::editorColors(dark);
  setStyleSheet(widgets::panelStyleSheet(dark));
  // Takes the old tabs, grid, rows and buttons with it, so pointers to them must not be kept
  // across a rebuild.
  delete main_;
  auto* panel = new QFrame;
  panel->setObjectName(QStringLiteral("panel"));
  main_ = widgets::panelShell(panel, dark, kMainWidth);
  main_->setParent(this);
  main_->setObjectName(QStringLiteral("mainPanel"));
  auto* col = new QVBoxLayout(panel);
  col->setContentsMargins(0, 12, 0, 12);
  col->setSpacing(8);

  auto* tabs = new widgets::AppTab({{QStringLiteral("solar"), QStringLiteral("公历")},
                                    {QStringLiteral("lunar"), QStringLiteral("农历")}},
                                   {state_.calendar_}, false, panel);
  // The set holds the keys of the chosen tabs. The key itself, solar or lunar, becomes the
  // calendar, and an empty set leaves the state alone.
  connect(tabs, &widgets::AppTab::changed, this, [this](const QSet<QString>& sel) {
    if (sel.isEmpty()) return;
    state_.calendar_ = *sel.begin();
    QTimer::singleShot(0, this, [this] { rebuild(); });
  });
  auto* tabRow = new QHBoxLayout;
  tabRow->setContentsMargins(12, 0, 12, 0);
  tabRow->addWidget(tabs);
  col->addLayout(tabRow);

  auto* header = new QHBoxLayout;
  header->setContentsMargins(12, 0, 12, 0);
  auto* prev = new QToolButton(panel);
  prev->setObjectName(QStringLiteral("arrow"));
  prev->setIcon(widgets::editorIcon(QStringLiteral("chevron_left"), colors.label, 18));
  prev->setFixedSize(26, 26);
  auto* title = new QToolButton(panel);
  title->setObjectName(QStringLiteral("title"));
  title->setText(state_.title() + QStringLiteral(" ▾"));
  auto* next = new QToolButton(panel);
  next->setObjectName(QStringLiteral("arrow"));
  next->setIcon(widgets::editorIcon(QStringLiteral("chevron_right"), colors.label, 18));
  next->setFixedSize(26, 26);
  header->addWidget(prev);
  header->addStretch(1);
  header->addWidget(title);
  header->addStretch(1);
  header->addWidget(next);
  col->addLayout(header);
  // Wraps a state change so that it happens at once while the rebuild waits for the event loop.
  // The function is copied into the handler, because this local helper is gone by the time a
  // button is clicked.
  auto later = [this](auto fn) {
    return [this, fn] {
      fn();
      QTimer::singleShot(0, this, [this] { rebuild(); });
    };
  };
  connect(prev, &QToolButton::clicked, this, later([this] { state_.previous(); }));
  connect(next, &QToolButton::clicked, this, later([this] { state_.next(); }));
  connect(title, &QToolButton::clicked, this, later([this] { state_.titleTapped(); }));

  const QDate today = QDate::currentDate();
  if (state_.gridMode_ == QuickDateState::GridMode::days) {
    auto* week = new QHBoxLayout;
    week->setContentsMargins(kGridInset, 0, kGridInset, 0);
    for (const QString d : {QStringLiteral("一"), QStringLiteral("二"), QStringLiteral("三"), QStringLiteral("四"),
                            QStringLiteral("五"), QStringLiteral("六"), QStringLiteral("日")}) {
      auto* l = new QLabel(d, panel);
      l->setObjectName(QStringLiteral("caption"));
      l->setAlignment(Qt::AlignCenter);
      week->addWidget(l, 1);
    }
    col->addLayout(week);
    // The grid keeps a reference to state_, not a copy, so it has no selection of its own to keep
    // in step. Its size is fixed to the hint, as cellRect derives the cells from the actual width.
    auto* grid = new MonthGridWidget(state_, today, panel);
    grid->setFixedSize(grid->sizeHint());
    connect(grid, &MonthGridWidget::dayTapped, this, [this](const QDate& d) {
      state_.tapDay(d);
      QTimer::singleShot(0, this, [this] { rebuild(); });
    });
    col->addWidget(grid);
  } else {
    auto* cells = new QGridLayout;
    cells->setContentsMargins(kGridInset, 0, kGridInset, 0);
    cells->setSpacing(6);
    const bool months = state_.gridMode_ == QuickDateState::GridMode::months;
    // Both pages share one grid of 4 rows by 3 columns: months 1 to 12, or twelve years from
    // yearPage(), so a page starting at 2020 ends with 2031.
    for (int i = 0; i < 12; ++i) {
      const int v = months ? i + 1 : state_.yearPage() + i;
      auto* b = new QPushButton(months ? QStringLiteral("%1月").arg(v) : QStringLiteral("%1年").arg(v), panel);
      b->setObjectName(QStringLiteral("cell"));
      // The 12 is the two gaps of 6 between three columns. Whole-number division gives 292 / 3 =
      // 97, and 97 / 1.8 is cut to a height of 53.
      b->setFixedHeight(static_cast<int>((kMainWidth - 2 * kGridInset - 12) / 3 / 1.8));
      // The year page marks the year being shown, while the month page marks its month just when
      // monthHighlight_ is set.
      const bool hi = months ? (state_.monthHighlight_ && state_.month_.month() == v) : state_.month_.year() == v;
      b->setProperty("selected", hi);
      connect(b, &QPushButton::clicked, this, later([this, months, v] {
                if (months) state_.tapMonth(v);
                else state_.tapYear(v);
              }));
      cells->addWidget(b, i / 3, i % 3);
    }
    col->addLayout(cells);
  }

  // The kind is stored as state_.subPanel_ and compared further down to pick the sub panel, so the
  // strings must match. The row is handed over so that its position can be measured.
  auto addConfigRow = [&](const QString& label, const QString& value, const QString& kind) {
    auto* row = new ConfigRow(label, value, true, nullptr, panel);
    row->setOnTap([this, row, kind] { openSubPanel(kind, row); });
    col->addWidget(row);
  };
  addConfigRow(QStringLiteral("时间"), state_.timeRowValue(today), QStringLiteral("time"));
  if (!params_.hideAdvance) addConfigRow(QStringLiteral("提醒"), state_.advanceRowValue(), QStringLiteral("advance"));
  if (!params_.hideRepeat) addConfigRow(QStringLiteral("重复"), state_.repeatLabel(), QStringLiteral("repeat"));

  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(8);
  auto* cancel = new QPushButton(QStringLiteral("取消"), panel);
  cancel->setObjectName(QStringLiteral("outlined"));
  auto* ok = new QPushButton(QStringLiteral("确定"), panel);
  ok->setObjectName(QStringLiteral("filled"));
  buttons->addStretch(1);
  buttons->addWidget(cancel);
  buttons->addWidget(ok);
  buttons->addStretch(1);
  col->addLayout(buttons);
  connect(cancel, &QPushButton::clicked, this, [this] {
    qDebug().noquote() << "[datepicker] cancel -> onCancel";
    if (onCancel_) onCancel_();
  });
  connect(ok, &QPushButton::clicked, this, &QuickDatePicker::confirm);
  // The panel needs its final height before placePanels reads it.
  main_->adjustSize();
  main_->show();

  delete sub_;
  sub_ = nullptr;
  if (subOpen) {
    // The sub panel calls this from its own code, and closing deletes that panel, hence the delay.
    auto back = [this] { QTimer::singleShot(0, this, [this] { closeSubPanel(); }); };
    if (state_.subPanel_ == QLatin1String("time")) {
      sub_ = new TimeListPanel(state_.time_, back, [this](const QString& t) {
        qDebug().noquote() << "[datepicker] pick time: " + t;
        state_.time_ = t;
        QTimer::singleShot(0, this, [this] { closeSubPanel(); });
      }, this);
    } else if (state_.subPanel_ == QLatin1String("advance")) {
      sub_ = advanceListPanel(state_.advance_, state_.repeatType_, back, [this](int v) {
        state_.advance_ = v;
        QTimer::singleShot(0, this, [this] { closeSubPanel(); });
      }, this);
    } else {
      // Options are keyed by row index, so a pick converts straight back to the index tapRepeatRow
      // expects. If several rows are marked, the first one becomes the current choice.
      std::vector<std::pair<QString, QString>> options;
      const auto rows = state_.repeatRows();
      QString current;
      for (size_t i = 0; i < rows.size(); ++i) {
        options.emplace_back(QString::number(i), rows[i].label);
        if (rows[i].marked && current.isEmpty()) current = QString::number(i);
      }
      sub_ = choiceListPanel(QStringLiteral("重复方式"), options, current, back, [this](const QString& v) {
        state_.tapRepeatRow(v.toInt());
        QTimer::singleShot(0, this, [this] { closeSubPanel(); });
      }, this);
    }
    // From here sub_ is the shell around the list, and it is the shell that is measured, placed
    // and later deleted.
    sub_ = widgets::panelShell(sub_, dark, kTimePointSubWidth);
    sub_->setParent(this);
    sub_->adjustSize();
    sub_->show();
  }
  placePanels();
}

// Rounded down so that the whole-pixel width does not exceed what the popup may take. No value is
// returned while the room is still empty.
std::optional<int> QuickDatePicker::centredRoom() const {
  const widgets::MenuAnchorInfo* info = widgets::MenuAnchorInfo::maybeOf(this);
  if (!info || info->room().isEmpty()) return std::nullopt;
  widgets::AnchoredPopupData centred;
  centred.centered = true;
  return static_cast<int>(std::floor(widgets::popupMaxSize(centred, QSizeF(info->room().size())).width()));
}

void QuickDatePicker::placePanels() {
  if (!main_) return;
  // The widget covers the panels' extent (a widget clips its children); a sub panel
  // opens level with its row, lifted to end in the room.
  const int top = sub_ ? widgets::sidePanelTopFor(this, int(state_.subPanelTopFor(subTop_)), sub_->height()) : 0;
  if (params_.centeredLayout) {
    // The main panel in the middle of a stack with room for a sub panel on its right;
    // in a room narrower than that stack, as wide as the room, so nothing moves when a
    // sub panel opens.
    const TimePointPanelLayout l = timePointPanelLayout(kMainWidth, sub_ != nullptr, centredRoom());
    main_->move(l.mainLeft, 0);
    // The picker must reach the lower of the two panel ends: a main panel of 400 with a sub panel
    // of 300 starting at 150 needs 450.
    int height = main_->height();
    if (sub_) {
      sub_->move(l.subLeft, top);
      height = std::max(height, top + sub_->height());
    }
    setFixedSize(l.width, height);
    return;
  }
  // subSide_ was settled when the sub panel opened, so placing again keeps it on that side.
  widgets::layOutBesideMain(this, main_, sub_, subSide_, kTimePointSubGap, top);
}

bool QuickDatePicker::shownDark() const { return widgets::isDarkFor(parentWidget() ? parentWidget() : this); }

bool QuickDatePicker::event(QEvent* event) {
  // Built again after the change has reached every widget below (it runs over them now).
  if (event->type() == QEvent::ThemeChange && shownDark() != builtDark_)
    QTimer::singleShot(0, this, [this] {
      // Checked again because several theme events can queue several of these calls; the first
      // rebuild updates builtDark_ and the rest then do nothing.
      if (shownDark() != builtDark_) rebuild();
    });
  return QWidget::event(event);
}

// Notes where the tapped row stands and on which side there is room, then queues the build. Both
// are measured now because the rebuild deletes the row and the current main panel. A null or
// hidden row leaves the top at 0.
void QuickDatePicker::openSubPanel(const QString& kind, QWidget* row) {
  qDebug().noquote() << "[datepicker] open subpanel: " + kind;
  double top = 0;
  if (row && row->isVisible()) {
    top = row->mapTo(this, QPoint(0, 0)).y();
    qDebug().noquote() << "[datepicker] subTop=" + QString::number(top);
  }
  state_.subPanel_ = kind;
  subTop_ = top;
  subSide_ = widgets::sidePanelSideFor(main_, kTimePointSubWidth, kTimePointSubGap);
  QTimer::singleShot(0, this, [this] { rebuild(); });
}

// Rebuilds at once, unlike openSubPanel, so code running inside a panel must delay the call. Focus
// is asked for again afterwards, which lets Enter confirm once more.
void QuickDatePicker::closeSubPanel() {
  state_.subPanel_ = QStringLiteral("main");
  rebuild();
  QTimer::singleShot(0, this, [this] { setFocus(); });
}

void QuickDatePicker::keyPressEvent(QKeyEvent* event) {
  // Enter confirms from the main panel alone; with a sub panel open the key takes the default
  // route, so a half-made choice is not confirmed.
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
      state_.subPanel_ == QLatin1String("main")) {
    confirm();
    return;
  }
  QWidget::keyPressEvent(event);
}

// The result is built from the state at this moment, and an empty callback is skipped.
void QuickDatePicker::confirm() {
  if (onConfirm_) onConfirm_(state_.buildConfig());
}

}  // namespace app::alarm::editing
