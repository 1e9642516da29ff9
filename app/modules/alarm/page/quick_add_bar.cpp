/*
 * Turns a typed line or a chosen program, together with a strip of chips, into a new task. The
 * choices live in quick_, quickCategoryId_ and quickCalendar_; the chip pickers open a popup,
 * write its answer there and emit changed, and rebuildChips recreates the chips from that state.
 * quickAdd settles category and group through effectiveCategory and shownGroup, empties the input,
 * writes task and reminder together and restores the input if the write fails. Popups, dialogs and
 * writes answer later, when the bar may be gone, so several handlers test a guarded pointer first.
 */
#include "app/modules/alarm/page/quick_add_bar.h"

#include "app/core/foundation/debug_log.h"
#include "app/core/foundation/pending_saves.h"
#include "app/modules/alarm/data/alarm_store.h"
#include "app/modules/alarm/editing/editor_values.h"
#include "app/modules/alarm/editing/quick_date_picker.h"
#include "app/modules/alarm/models/repeat_type.h"
#include "app/modules/alarm/page/page_dialogs.h"
#include "app/modules/alarm/page/page_menus.h"
#include "app/modules/alarm/page_logic/list_items.h"
#include "app/modules/alarm/page_logic/sidebar_logic.h"
#include "app/modules/alarm/page_logic/task_row_text.h"
#include "app/modules/alarm/providers/alarm_page_state.h"
#include "app/widgets/controls/category_glyph.h"
#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/controls/tinted_svg.h"
#include "app/widgets/dialogs/name_dialogs.h"
#include "app/widgets/editor/emoji_picker/emoji_picker.h"
#include "app/widgets/popup/menu_panels.h"
#include "app/widgets/popup/show_anchored_popup.h"
#include "app/widgets/theme/app_text_style.h"
#include "app/widgets/toast/center_toast.h"
#include "app/widgets/theme/theme_tints.h"
#include "common/futures.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

// Q_INIT_RESOURCE declares an external function and so cannot be used inside a namespace; this
// helper stands outside for that reason.
static void initPageIcons() { Q_INIT_RESOURCE(page_icons); }

namespace app::alarm {
namespace {

using widgets::AppTextStyle;

QString pageIcon(const char* name) {
  // The static initialiser registers the icons once, at the first call, and so before the first
  // path is handed out.
  static const bool loaded = (initPageIcons(), true);
  (void)loaded;
  return QStringLiteral(":/assets/icons/page/") + QLatin1String(name) + QStringLiteral(".svg");
}

// A quick-add chip: an SVG icon (tinted with the accent while highlighted) or an icon
// text drawn as a category glyph, a label and, when it can be cleared, a close mark.
class QuickChip : public QPushButton {
 public:
  // A non-empty svg wins; only without one are icon and categoryId used, as a category glyph.
  struct Look {
    QString svg;
    std::optional<QString> icon;
    std::optional<QString> categoryId;
    QString label;
    bool highlighted = false;
  };
  QuickChip(Look look, QWidget* parent) : QPushButton(look.label, parent), look_(std::move(look)) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
  }
  // Being set or not is what makes a chip clearable: it adds the close mark to the width, the
  // drawing and the mouse handling. Set it before the chip is laid out, since sizeHint depends on
  // it.
  std::function<void()> onClear;
  bool clearable() const { return static_cast<bool>(onClear); }
  QSize sizeHint() const override {
    const auto& theme = widgets::themeOf(this);
    const QFontMetrics fm(AppTextStyle::caption(theme).font(theme));
    // Margins of 8 on both sides, then the optional parts. With an SVG icon, a label 40 pixels
    // wide and a close mark this gives 8 + 16 + 8 + 4 + 40 + 2 + 11 = 89. paintEvent uses the same
    // gaps, so change both together.
    int w = 8 + iconWidth() + 8;
    if (!look_.label.isEmpty()) w += 4 + fm.horizontalAdvance(look_.label);
    if (clearable()) w += 2 + 11;
    return {w, 26};
  }
  // Shared by the drawing and the hit test so that they cannot drift apart. The mark is 11 square
  // and ends 8 before the right edge.
  QRect clearRect() const { return QRect(width() - 8 - 11, (height() - 11) / 2, 11, 11); }

