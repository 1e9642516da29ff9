/*
 * Builds the small panels in which a reminder's time, lead time and calendar are picked, and the
 * clickable row that shows a label with its value. The list panels share one row list and one
 * painter: the current value is stored as a flag on its item when the panel is built, and the
 * painter draws the check mark from that flag. A click is turned back into a value by its row
 * number, so the rows must stay in the order of the values they came from. Choices leave through
 * the callbacks given at construction; the panels do not close themselves or move the mark.
 */
#include "app/modules/alarm/editing/config_lists.h"

#include "app/widgets/controls/editor_styles.h"
#include "app/widgets/controls/scroll_keeper.h"
#include "app/modules/alarm/editing/time_lists.h"
#include "app/modules/alarm/models/repeat_rule.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QRegularExpressionValidator>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace app::alarm::editing {

ConfigRow::ConfigRow(const QString& label, const QString& value, bool active, std::function<void()> onTap,
                     QWidget* parent)
    : QWidget(parent), label_(label), value_(value), active_(active), onTap_(std::move(onTap)) {
  setCursor(Qt::PointingHandCursor);
  setFixedHeight(38);
}

// Three columns inside the insets: of a row 300 px wide 272 px remain, 56 for the label, 160 for
// the centred value and 56 at the end for the arrow. Only the arrow gets the 13 px font, which is
// set after the other two are drawn.
void ConfigRow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::TextAntialiasing);
  const QRect r = rect().adjusted(14, 9, -14, -9);
  const widgets::EditorColors& c = widgets::editorColors(widgets::isDarkFor(this));
  p.setPen(c.label);
  p.drawText(QRect(r.left(), r.top(), 56, r.height()), Qt::AlignLeft | Qt::AlignVCenter, label_);
  p.setPen(active_ ? c.text : c.faint);
  p.drawText(QRect(r.left() + 56, r.top(), r.width() - 112, r.height()), Qt::AlignCenter, value_);
  QFont f = p.font();
  f.setPixelSize(13);
  p.setFont(f);
  p.setPen(c.faint);
  p.drawText(QRect(r.right() - 56, r.top(), 56, r.height()), Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("▸"));
}

// A tap counts on release and only with the pointer still inside, so dragging off the row cancels
// it.
void ConfigRow::mouseReleaseEvent(QMouseEvent* e) {
  if (rect().contains(e->position().toPoint()) && onTap_) onTap_();
}

// The returned frame's layout holds just the header, so callers append their content through
// layout(). The colours are read from `parent`, once, when the frame is built.
QFrame* subPanelFrame(const QString& title, std::function<void()> onBack, QWidget* parent) {
  auto* frame = new QFrame(parent);
  frame->setObjectName(QStringLiteral("panel"));
  frame->setStyleSheet(widgets::panelStyleSheet(widgets::isDarkFor(parent)));
  frame->setFixedWidth(280);
  auto* col = new QVBoxLayout(frame);
  col->setContentsMargins(0, 6, 0, 8);
  col->setSpacing(2);
  auto* header = new QWidget(frame);
  auto* hl = new QHBoxLayout(header);
  hl->setContentsMargins(12, 0, 12, 2);
  hl->setSpacing(6);
  auto* back = new QToolButton(header);
  back->setObjectName(QStringLiteral("arrow"));
  back->setIcon(widgets::editorIcon(QStringLiteral("arrow_back"), widgets::editorColors(widgets::isDarkFor(parent)).label, 14));
  back->setIconSize(QSize(14, 14));
  back->setFixedSize(18, 18);
  QObject::connect(back, &QToolButton::clicked, frame, [onBack] {
    if (onBack) onBack();
  });
  auto* t = new QLabel(title, header);
  t->setObjectName(QStringLiteral("label"));
  hl->addWidget(back);
  hl->addWidget(t, 1);
  col->addWidget(header);
  return frame;
}

namespace {
constexpr int kMarkedRole = Qt::UserRole + 1;

// A dense row: the text, a flexible space and, on the current value, "✓" at 13 px in
// the accent colour.
class CheckRowDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // Paints the whole row without the base class, so a selected item gets no highlight of its own.
  // The save and restore pair keeps the font, pen and brush from leaking into the rows painted
  // next with the same painter.
  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const widgets::EditorColors& c = widgets::editorColors(widgets::isDarkFor(option.widget));
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    if (option.state & QStyle::State_MouseOver) {
      p->setPen(Qt::NoPen);
      p->setBrush(c.hover);
      p->drawRoundedRect(QRectF(option.rect).adjusted(4, 1, -4, -1), 4, 4);
    }
    const QRect r = option.rect.adjusted(14, 0, -14, 0);
    QFont f = option.font;
    f.setPixelSize(13);
    p->setFont(f);
    p->setPen(c.text);
    p->drawText(r, Qt::AlignLeft | Qt::AlignVCenter, index.data(Qt::DisplayRole).toString());
    if (index.data(kMarkedRole).toBool()) {
      p->setPen(c.accent);
      p->drawText(r, Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("✓"));
    }
    p->restore();
  }
};

