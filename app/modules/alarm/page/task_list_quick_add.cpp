// Quick add of the task list: the text field, the priority, category and group chips
// and the submission.
#include "app/modules/alarm/page/task_list_pane.h"

#include "app/modules/alarm/data/alarm_store.h"
#include "app/modules/alarm/models/repeat_type.h"
#include "app/modules/alarm/page/page_menus.h"
#include "app/modules/alarm/page_logic/sidebar_logic.h"
#include "app/modules/alarm/page_logic/task_row_text.h"
#include "app/modules/alarm/providers/alarm_page_state.h"
#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/dialogs/name_dialogs.h"
#include "app/widgets/popup/menu_panels.h"
#include "app/widgets/popup/show_anchored_popup.h"
#include "app/widgets/theme/app_text_style.h"
#include "app/widgets/toast/center_toast.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>

namespace app::alarm {
namespace {

using widgets::AppTextStyle;

// A quick-add chip: an icon text and a label; highlighted with an accent border and a
// close mark while a choice is set.
class QuickChip : public QPushButton {
 public:
  QuickChip(const QString& icon, const QString& text, bool highlighted, QWidget* parent)
      : QPushButton(text, parent), icon_(icon), highlighted_(highlighted) {
    setCursor(Qt::PointingHandCursor);
    // Without a focus policy, pressing a chip does not take keyboard focus away from the text
    // field.
    setFocusPolicy(Qt::NoFocus);
  }
  std::function<void()> onClear;
  QSize sizeHint() const override {
    const auto& theme = widgets::themeOf(this);
    const QFontMetrics fm(AppTextStyle::caption(theme).font(theme));
    // The width is 8 px of padding on each side, a 4 px gap after the icon, and 13 px more when
    // highlighted: the 11 px close mark and the 2 px gap paintEvent leaves before it. An icon of
    // 12 and a label of 40 give 72, or 85 highlighted.
    return {fm.horizontalAdvance(icon_) + 4 + fm.horizontalAdvance(text()) + 16 + (highlighted_ ? 13 : 0), 26};
  }
  // The square of the close mark, used for both painting and hit testing so the two stay aligned.
  // In a chip of 85 by 26 it starts at x 66, y 7.
  QRect clearRect() const { return QRect(width() - 8 - 11, (height() - 11) / 2, 11, 11); }