 protected:
  void mousePressEvent(QMouseEvent* e) override {
    // The area that reacts is 3 pixels larger on each side than the mark. The press is not passed
    // on to QPushButton, so no clicked follows and the chip's picker stays closed.
    if (clearable() && clearRect().adjusted(-3, -3, 3, 3).contains(e->position().toPoint())) {
      // Calling a copy keeps the function alive even if the call leads to the chip, and its
      // onClear, being removed.
      auto clear = onClear;
      clear();
      return;
    }
    QPushButton::mousePressEvent(e);
  }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto& theme = widgets::themeOf(this);
    const bool dark = widgets::isDark(theme);
    const bool on = look_.highlighted;
    const QColor accent = theme.palette.accent;
    const widgets::ThemeTints& tints = widgets::ThemeTints::of(dark);
    const QColor fill = on ? tints.accentHighlight : tints.faintHover;
    p.setPen(on ? QPen(accent, 1) : Qt::NoPen);
    p.setBrush(fill);
    // The inset of half a pixel puts the middle of the 1 pixel border on pixel centres, which
    // keeps it sharp and inside the widget.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    const auto style = AppTextStyle::caption(theme);
    const QColor grey = theme.palette.textSecondary;
    int x = 8;
    const int iw = iconWidth();
    if (!look_.svg.isEmpty()) {
      widgets::drawTintedSvg(p, look_.svg, QRectF(x, (height() - 15.6) / 2, 15.6, 15.6), on ? accent : grey);
    } else {
      widgets::CategoryGlyph::Options g = glyphOptions();
      const QSizeF ext = widgets::CategoryGlyph::extent(g);
      widgets::CategoryGlyph::paint(p, QPointF(x, (height() - ext.height()) / 2), g, theme);
    }
    x += iw;
    if (!look_.label.isEmpty()) x += 4;
    // The label may use the space up to the right margin, or up to 2 pixels before the close mark
    // when there is one.
    int right = width() - 8;
    if (clearable()) {
      const QRect c = clearRect();
      p.setPen(QPen(grey, 1.2));
      p.drawLine(c.topLeft() + QPoint(2, 2), c.bottomRight() - QPoint(2, 2));
      p.drawLine(QPoint(c.left() + 2, c.bottom() - 2), QPoint(c.right() - 2, c.top() + 2));
      right = c.left() - 2;
    }
    p.setFont(style.font(theme));
    p.setPen(style.color);
    p.drawText(QRect(x, 0, right - x, height()), Qt::AlignVCenter | Qt::AlignLeft, look_.label);
  }

 private:
  widgets::CategoryGlyph::Options glyphOptions() const {
    widgets::CategoryGlyph::Options g;
    g.icon = look_.icon;
    g.categoryId = look_.categoryId;
    g.size = 12;
    return g;
  }
  // Used for both the size and the drawing, so the label starts where sizeHint reckoned with it.
  // The glyph's width is rounded up so that a fractional extent is not cut.
  int iconWidth() const {
    if (!look_.svg.isEmpty()) return 16;
    return static_cast<int>(std::ceil(widgets::CategoryGlyph::extent(glyphOptions()).width()));
  }
  Look look_;
};

// The chip strip scrolls sideways with the wheel.
class ChipStrip : public QScrollArea {
 public:
  using QScrollArea::QScrollArea;

 protected:
  void wheelEvent(QWheelEvent* e) override {
    const QPoint d = e->angleDelta();
    // The vertical delta is preferred and the horizontal one used only when it is 0. A usual wheel
    // step of 120 moves the strip by 30 pixels; turning up gives a positive delta and moves it to
    // the left.
    horizontalScrollBar()->setValue(horizontalScrollBar()->value() - (d.y() != 0 ? d.y() : d.x()) / 4);
    // Accepting the event keeps widgets further out from scrolling as well.
    e->accept();
  }
};

// A menu row with its value.
widgets::MenuRow* choiceRow(const QString& text, bool checked, const widgets::PopupClose& close,
                            const QVariant& value) {
  auto* row = new widgets::MenuRow(text, checked ? QStringLiteral("✓") : QString());
  // The value given here is what the popup's future delivers, so the handler of each picker must
  // read the same type or key that its rows were built with.
  QObject::connect(row, &widgets::MenuRow::clicked, row, [close, value] { close(value); });
  return row;
}

}  // namespace