QListWidgetItem* addRow(QListWidget* list, const QString& text, bool marked) {
  auto* item = new QListWidgetItem(text, list);
  // This height puts row n at n * kTimeRowHeight, which the scroll target in showEvent and the
  // list height in choiceListPanel rely on.
  item->setSizeHint(QSize(0, kTimeRowHeight));
  item->setData(kMarkedRole, marked);
  return item;
}

QListWidget* rowsList(QWidget* parent) {
  auto* list = new QListWidget(parent);
  list->setUniformItemSizes(true);
  // showEvent scrolls to a pixel position; per-item scrolling would take that number for a row
  // count.
  list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list->setFrameShape(QFrame::NoFrame);
  list->setMouseTracking(true);
  list->setItemDelegate(new CheckRowDelegate(list));
  return list;
}
}  // namespace

TimeListPanel::TimeListPanel(const std::optional<QString>& value, std::function<void()> onBack,
                             std::function<void(const QString&)> onSelect, QWidget* parent)
    : QFrame(parent), value_(value), onSelect_(std::move(onSelect)) {
  setObjectName(QStringLiteral("panel"));
  setStyleSheet(widgets::panelStyleSheet(widgets::isDarkFor(parent)));
  setFixedWidth(280);
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 6, 0, 8);
  col->setSpacing(2);
  auto* header = subPanelFrame(QStringLiteral("选择时间"), std::move(onBack), this);
  // The header is a nested frame that is also named "panel". This sheet replaces the one it was
  // given, so no second border appears inside this panel's own.
  header->setStyleSheet(QStringLiteral("QFrame#panel { border: none; }"));
  col->addWidget(header);
  list_ = rowsList(this);
  list_->setFixedHeight(220);
  for (const QString& t : halfHourRows()) addRow(list_, t, value && *value == t);
  connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
    onSelect_(halfHourRows()[static_cast<size_t>(list_->row(item))]);
  });
  col->addWidget(list_);
  auto* line = new QFrame(this);
  line->setFixedHeight(1);
  line->setObjectName(QStringLiteral("divider"));
  col->addWidget(line);
  auto* custom = new QWidget(this);
  auto* cl = new QHBoxLayout(custom);
  cl->setContentsMargins(12, 6, 12, 0);
  auto makeField = [&](int max) {
    auto* f = new QLineEdit(custom);
    f->setFixedWidth(34);
    f->setAlignment(Qt::AlignCenter);
    f->setMaxLength(2);
    // Limits typing to digits, not to the range: "99" gets through here and is left to
    // scheduleClamp.
    f->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,2}")), f));
    (void)max;
    return f;
  };
  hour_ = makeField(23);
  minute_ = makeField(59);
  hourTimer_ = new QTimer(this);
  minuteTimer_ = new QTimer(this);
  auto* colon = new QLabel(QStringLiteral(":"), custom);
  colon->setStyleSheet(QStringLiteral("font-weight: 700;"));
  apply_ = new QPushButton(QStringLiteral("自定义"), custom);
  apply_->setObjectName(QStringLiteral("filled"));
  apply_->setFixedHeight(30);
  cl->addWidget(hour_);
  cl->addWidget(colon);
  cl->addWidget(minute_);
  cl->addStretch(1);
  cl->addWidget(apply_);
  col->addWidget(custom);
  if (value) {
    const QStringList parts = value->split(QLatin1Char(':'));
    hour_->setText(parts.value(0));
    minute_->setText(parts.size() > 1 ? parts[1] : QString());
  }
  auto refresh = [this] { apply_->setEnabled(customTimeValid(hour_->text(), minute_->text())); };
  // Needed once by hand: the connections below react to textEdited, which setText does not emit,
  // so prefilled fields would not update the button.
  refresh();
  connect(hour_, &QLineEdit::textEdited, this, [this, refresh] {
    refresh();
    scheduleClamp(hour_, hourTimer_, 23);
  });
  connect(minute_, &QLineEdit::textEdited, this, [this, refresh] {
    refresh();
    scheduleClamp(minute_, minuteTimer_, 59);
  });
  connect(hour_, &QLineEdit::returnPressed, this, &TimeListPanel::applyCustom);
  connect(minute_, &QLineEdit::returnPressed, this, &TimeListPanel::applyCustom);
  connect(apply_, &QPushButton::clicked, this, &TimeListPanel::applyCustom);
}