 protected:
  void mousePressEvent(QMouseEvent* e) override {
    // The hit area is 3 px larger than the mark on each side, 17 by 17 in all. A press there
    // returns before the base class sees it, so no click follows and the chip's popup does not
    // open.
    if (highlighted_ && onClear && clearRect().adjusted(-3, -3, 3, 3).contains(e->position().toPoint())) {
      // The handler runs from a local copy, so the callable stays alive even if the chip holding
      // the member goes away during the call.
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
    const QColor accent(0x3B, 0x6E, 0xE8);
    QColor fill = highlighted_ ? QColor(0x3B, 0x6E, 0xE8, dark ? 0x30 : 0x14)
                               : (dark ? QColor(255, 255, 255, 0x0F) : QColor(0, 0, 0, 0x08));
    p.setPen(highlighted_ ? QPen(accent, 1) : Qt::NoPen);
    p.setBrush(fill);
    // The half pixel inset keeps the 1 px border inside the widget, where its outer half would
    // otherwise be cut off.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    const auto style = AppTextStyle::caption(theme);
    p.setFont(style.font(theme));
    p.setPen(style.color);
    QRect r = rect().adjusted(8, 0, -8, 0);
    const int iw = p.fontMetrics().horizontalAdvance(icon_);
    p.drawText(QRect(r.left(), 0, iw, height()), Qt::AlignVCenter | Qt::AlignLeft, icon_);
    r.setLeft(r.left() + iw + 4);
    if (highlighted_) {
      const QRect c = clearRect();
      p.setPen(QPen(style.color, 1.2));
      p.drawLine(c.topLeft() + QPoint(2, 2), c.bottomRight() - QPoint(2, 2));
      p.drawLine(QPoint(c.left() + 2, c.bottom() - 2), QPoint(c.right() - 2, c.top() + 2));
      r.setRight(c.left() - 2);
    }
    p.setPen(style.color);
    p.drawText(r, Qt::AlignVCenter | Qt::AlignLeft, text());
  }

 private:
  QString icon_;
  bool highlighted_;
};

}  // namespace

// Writes the field's text as a task with the choices of the chips. Each early return comes before
// the field is cleared, so the typed text survives it; the chip choices are kept for the next
// task.
void TaskListPane::quickAdd() {
  const QString text = quickAdd_->text().trimmed();
  if (text.isEmpty()) return;
  const QString cat = effectiveCategory();
  if (cat == QLatin1String("sys_exec")) {
    widgets::showCenterToast(this, QStringLiteral("请先选择要定时执行的程序"));
    return;
  }
  auto d = dao();
  if (!d) return;
  NewTask t;
  t.categoryId = cat;
  t.title = text;
  t.groupId = quickGroupId_;
  // An unset priority is stored as 0, the same value as an explicit choice of code 0.
  t.priority = quickPriority_.value_or(0);
  if (cat == QLatin1String("sys_shutdown")) t.taskType = task_type::systemAction;
  quickAdd_->clear();
  QPointer<TaskListPane> self(this);
  // Selecting and scrolling wait for the stored task because its id comes from there. The guarded
  // pointer covers a pane destroyed in the meantime.
  d->addTask(t).then(this, [self](db::Task task) {
    if (!self) return;
    self->state_.setSelectedTask(task.id);
    self->scrollToTask(task.id);
  });
}

// Empties the chip row and fills it again from the quick-add state, so a change to that state
// shows only after a rebuild.
void TaskListPane::rebuildQuickChips() {
  while (QLayoutItem* item = chipLayout_->takeAt(0)) {
    // deleteLater puts off the destruction until control is back in the event loop, so a chip
    // whose own handler is still running stays valid. The layout item belongs to the caller after
    // takeAt and is deleted at once.
    if (QWidget* w = item->widget()) w->deleteLater();
    delete item;
  }
  auto chip = [this](const QString& name, const QString& icon, const QString& label, bool on,
                     std::function<void(QWidget*)> tap, std::function<void()> clear) {
    auto* c = new QuickChip(icon, label, on, quickRow_);
    c->setObjectName(name);
    c->onClear = std::move(clear);
    // The tap handler receives the chip itself, which the pickers use as the anchor of their
    // popup.
    connect(c, &QPushButton::clicked, this, [c, tap] { tap(c); });
    chipLayout_->addWidget(c);
  };
  const Priority pr = Priority::fromCode(quickPriority_.value_or(0));
  // The optional tells "not chosen" from a chosen code 0: the first shows the generic label
  // without highlight, the second its own label with highlight.
  chip(QStringLiteral("priorityChip"), pr.icon(), quickPriority_ ? pr.label() : QStringLiteral("优先级"),
       quickPriority_.has_value(), [this](QWidget* c) { pickQuickPriority(c); },
       [this] {
         quickPriority_.reset();
         rebuild();
       });
  const auto& sel = state_.selectedCategory();
  const QString cat = effectiveCategory();
  // The category chip appears only when the sidebar gives no concrete category, that is with no
  // selection or a virtual one.
  if (!sel || isVirtualSelection(*sel)) {
    const db::Category* c = data_.category(cat);
    chip(QStringLiteral("categoryChip"), c && c->icon ? *c->icon : QStringLiteral("📁"),
         c ? shortChipName(c->name) : QStringLiteral("默认分类"), quickCategoryId_.has_value(),
         [this](QWidget* w) { pickQuickCategory(w); },
         [this] {
           // The group goes with the category, since a group belongs to exactly one category.
           quickCategoryId_.reset();
           quickGroupId_.reset();
           rebuild();
         });
  }
  QString groupLabel = QStringLiteral("未分组");
  if (quickGroupId_) {
    if (const db::TaskGroup* g = data_.group(*quickGroupId_); g && g->categoryId == cat) groupLabel = shortChipName(g->name);
  }
  chip(QStringLiteral("groupChip"), QStringLiteral("▤"), groupLabel, quickGroupId_.has_value(),
       [this](QWidget* w) { pickQuickGroup(w); },
       [this] {
         quickGroupId_.reset();
         rebuild();
       });
}

void TaskListPane::pickQuickPriority(QWidget* chip) {
  widgets::AnchoredPopupOptions opts;
  opts.popupWidth = 180;
  // Five rows of 38 px and 8 px extra, 198 in all; the number must follow the count of priorities.
  opts.popupHeight = 5 * 38 + 8;
  widgets::showAnchoredPopup(
      chip,
      [](QWidget* parent, const widgets::PopupClose& close) -> QWidget* {
        QList<QWidget*> rows;
        for (Priority p : Priority::values()) {
          auto* row = new MenuRow(p.icon() + QStringLiteral(" 优先级：") + p.label());
          QObject::connect(row, &QPushButton::clicked, row, [close, code = p.code()] { close(code); });
          rows << row;
        }
        return widgets::menuBody(parent, rows);
      },
      this, popups_, opts)
      .then(this, [this](const QVariant& v) {
        // An invalid value means no row was chosen and leaves the state alone. Code 0 still
        // arrives as a valid value.
        if (!v.isValid()) return;
        quickPriority_ = v.toInt();
        rebuild();
      });
}

void TaskListPane::pickQuickCategory(QWidget* chip) {
  const SidebarSections s = sidebarSections(data_.categories());
  // The default categories come first, then the user's own.
  std::vector<db::Category> cats = s.defaults;
  cats.insert(cats.end(), s.users.begin(), s.users.end());
  if (cats.empty()) return;
  widgets::AnchoredPopupOptions opts;
  opts.popupWidth = 200;
  opts.popupHeight = int(cats.size()) * 38 + 8;
  // The check mark follows the explicit choice only, so no row is marked while the category comes
  // from elsewhere.
  const std::optional<QString> current = quickCategoryId_;
  widgets::showAnchoredPopup(
      chip,
      [cats, current](QWidget* parent, const widgets::PopupClose& close) -> QWidget* {
        QList<QWidget*> rows;
        for (const db::Category& c : cats) {
          auto* row = new MenuRow(c.icon.value_or(QStringLiteral("📁")) + QStringLiteral("  ") + c.name,
                                  current == c.id ? QStringLiteral("✓") : QString());
          QObject::connect(row, &QPushButton::clicked, row, [close, id = c.id] { close(id); });
          rows << row;
        }
        return widgets::menuBody(parent, rows);
      },
      this, popups_, opts)
      .then(this, [this](const QVariant& v) {
        if (!v.isValid()) return;
        quickCategoryId_ = v.toString();
        quickGroupId_.reset();
        rebuild();
      });
}

void TaskListPane::pickQuickGroup(QWidget* chip) {
  const QString cat = effectiveCategory();
  std::vector<db::TaskGroup> groups;
  for (const db::TaskGroup& g : data_.groups()) {
    // The anchor group is left out because the fixed "未分组" row stands for it.
    if (g.categoryId == cat && g.name != QLatin1String(kUngroupedAnchorName)) groups.push_back(g);
  }
  std::stable_sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) { return a.sort < b.sort; });
  widgets::AnchoredPopupOptions opts;
  opts.popupWidth = 180;
  // The two extra rows are "未分组" and "新建分组…": three groups give 5 * 38 + 8 = 198.
  opts.popupHeight = int(groups.size() + 2) * 38 + 8;
  const std::optional<QString> current = quickGroupId_;
  widgets::showAnchoredPopup(
      chip,
      [groups, current](QWidget* parent, const widgets::PopupClose& close) -> QWidget* {
        QList<QWidget*> rows;
        auto* none = new MenuRow(QStringLiteral("未分组"), current ? QString() : QStringLiteral("✓"));
        // A reserved key makes choosing "未分组" a valid result, distinct from the invalid value that
        // changes nothing.
        QObject::connect(none, &QPushButton::clicked, none, [close] { close(QStringLiteral("__none__")); });
        rows << none;
        for (const db::TaskGroup& g : groups) {
          auto* row = new MenuRow(g.name, current == g.id ? QStringLiteral("✓") : QString());
          QObject::connect(row, &QPushButton::clicked, row, [close, id = g.id] { close(id); });
          rows << row;
        }
        auto* add = new MenuRow(QStringLiteral("新建分组…"));
        QObject::connect(add, &QPushButton::clicked, add, [close] { close(QStringLiteral("__new__")); });
        rows << add;
        return widgets::menuBody(parent, rows);
      },
      this, popups_, opts)
      .then(this, [this, cat](const QVariant& v) {
        if (!v.isValid()) return;
        const QString key = v.toString();
        if (key == QLatin1String("__none__")) {
          quickGroupId_.reset();
        } else if (key == QLatin1String("__new__")) {
          QPointer<TaskListPane> self(this);
          widgets::showNameInputDialog(this, QStringLiteral("分组名称"), QString(), QStringLiteral("新建分组"))
              .then(this, [self, cat](std::optional<QString> name) {
                if (!self || !name || name->trimmed().isEmpty()) return;
                auto d = self->dao();
                if (!d) return;
                d->addGroup(cat, name->trimmed()).then(self, [self](db::TaskGroup g) {
                  if (!self) return;
                  self->quickGroupId_ = g.id;
                  self->rebuild();
                });
              });
          // Nothing has changed yet, so the rebuild below is skipped; the innermost continuation
          // does it once the new group has an id.
          return;
        } else {
          quickGroupId_ = key;
        }
        rebuild();
      });
}

}  // namespace app::alarm