// The page state is taken as a reference from the services, so services.state must not be null
// here.
QuickAddBar::QuickAddBar(const AlarmPageServices& services, AlarmPageData& data, widgets::AnchoredPopupStore& popups,
                         QWidget* host, QWidget* parent)
    : QWidget(parent), services_(services), state_(*services.state), data_(data), popups_(popups), host_(host) {
  setObjectName(QStringLiteral("quickRow"));
  auto* ql = new QHBoxLayout(this);  // the field over the chips and buttons
  ql->setContentsMargins(12, 4, 12, 8);
  ql->setSpacing(6);
  quickAdd_ = new QLineEdit(this);
  quickAdd_->setObjectName(QStringLiteral("quickAdd"));
  quickAdd_->setPlaceholderText(QStringLiteral("+ 输入内容按回车键，快速创建新任务 ⏎"));
  quickAdd_->setFixedHeight(32);
  // "sys_exec": a read-only row with the chosen program, its button over the left end.
  quickProgram_ = new QLineEdit(this);
  quickProgram_->setObjectName(QStringLiteral("quickProgram"));
  quickProgram_->setReadOnly(true);
  quickProgram_->setPlaceholderText(QStringLiteral("选择你要执行的程序"));
  quickProgram_->setFixedHeight(32);
  // The button lies over the left end of the field, from 3 to 3 + 84 = 87, so the text starts at
  // 92 to stay clear of it.
  quickProgram_->setTextMargins(92, 0, 0, 0);
  quickProgram_->installEventFilter(this);
  quickProgram_->hide();
  // As a child of the field the button is shown and hidden along with it; rebuildChips only has to
  // switch the field.
  quickProgramButton_ = new QPushButton(QStringLiteral("选择程序"), quickProgram_);
  quickProgramButton_->setObjectName(QStringLiteral("quickProgramButton"));
  quickProgramButton_->setFixedSize(84, 26);
  quickProgramButton_->move(3, 3);
  connect(quickProgramButton_, &QPushButton::clicked, this, [this] { pickQuickProgram(); });

  auto* addButton = new QPushButton(QStringLiteral("⏎ 快速添加"), this);
  addButton->setObjectName(QStringLiteral("quickAddButton"));
  addButton->setFixedHeight(28);
  auto* expert = new QPushButton(QStringLiteral("专家模式"), this);
  expert->setObjectName(QStringLiteral("expertButton"));
  expert->setFixedHeight(28);
  // The icon is tinted and rendered once, with the theme colour and pixel ratio in force at
  // construction.
  expert->setIcon(QIcon(QPixmap::fromImage(widgets::tintedSvg(pageIcon("expert"), QSizeF(14, 14),
                                                                widgets::themeOf(this).palette.textSecondary,
                                                                devicePixelRatioF()))));
  auto* qv = new QVBoxLayout;
  qv->setSpacing(6);
  qv->addWidget(quickAdd_);
  qv->addWidget(quickProgram_);
  auto* line2 = new QHBoxLayout;
  line2->setSpacing(4);
  chipStrip_ = new ChipStrip(this);
  chipStrip_->setObjectName(QStringLiteral("chipStrip"));
  chipStrip_->setFrameShape(QFrame::NoFrame);
  chipStrip_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  chipStrip_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  chipStrip_->setWidgetResizable(true);
  chipStrip_->setFixedHeight(28);
  chipStrip_->setStyleSheet(QStringLiteral("QScrollArea, QWidget#chipRow { background: transparent; }"));
  chipStrip_->viewport()->setAutoFillBackground(false);
  auto* chips = new QWidget;
  chips->setObjectName(QStringLiteral("chipRow"));
  chips->setAutoFillBackground(false);
  chipLayout_ = new QHBoxLayout(chips);
  chipLayout_->setContentsMargins(0, 1, 0, 1);
  chipLayout_->setSpacing(4);
  // The stretch keeps the chips at the left. It must remain the last item of the layout, because
  // rebuildChips removes everything before it and inserts the new chips in front of it.
  chipLayout_->addStretch(1);
  chipStrip_->setWidget(chips);
  line2->addWidget(chipStrip_, 1);
  line2->addWidget(addButton);
  line2->addWidget(expert);
  qv->addLayout(line2);
  ql->addLayout(qv, 1);
  connect(quickAdd_, &QLineEdit::returnPressed, this, &QuickAddBar::quickAdd);
  connect(addButton, &QPushButton::clicked, this, &QuickAddBar::quickAdd);
  connect(expert, &QPushButton::clicked, this, &QuickAddBar::openExpertNew);
}

QString QuickAddBar::effectiveCategory() const {
  // A category picked with the chip comes first, then the sidebar's selection. With no selection,
  // or a virtual one that cannot hold tasks of its own, the default category is used.
  if (quickCategoryId_) return *quickCategoryId_;
  const auto& sel = state_.selectedCategory();
  if (!sel || isVirtualSelection(*sel)) return QString::fromLatin1(kDefaultCategoryId);
  return *sel;
}