// Waits until typing has paused for 300 ms before correcting a field. Each edit restarts the wait:
// "9" followed quickly by "99" leads to one check, of "99". Hour and minute have their own timers,
// so moving on to the minutes does not cancel a pending check of the hour.
void TimeListPanel::scheduleClamp(QLineEdit* field, QTimer* timer, int max) {
  timer->stop();
  // Without this the slots of earlier edits would stay connected and run as well, each with the
  // older text it captured.
  timer->disconnect();
  timer->setSingleShot(true);
  const QString text = field->text();
  connect(timer, &QTimer::timeout, this, [this, field, text, max] {
    if (const auto fixed = clampTimeField(text, max)) {
      field->setText(*fixed);
      field->setCursorPosition(static_cast<int>(fixed->size()));
      // The setText above emits no textEdited, so the button is updated here.
      apply_->setEnabled(customTimeValid(hour_->text(), minute_->text()));
    }
  });
  timer->start(300);
}

// The return key leads here even while the button is disabled, so the fields are checked again; if
// they make no time, nothing is selected. A pending clamp is not waited for.
void TimeListPanel::applyCustom() {
  if (const auto t = customTimeText(hour_->text(), minute_->text())) onSelect_(*t);
}

// Runs at each show, so a reopened panel goes back to the chosen row; the keeper is made once and
// reused.
void TimeListPanel::showEvent(QShowEvent* event) {
  QFrame::showEvent(event);
  if (!value_) return;
  // The chosen time's row at the top. The list lays its rows out on a later turn: the
  // keeper scrolls again as the range grows, until it holds the row (or the user scrolls).
  if (!scrollKeeper_) scrollKeeper_ = new widgets::ScrollKeeper(list_);
  const int target = timeIndex(*value_) * kTimeRowHeight;
  scrollKeeper_->keep([target] { return target; });
}

QFrame* choiceListPanel(const QString& title, const std::vector<std::pair<QString, QString>>& options,
                        const QString& value, std::function<void()> onBack,
                        std::function<void(const QString&)> onSelect, QWidget* parent, int maxListHeight,
                        bool divider) {
  QFrame* frame = subPanelFrame(title, std::move(onBack), parent);
  if (divider) {
    auto* line = new QFrame(frame);
    line->setObjectName(QStringLiteral("divider"));
    line->setFixedHeight(1);
    frame->layout()->addWidget(line);
  }
  auto* list = rowsList(frame);
  for (const auto& [v, label] : options) addRow(list, label, v == value);
  // Two options take two row heights plus 2 px; a long list stops at maxListHeight and scrolls.
  list->setFixedHeight(std::min(maxListHeight, static_cast<int>(options.size()) * kTimeRowHeight + 2));
  // The slot holds its own copy of the options, as the caller's vector may be gone when a row is
  // clicked.
  QObject::connect(list, &QListWidget::itemClicked, frame, [list, options, onSelect](QListWidgetItem* item) {
    onSelect(options[static_cast<size_t>(list->row(item))].first);
  });
  frame->layout()->addWidget(list);
  return frame;
}

// The minutes pass through the string-based choice list as text: 10 becomes "10" and is turned
// back by toInt on selection. A value that is not among the presets of the type leaves the rows
// unmarked.
QFrame* advanceListPanel(int value, RepeatType type, std::function<void()> onBack, std::function<void(int)> onSelect,
                         QWidget* parent) {
  std::vector<std::pair<QString, QString>> options;
  for (int p : advancePresetsFor(type)) {
    options.emplace_back(QString::number(p), p == 0 ? QStringLiteral("准时提醒") : formatAdvance(p));
  }
  return choiceListPanel(QStringLiteral("提前提醒"), options, QString::number(value), std::move(onBack),
                         [onSelect](const QString& v) { onSelect(v.toInt()); }, parent);
}

QFrame* calendarListPanel(const QString& value, std::function<void()> onBack,
                          std::function<void(const QString&)> onSelect, QWidget* parent) {
  return choiceListPanel(QStringLiteral("历法"),
                         {{QStringLiteral("solar"), QStringLiteral("公历")}, {QStringLiteral("lunar"), QStringLiteral("农历")}},
                         value, std::move(onBack), std::move(onSelect), parent, 300, true);
}

}  // namespace app::alarm::editing