bool QuickAddBar::eventFilter(QObject* watched, QEvent* event) {
  // A tap on the program row chooses a program, like its button.
  if (watched == quickProgram_ && event->type() == QEvent::MouseButtonRelease) {
    // Choosing a program can open a dialog that blocks until it is closed. Queuing the call lets
    // the handling of this mouse event finish first.
    QMetaObject::invokeMethod(this, [this] { pickQuickProgram(); }, Qt::QueuedConnection);
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void QuickAddBar::resetChoices() {
  // The typed text and the shutdown action stay.
  const QString action = quick_.shutdownAction;
  // A fresh struct drops all choices at once, so a field added to QuickAddChoices is reset here
  // too unless it is carried over like the shutdown action. The chips are not rebuilt and changed
  // is not emitted; that is left to the caller.
  quick_ = QuickAddChoices{};
  quick_.shutdownAction = action;
  quickCategoryId_.reset();
  quickCalendar_ = QStringLiteral("solar");
  quickProgram_->clear();
}

std::optional<QString> QuickAddBar::shownGroup() const {
  if (!quick_.groupId) return std::nullopt;
  const db::TaskGroup* g = data_.group(*quick_.groupId);
  // A group belongs to one category. If the id is unknown to the page data, or the group lies in a
  // category other than the one the task would go to, it counts as no group. The id itself stays
  // in quick_ and takes effect again once the category matches.
  if (!g || g->categoryId != effectiveCategory()) return std::nullopt;
  return g->id;
}

void QuickAddBar::quickAdd() {
  const QString cat = effectiveCategory();
  const bool exec = cat == editing::kCategoryExec;
  // What the chips show is written: a chosen group deleted elsewhere shows "未分组".
  QuickAddChoices choices = quick_;
  choices.groupId = shownGroup();
  // In the program category the text is passed as empty, because there the task is made from the
  // chosen program.
  const std::optional<NewTask> task = quickAddTask(choices, cat, exec ? QString() : quickAdd_->text());
  // Nothing can be made from the input. Only the program category explains this with a message;
  // elsewhere the key press is simply without effect.
  if (!task) {
    if (exec) widgets::showCenterToast(host_, QStringLiteral("请先选择要定时执行的程序"));
    return;
  }
  auto d = dao();
  // Leaving here, before anything is emptied, keeps the input when there is no store to write to.
  if (!d) return;
  // The field (or the program choice) empties at once, so the next task can be typed
  // while this one is written; a failed write puts it back.
  const QString typed = quickAdd_->text();
  // Copies for the failure handler, taken before the fields are reset below. Only the text or the
  // program is emptied in this method; date, priority, icon and the other choices are left alone.
  const std::optional<QString> programPath = quick_.programPath;
  const std::optional<QString> programName = quick_.programName;
  if (exec) {
    quick_.programPath.reset();
    quick_.programName.reset();
    quickProgram_->clear();
  } else {
    quickAdd_->clear();
  }
  const std::optional<QuickReminder> reminder = quickAddReminder(quick_.date);
  QPointer<QuickAddBar> self(this);
  // The handlers are tied to the store object and not to the bar, so that a failure is still
  // logged after the bar has gone.
  QObject* ctx = d.get();
  // The task and its reminder are one write (a task is never left without the reminder
  // it was typed with), run to its end also when the bar goes away meanwhile (the page
  // left before the answer) and awaited by the quit; only the selection needs the bar.
  // The write checks the category and group chosen: gone meanwhile, nothing is written.
  std::optional<AlarmStore::NewReminder> first;
  // Without a usable date choice this stays empty and the task is written alone.
  if (reminder) first = AlarmStore::NewReminder{reminder->time, reminder->advance};
  QFuture<db::Task> written = d->addTaskWithReminder(*task, first);
  PendingSaves::track(QFuture<void>(written));
  written
      | vorlenta::futures::then(ctx,
            [self](const db::Task& added) {
              if (!self) return;
              // The new task is selected before taskAdded is emitted, so listeners already find it
              // as the selection.
              self->state_.setSelectedTask(added.id);
              emit self->taskAdded(added.id);
            })
      | vorlenta::futures::onFailed(ctx, [self, exec, typed, programPath, programName](const std::exception& e) {
        // Logged before the test of the bar, as the log does not need it.
        dlog(QStringLiteral("[alarm] quick add failed: ") + QString::fromUtf8(e.what()));
        if (!self) return;
        // Put back what was typed (or chosen) unless something new took its place.
        if (exec && !self->quick_.programPath) {
          self->quick_.programPath = programPath;
          self->quick_.programName = programName;
          // The display name is shown if there was one, else the path, the same rule as in
          // pickQuickProgram.
          self->quickProgram_->setText(programName.value_or(programPath.value_or(QString())));
        } else if (!exec && self->quickAdd_->text().isEmpty()) {
          self->quickAdd_->setText(typed);
        }
        widgets::showCenterToast(self->host_, addTaskFailedText());
      });
}

void QuickAddBar::openExpertNew() {
  // Without an editor supplied by the services the button does nothing.
  if (!services_.openEditor) return;
  EditorPrefill p;
  // Category and group come from the same helpers that quickAdd uses, so the editor starts with
  // the placement a quick add would have given.
  p.categoryId = effectiveCategory();
  p.icon = quick_.icon;
  // An unset priority is passed on as code 0, the same code rebuildChips uses for an unset
  // priority.
  p.priority = quick_.priority.value_or(0);
  p.groupId = shownGroup();
  p.execPath = quick_.programPath;
  p.execDisplayName = quick_.programName;
  services_.openEditor(std::nullopt, p);
}

// Chips are not updated in place: each call drops them all and builds new ones from the selection,
// the choices and the page data. It therefore has to run after a change to any of these.
void QuickAddBar::rebuildChips() {
  const auto& sel = state_.selectedCategory();
  const QString cat = effectiveCategory();
  const bool execSel = sel && *sel == editing::kCategoryExec;
  quickAdd_->setVisible(!execSel);
  quickProgram_->setVisible(execSel);
  quickAdd_->setPlaceholderText(sel && *sel == QLatin1String("sys_birthday")
                                    ? QStringLiteral("+ 输入姓名按回车键，快速创建生日 ⏎")
                                    : QStringLiteral("+ 输入内容按回车键，快速创建新任务 ⏎"));

  // Takes items from the front until one is left, which is the stretch added in the constructor.
  while (chipLayout_->count() > 1) {
    QLayoutItem* item = chipLayout_->takeAt(0);
    if (QWidget* w = item->widget()) {
      // Deletion waits for the event loop, since a chip may still be busy with its own event;
      // hiding it at once keeps it from showing beside its successors until then.
      w->hide();
      w->deleteLater();
    }
    // takeAt hands the layout item over to the caller, and deleting it does not delete the widget.
    delete item;
  }
  // The clock of the services goes before the system date, so the label of the date chip follows
  // the same notion of today.
  const QDate today = services_.clock ? services_.clock->nowLocal().date() : QDate::currentDate();
  int at = 0;
  // Creates one chip and inserts it at the running position, so the order of the calls below is
  // the order on screen and the stretch stays last. The lambda holds a reference to the local
  // counter and must not be kept beyond this method.
  auto chip = [this, &at](const QString& name, QuickChip::Look look, std::function<void(QWidget*)> tap,
                          std::function<void()> clear) {
    auto* c = new QuickChip(std::move(look), chipLayout_->parentWidget());
    c->setObjectName(name);
    c->onClear = std::move(clear);
    // The chip passes itself to the picker, which anchors its popup to it.
    connect(c, &QPushButton::clicked, this, [c, tap] { tap(c); });
    chipLayout_->insertWidget(at++, c);
  };
  auto later = [this] {
    // The chip that was tapped goes with the rebuild.
    QMetaObject::invokeMethod(this, [this] { emit changed(); }, Qt::QueuedConnection);
  };

  // The clear function is passed only while a date is set; a null one gives a chip without a close
  // mark. The icon, category and group chips follow the same scheme.
  chip(QStringLiteral("dateChip"),
       {pageIcon("date"), {}, {}, quick_.date ? quickDateLabel(*quick_.date, today) : QStringLiteral("日期"),
        quick_.date.has_value()},
       [this](QWidget* c) { pickQuickDate(c); },
       quick_.date ? std::function<void()>([this, later] {
         quick_.date.reset();
         later();
       })
                   : nullptr);

  // An unset priority is read as code 0 only to have a value here; the chip then shows its neutral
  // icon and text instead. A chosen code 0 does count as set and is highlighted.
  const Priority pr = Priority::fromCode(quick_.priority.value_or(0));
  chip(QStringLiteral("priorityChip"),
       {{}, quick_.priority ? pr.icon() : QStringLiteral("⚪"), {}, quick_.priority ? pr.label() : QStringLiteral("优先级"),
        quick_.priority.has_value()},
       [this](QWidget* c) { pickQuickPriority(c); }, nullptr);

  chip(QStringLiteral("iconChip"), {{}, quick_.icon.value_or(QStringLiteral("😀")), {}, QString(), quick_.icon.has_value()},
       [this](QWidget* c) { pickQuickIcon(c); },
       quick_.icon ? std::function<void()>([this, later] {
         quick_.icon.reset();
         later();
       })
                   : nullptr);

  // The category chip appears only when the sidebar does not name a real category. With one
  // selected there, new tasks go to it and there is nothing to choose.
  if (!sel || isVirtualSelection(*sel)) {
    const db::Category* c = data_.category(cat);
    chip(QStringLiteral("categoryChip"),
         {{}, c && c->icon ? *c->icon : QStringLiteral("📁"), cat, c ? shortChipName(c->name) : QStringLiteral("默认分类"),
          quickCategoryId_.has_value()},
         [this](QWidget* w) { pickQuickCategory(w); },
         quickCategoryId_ ? std::function<void()>([this, later] {
           quickCategoryId_.reset();
           // The group goes with the category it was chosen in; the pickers for the category do
           // the same.
           quick_.groupId.reset();
           later();
         })
                          : nullptr);
  }

  QString groupLabel = QStringLiteral("未分组");
  // A value from shownGroup means that the group was just found in the page data, so the pointer
  // can be followed here without another test.
  if (const std::optional<QString> shown = shownGroup()) groupLabel = shortChipName(data_.group(*shown)->name);
  chip(QStringLiteral("groupChip"), {pageIcon("group"), {}, {}, groupLabel, quick_.groupId.has_value()},
       [this](QWidget* w) { pickQuickGroup(w); },
       quick_.groupId ? std::function<void()>([this, later] {
         quick_.groupId.reset();
         later();
       })
                      : nullptr);

  if (sel && *sel == editing::kCategoryShutdown) {
    // Any value other than "restart" is shown as shutting down, the same reading as in the menu of
    // pickQuickShutdownAction.
    const bool restart = quick_.shutdownAction == QLatin1String("restart");
    chip(QStringLiteral("shutdownChip"),
         {pageIcon("shutdown"), {}, {}, restart ? QStringLiteral("重启") : QStringLiteral("关机"), restart},
         [this](QWidget* w) { pickQuickShutdownAction(w); }, nullptr);
  }
}

void QuickAddBar::pickQuickDate(QWidget* chip) {
  widgets::AnchoredPopupOptions opts;
  opts.transparent = true;
  opts.popupHeight = 600;
  opts.popupWidth = 600;
  editing::QuickDateParams params;
  if (quick_.date) params.initialDate = quick_.date->date;
  // The last calendar used is kept apart from the date, so it is offered again even after the date
  // has been cleared; resetChoices sets it back to "solar".
  params.calendar = quickCalendar_;
  const auto& sel = state_.selectedCategory();
  // Birthdays recur each year, so in that category the picker is limited to yearly dates.
  params.yearlyOnly = sel && *sel == QLatin1String("sys_birthday");
  params.initialConfig = quick_.date;
  QPointer<QuickAddBar> self(this);
  widgets::showAnchoredPopup(
      chip,
      [params](QWidget* parent, const widgets::PopupClose& close) -> QWidget* {
        auto* picker = new editing::QuickDatePicker(
            params,
            [close](const editing::QuickDateConfig& c) { close(QVariant::fromValue(std::make_shared<editing::QuickDateConfig>(c))); },
            [close] { close(QVariant()); }, parent);
        picker->setObjectName(QStringLiteral("quickDatePicker"));
        return picker;
      },
      host_, popups_, opts)
      | vorlenta::futures::then(this, [self](const QVariant& v) {
        if (!self || !v.isValid()) return;
        // The date travels in the QVariant as a shared pointer. The type asked for must be exactly
        // the one wrapped by the picker's callback, since value() answers null for another type. A
        // cancelled picker closes with an invalid QVariant and leaves the earlier date as it was.
        const auto c = v.value<std::shared_ptr<editing::QuickDateConfig>>();
        if (!c) return;
        self->quick_.date = *c;
        self->quickCalendar_ = c->calendar;
        emit self->changed();
      });
}

void QuickAddBar::pickQuickIcon(QWidget* chip) {
  QFuture<std::optional<widgets::EmojiPick>> answer = pickPageEmoji(services_, host_, &popups_, chip);
  QPointer<QuickAddBar> self(this);
  answer | vorlenta::futures::then(this, [self](const std::optional<widgets::EmojiPick>& pick) {
    if (!self || !pick) return;
    // Three outcomes: the clear entry removes the icon, a non-empty emoji replaces it, and
    // anything else leaves without emitting changed.
    if (pick->cleared) {
      self->quick_.icon.reset();
    } else if (pick->emoji && !pick->emoji->isEmpty()) {
      self->quick_.icon = *pick->emoji;
    } else {
      return;
    }
    emit self->changed();
  });
}

void QuickAddBar::pickQuickShutdownAction(QWidget* chip) {
  widgets::AnchoredPopupOptions opts;
  opts.popupWidth = 140;
  // The height follows from the content, 38 for each row and 8 in all for the edges: 2 * 38 + 8 =
  // 84. The other menus here reckon the same way, so a row added to one needs its height as well.
  opts.popupHeight = 2 * 38 + 8;
  const QString current = quick_.shutdownAction;
  widgets::showAnchoredPopup(
      chip,
      [current](QWidget* parent, const widgets::PopupClose& close) -> QWidget* {
        QList<QWidget*> rows;
        rows << choiceRow(QStringLiteral("关机"), current != QLatin1String("restart"), close, QStringLiteral("shutdown"));
        rows << choiceRow(QStringLiteral("重启"), current == QLatin1String("restart"), close, QStringLiteral("restart"));
        return widgets::menuBody(parent, rows);
      },
      host_, popups_, opts)
      | vorlenta::futures::then(this, [this](const QVariant& v) {
        // Choosing the action already set does not emit changed, so the chips are not rebuilt for
        // nothing.
        if (!v.isValid() || v.toString() == quick_.shutdownAction) return;
        quick_.shutdownAction = v.toString();
        emit changed();
      });
}

void QuickAddBar::pickQuickProgram() {
  QPointer<QuickAddBar> self(this);
  std::optional<QString> file;
  if (services_.pickProgramFile) {
    file = services_.pickProgramFile(host_);
  } else {
    // Programs here carry no extension; any file can be chosen.
    const QString f = QFileDialog::getOpenFileName(host_, QString(), QString(), QStringLiteral("可执行程序 (*)"), nullptr,
                                                   QFileDialog::DontUseNativeDialog);
    if (!f.isEmpty()) file = f;
  }
  // The file dialog runs its own event loop, during which the bar can be deleted. The guarded
  // pointer is therefore tested before a member is touched again. A dialog closed without a file
  // leaves the earlier program in place.
  if (!self || !file || file->isEmpty()) return;
  auto apply = [self, path = *file](const std::optional<QString>& name) {
    if (!self) return;
    self->quick_.programPath = path;
    // An empty name is treated like none, so the field falls back to the path and quick_ never
    // holds an empty display name from here.
    self->quick_.programName = name && !name->isEmpty() ? name : std::nullopt;
    self->quickProgram_->setText(self->quick_.programName.value_or(path));
  };
  // When a name has to be looked up, path and name are stored together once the answer is there;
  // until then the earlier choice remains in quick_. Without a lookup the path is stored at once.
  if (services_.resolveExecDisplayName) {
    services_.resolveExecDisplayName(*file) | vorlenta::futures::then(this, apply);
  } else {
    apply(std::nullopt);
  }
}

void QuickAddBar::pickQuickPriority(QWidget* chip) {
  widgets::AnchoredPopupOptions opts;
  opts.popupWidth = 180;
  opts.popupHeight = 5 * 38 + 8;
  widgets::showAnchoredPopup(
      chip,
      [](QWidget* parent, const widgets::PopupClose& close) -> QWidget* {
        QList<QWidget*> rows;
        for (Priority p : Priority::values())
          rows << choiceRow(p.icon() + QStringLiteral(" 优先级：") + p.label(), false, close, p.code());
        return widgets::menuBody(parent, rows);
      },
      host_, popups_, opts)
      | vorlenta::futures::then(this, [this](const QVariant& v) {
        if (!v.isValid()) return;
        // The row's value is the priority's code, which fromCode in rebuildChips turns back into a
        // Priority.
        quick_.priority = v.toInt();
        emit changed();
      });
}

void QuickAddBar::pickQuickCategory(QWidget* chip) {
  const SidebarSections s = sidebarSections(data_.categories());
  // Only the default and the user sections are offered, in this order; the other sidebar entries
  // are no choice for a new task here.
  std::vector<db::Category> cats = s.defaults;
  cats.insert(cats.end(), s.users.begin(), s.users.end());
  if (cats.empty()) return;
  widgets::AnchoredPopupOptions opts;
  opts.popupWidth = 200;
  // With six categories this gives 6 * 38 + 8 = 236.
  opts.popupHeight = int(cats.size()) * 38 + 8;
  const std::optional<QString> current = quickCategoryId_;
  widgets::showAnchoredPopup(
      chip,
      [cats, current](QWidget* parent, const widgets::PopupClose& close) -> QWidget* {
        QList<QWidget*> rows;
        for (const db::Category& c : cats) {
          // The mark compares with the category picked by chip, so no row is marked while the
          // default is merely being used.
          widgets::MenuRow* row = choiceRow(c.name, current == c.id, close, c.id);
          widgets::CategoryGlyph::Options glyph;
          glyph.icon = c.icon;
          glyph.categoryId = c.id;
          glyph.size = 13;
          row->setGlyph(glyph);
          rows << row;
        }
        return widgets::menuBody(parent, rows);
      },
      host_, popups_, opts)
      | vorlenta::futures::then(this, [this](const QVariant& v) {
        if (!v.isValid()) return;
        quickCategoryId_ = v.toString();
        // A group chosen before belongs to the earlier category and would no longer fit, so it is
        // dropped with each choice of a category.
        quick_.groupId.reset();
        emit changed();
      });
}

void QuickAddBar::pickQuickGroup(QWidget* chip) {
  // Fixed when the list opens and also used for a new group below, so the group lands in the
  // category whose groups were on show even if the selection changes meanwhile.
  const QString cat = effectiveCategory();
  std::vector<db::TaskGroup> groups;
  for (const db::TaskGroup& g : data_.groups()) {
    // The entry with the reserved name is left out, as the list has its own row for tasks without
    // a group.
    if (g.categoryId == cat && g.name != QLatin1String(kUngroupedAnchorName)) groups.push_back(g);
  }
  // Groups with equal sort values keep the order they have in the page data.
  std::stable_sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) { return a.sort < b.sort; });
  widgets::AnchoredPopupOptions opts;
  opts.popupWidth = 180;
  // Two rows are added for "no group" and "new group", and 9 for the divider between them: three
  // groups give 5 * 38 + 9 + 8 = 207.
  opts.popupHeight = int(groups.size() + 2) * 38 + 9 + 8;
  const std::optional<QString> current = quick_.groupId;
  widgets::showAnchoredPopup(
      chip,
      [groups, current](QWidget* parent, const widgets::PopupClose& close) -> QWidget* {
        QList<QWidget*> rows;
        // The two fixed rows answer with marker strings in place of an id. The handler tests for
        // these first and takes everything else as a group id.
        rows << choiceRow(QStringLiteral("未分组"), !current, close, QStringLiteral("__none__"));
        for (const db::TaskGroup& g : groups) rows << choiceRow(g.name, current == g.id, close, g.id);
        rows << new widgets::MenuDivider;
        widgets::MenuRow* create = choiceRow(QStringLiteral("新建分组…"), false, close, QStringLiteral("__new__"));
        create->setObjectName(QStringLiteral("newGroupRow"));
        create->setPrimaryText(true);
        rows << create;
        return widgets::menuBody(parent, rows);
      },
      host_, popups_, opts)
      | vorlenta::futures::then(this, [this, cat](const QVariant& v) {
        if (!v.isValid()) return;
        const QString key = v.toString();
        if (key == QLatin1String("__none__")) {
          quick_.groupId.reset();
        } else if (key == QLatin1String("__new__")) {
          QPointer<QuickAddBar> self(this);
          widgets::showNameInputDialog(host_, QStringLiteral("分组名称"), QString(), QStringLiteral("新建分组"))
              | vorlenta::futures::then(this, [self, cat](std::optional<QString> name) {
                // A dialog that was cancelled, or a name of nothing but spaces, creates no group
                // and keeps the present choice.
                if (!self || !name || name->trimmed().isEmpty()) return;
                auto d = self->dao();
                if (!d) return;
                d->addGroup(cat, name->trimmed())
                    | vorlenta::futures::then(self,
                          [self](db::TaskGroup g) {
                            if (!self) return;
                            self->quick_.groupId = g.id;
                            emit self->changed();
                          })
                    | vorlenta::futures::onFailed(self, [self](const std::exception& e) {
                        // The category went meanwhile: no group, and the user its error.
                        if (self) widgets::showCenterToast(self->host_, QString::fromUtf8(e.what()));
                      });
              });
          // Nothing has been chosen yet at this point: the group exists only after the dialog and
          // the write have answered, and the handler above then emits changed itself.
          return;
        } else {
          quick_.groupId = key;
        }
        emit changed();
      });
}

}  // namespace app::alarm
