/*
 * Builds the reminder page's category column and turns clicks, drops and menu choices on its tiles
 * into state changes or DAO calls. Two signals drive it: a change of the category rows leads to
 * rebuild(), while a change of the page state refreshes counts and selection on the tiles already
 * there. Edits are not drawn directly; they go to the DAO, and the tiles follow when AlarmPageData
 * announces the new rows. Dialogs and pop-ups answer later through futures, so their continuations
 * check a QPointer to the sidebar and look rows up again by id.
 */
#include "app/modules/alarm/page/category_sidebar.h"

#include "app/modules/alarm/data/alarm_store.h"
#include "app/modules/alarm/page/page_menus.h"
#include "app/modules/alarm/page_logic/sidebar_logic.h"
#include "app/modules/alarm/providers/alarm_page_state.h"
#include "app/widgets/controls/category_glyph.h"
#include "app/widgets/controls/theme_scope.h"
#include "app/modules/alarm/page/page_dialogs.h"
#include "app/widgets/dialogs/name_dialogs.h"
#include "app/widgets/popup/menu_panels.h"
#include "app/widgets/popup/show_anchored_popup.h"
#include "app/widgets/theme/app_text_style.h"

#include <QApplication>
#include <QDrag>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <utility>
#include "common/futures.h"

namespace app::alarm {
namespace {

using widgets::AppTextStyle;

// The caption itself is part of the object name, so changing the text also changes the name by
// which the header can be found. Without an action the header has no plus button.
QWidget* sectionHeader(const QString& text, QWidget* parent, std::function<void()> action = {}) {
  auto* w = new QWidget(parent);
  w->setObjectName(QStringLiteral("section_") + text);
  auto* l = new QHBoxLayout(w);
  l->setContentsMargins(14, 8, 10, 4);
  const auto& theme = widgets::themeOf(parent);
  const QColor grey = theme.palette.textTertiary;
  auto* label = new QLabel(text, w);
  label->setFont(AppTextStyle::label(theme).font(theme));
  QPalette pal = label->palette();
  pal.setColor(QPalette::WindowText, grey);
  label->setPalette(pal);
  l->addWidget(label);
  l->addStretch(1);
  if (action) {
    auto* plus = new QToolButton(w);
    plus->setObjectName(QStringLiteral("addCategory"));
    plus->setText(QStringLiteral("+"));
    plus->setAutoRaise(true);
    plus->setFixedSize(20, 20);
    plus->setPalette(pal);
    // The header is the connection's context, so the action is disconnected when a rebuild gets
    // rid of the header.
    QObject::connect(plus, &QToolButton::clicked, w, action);
    l->addWidget(plus);
  }
  return w;
}

}  // namespace

// --- sidebar --------------------------------------------------------------------------

CategorySidebar::CategorySidebar(const AlarmPageServices& services, AlarmPageData& data,
                                 widgets::AnchoredPopupStore& popups, QWidget* parent)
    : QWidget(parent), services_(services), data_(data), popups_(popups) {
  setObjectName(QStringLiteral("categorySidebar"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* col = new QWidget;
  list_ = new QVBoxLayout(col);
  list_->setContentsMargins(0, 0, 0, 16);
  list_->setSpacing(0);
  col->setAutoFillBackground(false);
  col->setAttribute(Qt::WA_TranslucentBackground);
  scroll->setWidget(col);
  col->setAutoFillBackground(false);  // setWidget turns it on
  outer->addWidget(scroll);
  // The page paints the background.
  scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
  scroll->viewport()->setAutoFillBackground(false);
  // Row changes can add, remove or reorder tiles and need the full rebuild; state changes touch
  // just numbers and highlight, so they take the cheaper path.
  connect(&data_, &AlarmPageData::changed, this, &CategorySidebar::rebuild);
  connect(services_.state, &AlarmPageState::changed, this, &CategorySidebar::refreshCounts);
  rebuild();
}

CategoryTile* CategorySidebar::tile(const QString& id) const {
  for (CategoryTile* t : tiles_) {
    if (t->id() == id) return t;
  }
  return nullptr;
}

// Recreates the column when what the tiles show has changed, otherwise updates the existing tiles
// in place.
void CategorySidebar::rebuild() {
  const SidebarSections s = sidebarSections(data_.categories());
  QStringList ids;
  for (const auto* part : {&s.defaults, &s.users, &s.functions}) {
    // Each category becomes one string such as "c1|Work|📅", listed in display order, so a rename,
    // a new icon or a reorder all make the lists differ. A missing icon and an empty one give the
    // same string.
    for (const db::Category& c : *part) ids << c.id + QLatin1Char('|') + c.name + QLatin1Char('|') + c.icon.value_or(QString());
  }
  // The check on tiles_ matters for the first run: without any categories the new list is empty
  // like the initial builtIds_, yet the fixed entries still have to be built.
  if (ids == builtIds_ && !tiles_.isEmpty()) return refreshCounts();
  builtIds_ = ids;
  // takeAt hands over the layout item but not its widget, so both are released here; spacings and
  // the stretch have no widget. The widgets go through deleteLater because a rebuild may be
  // reached from a signal of one of these very tiles.
  while (QLayoutItem* item = list_->takeAt(0)) {
    if (QWidget* w = item->widget()) w->deleteLater();
    delete item;
  }
  // The old tiles still exist until the event loop deletes them, so they leave the list now and
  // neither tile() nor refreshCounts() can reach them.
  tiles_.clear();
  QWidget* col = list_->parentWidget();
  auto add = [&](CategoryTile* t) {
    connect(t, &CategoryTile::tapped, this, &CategorySidebar::selectEntry);
    connect(t, &CategoryTile::dropped, this, &CategorySidebar::dropCategory);
    // The id decides the menu: the two archive entries can be emptied, while any other tile is
    // handled as a stored category.
    connect(t, &CategoryTile::menuRequested, this, [this](const QString& id, QWidget* anchor) {
      if (id == QLatin1String(kVirtualCompleted) || id == QLatin1String(kVirtualDeleted)) showClearMenu(id, anchor);
      else showCategoryMenu(id, anchor);
    });
    tiles_ << t;
    list_->addWidget(t);
  };
  list_->addWidget(sectionHeader(QStringLiteral("日程"), col));
  add(new CategoryTile(QString::fromLatin1(kVirtualRecent), QStringLiteral("📅"), QStringLiteral("最近任务"), false, false, col));
  list_->addSpacing(8);
  list_->addWidget(sectionHeader(QStringLiteral("分类"), col, [this] {
    QPointer<CategorySidebar> self(this);
    widgets::NameIconOptions o;
    o.confirmLabel = QStringLiteral("添加");
    widgets::showNameIconDialog(this, iconPicker(), QStringLiteral("新建分类"), o)
        | vorlenta::futures::then(this, [self](std::optional<widgets::NameIconResult> r) {
          // A dialog without a result or with a name of nothing but spaces adds no category;
          // otherwise "  Work " is stored as "Work".
          if (!self || !r || r->name.trimmed().isEmpty()) return;
          if (auto d = self->dao()) d->addCategory(r->name.trimmed(), r->icon);
        });
  }));
  for (const db::Category& c : s.defaults) add(new CategoryTile(c.id, c.icon, c.name, false, false, col));
  for (const db::Category& c : s.users) add(new CategoryTile(c.id, c.icon, c.name, true, true, col));
  list_->addSpacing(8);
  list_->addWidget(sectionHeader(QStringLiteral("功能"), col));
  for (const db::Category& c : s.functions) add(new CategoryTile(c.id, c.icon, c.name, false, false, col));
  list_->addSpacing(8);
  list_->addWidget(sectionHeader(QStringLiteral("归档"), col));
  add(new CategoryTile(QString::fromLatin1(kVirtualCompleted), QStringLiteral("✅"), QStringLiteral("已完成"), true, false, col));
  add(new CategoryTile(QString::fromLatin1(kVirtualDeleted), QStringLiteral("🗑\uFE0F"), QStringLiteral("回收站"), true, false, col));
  list_->addStretch(1);
  // Fresh tiles have had neither count nor selection set, so this must come after the last add().
  refreshCounts();
}

// Gathers the numbers from several places: the state supplies the recent and per-category counts,
// and the two archive counts are made here from the task statuses.
void CategorySidebar::refreshCounts() {
  AlarmPageState& st = *services_.state;
  const QHash<QString, int> counts = st.categoryCounts();
  int completed = 0;
  int deleted = 0;
  // One pass serves both archive tiles: two completed tasks, one recycled and one of another
  // status give completed = 2 and deleted = 1.
  for (const db::Task& t : st.tasks()) {
    if (t.status == task_status::completed) ++completed;
    else if (t.status == task_status::recycled) ++deleted;
  }
  // No selected category is treated as the recent view, so its tile is highlighted rather than
  // none.
  const QString sel = st.selectedCategory().value_or(QString::fromLatin1(kVirtualRecent));
  // The fixed ids are tested first; a category missing from the hash gets 0, the default of
  // QHash::value.
  for (CategoryTile* t : tiles_) {
    if (t->id() == QLatin1String(kVirtualRecent)) t->setCount(st.recentCount());
    else if (t->id() == QLatin1String(kVirtualCompleted)) t->setCount(completed);
    else if (t->id() == QLatin1String(kVirtualDeleted)) t->setCount(deleted);
    else t->setCount(counts.value(t->id()));
    t->setSelected(t->id() == sel);
  }
}

// Switches the view from a clean start: the full editor closes, then the selected task and the
// query are dropped before the category changes, so nothing from the old view carries over.
// AlarmPage empties its search field when it sees the empty query.
void CategorySidebar::selectEntry(const QString& id) {
  // Both callbacks are optional, and calling an empty std::function throws, hence the tests before
  // each call.
  if (services_.editorOpen && services_.editorOpen() && services_.closeEditor) services_.closeEditor();
  AlarmPageState& st = *services_.state;
  st.setSelectedTask(std::nullopt);
  st.setSearchQuery(QString());
  st.setSelectedCategory(id);
}

// Works out the new order from the current rows, not from the tiles. No order in return means the
// drop changes nothing.
void CategorySidebar::dropCategory(const QString& dragged, const QString& target) {
  const auto order = reorderAfterDrop(sidebarSections(data_.categories()), dragged, target);
  if (!order) return;
  if (auto d = dao()) d->reorderCategories(*order);
}

// Deletes first and corrects the selection in the continuation, which reads the selected category
// at that moment, since the user may have picked another one meanwhile.
void CategorySidebar::deleteCategory(const QString& id) {
  auto d = dao();
  if (!d) return;
  QPointer<CategorySidebar> self(this);
  d->deleteCategory(id) | vorlenta::futures::then(this, [self, id] {
    if (!self) return;
    // The deleted category must not stay selected: its view would take new tasks no
    // category view shows.
    AlarmPageState& st = *self->services_.state;
    st.setSelectedCategory(selectionAfterCategoryDelete(st.selectedCategory(), id));
  });
}

// Each row closes the pop-up with its key, and the continuation acts on that key once the pop-up
// has gone.
void CategorySidebar::showCategoryMenu(const QString& id, QWidget* anchor) {
  widgets::AnchoredPopupOptions opts;
  opts.popupHeight = 256;
  opts.popupWidth = 180;
  QPointer<CategorySidebar> self(this);
  widgets::showAnchoredPopup(
      anchor,
      [](QWidget* parent, const widgets::PopupClose& close) -> QWidget* {
        QList<QWidget*> rows;
        // The first string is the visible text, in UTF-8; the second serves as object name suffix
        // and as the pop-up's result, so it must match the comparisons further down.
        const std::pair<const char*, const char*> entries[] = {
            {"编辑", "edit"}, {"复制", "duplicate"}, {"上移", "up"}, {"下移", "down"}, {"删除", "delete"}};
        for (const auto& [text, key] : entries) {
          auto* row = new widgets::MenuRow(QString::fromUtf8(text));
          row->setObjectName(QStringLiteral("catMenu_") + QString::fromLatin1(key));
          QObject::connect(row, &widgets::MenuRow::clicked, row, [close, k = QString::fromLatin1(key)] { close(k); });
          rows << row;
        }
        return widgets::menuBody(parent, rows);
      },
      this, popups_, opts)
      | vorlenta::futures::then(this, [self, id](const QVariant& v) {
        // An invalid value means the pop-up ended without a choice.
        if (!self || !v.isValid()) return;
        auto d = self->dao();
        // The category may have vanished while the menu was open, so it is looked up now. The
        // pointer leads into the vector of data_, which the next row update refills; later
        // callbacks therefore capture the id and never c.
        const db::Category* c = self->data_.category(id);
        if (!d || !c) return;
        const QString key = v.toString();
        if (key == QLatin1String("duplicate")) d->duplicateCategory(id);
        else if (key == QLatin1String("up")) d->moveCategory(id, -1);
        else if (key == QLatin1String("down")) d->moveCategory(id, 1);
        else if (key == QLatin1String("edit")) {
          widgets::NameIconOptions o;
          o.initialName = c->name;
          o.initialIcon = c->icon;
          o.confirmLabel = QStringLiteral("确定");
          // The dialog follows the stored category while it is open, and writes back
          // only what the user changed in it.
          o.opened = [self, id](widgets::NameIconDialog* dialog) {
            if (!self) return;
            QPointer<widgets::NameIconDialog> open(dialog);
            // With the dialog as context the connection ends together with it. If the category
            // disappears meanwhile, the lookup gives nullptr and the dialog keeps what it shows.
            connect(&self->data_, &AlarmPageData::changed, dialog, [self, open, id] {
              const db::Category* now = self && open ? self->data_.category(id) : nullptr;
              if (now) open->showStored(now->name, now->icon);
            });
          };
          // The continuation holds on to d, so the edit goes to the DAO fetched when the menu
          // entry was chosen, even if the services answer another one by then.
          widgets::showNameIconDialog(self, self->iconPicker(), QStringLiteral("编辑分类"), o)
              | vorlenta::futures::then(self, [d, id](std::optional<widgets::NameIconResult> r) {
                if (!r || r->name.trimmed().isEmpty()) return;
                const widgets::NameIconChange change = r->change();
                // An empty change makes no DAO call, so confirming an untouched dialog writes
                // nothing.
                if (!change.empty()) d->updateCategory(id, change.name, change.icon, change.clearIcon);
              });
        } else if (key == QLatin1String("delete")) {
          showConfirmDialog(self, QStringLiteral("删除分类「") + c->name +
                                      QStringLiteral("」？\n其下分组与任务将一并删除。"),
                            QStringLiteral("删除"))
              | vorlenta::futures::then(self, [self, id](bool yes) {
                if (yes && self) self->deleteCategory(id);
              });
        }
      });
}

// Serves both archive entries; an id other than the completed one is treated as the recycle bin,
// which is the destructive case, so callers must pass one of the two.
void CategorySidebar::showClearMenu(const QString& id, QWidget* anchor) {
  const bool completed = id == QLatin1String(kVirtualCompleted);
  const QString label = completed ? QStringLiteral("已完成") : QStringLiteral("回收站");
  widgets::AnchoredPopupOptions opts;
  opts.popupHeight = 64;
  opts.popupWidth = 180;
  QPointer<CategorySidebar> self(this);
  widgets::showAnchoredPopup(
      anchor,
      [label](QWidget* parent, const widgets::PopupClose& close) -> QWidget* {
        auto* row = new widgets::MenuRow(QStringLiteral("清空") + label);
        QObject::connect(row, &widgets::MenuRow::clicked, row, [close] { close(QStringLiteral("clear")); });
        return widgets::menuBody(parent, {row});
      },
      this, popups_, opts)
      | vorlenta::futures::then(this, [self, completed, label](const QVariant& v) {
        // A pop-up closed without a choice gives an invalid QVariant, whose string is empty and
        // thus fails this comparison too.
        if (!self || v.toString() != QLatin1String("clear")) return;
        const QString text = completed ? QStringLiteral("确定将所有") + label + QStringLiteral("任务移入回收站吗？")
                                       : QStringLiteral("将彻底删除回收站中的全部任务（含图片/附件），且无法恢复。确定继续？");
        showConfirmDialog(self, text, completed ? QStringLiteral("清空") : QStringLiteral("彻底删除"),
                          QStringLiteral("清空") + label)
            | vorlenta::futures::then(self, [self, completed](bool yes) {
              if (!yes || !self) return;
              // The flag was captured when the menu opened, so the action matches the question
              // that was confirmed: completed tasks are moved, recycled ones are purged for good.
              if (auto d = self->dao()) {
                if (completed) d->moveTasksByStatusToDeleted(task_status::completed);
                else d->purgeTasksByStatus(task_status::recycled);
              }
            });
      });
}

// The returned picker carries its own copy of the services and does not refer back to the sidebar,
// so it can outlive it.
widgets::EmojiPicker CategorySidebar::iconPicker() const {
  // Opened over the category dialog that asks for it.
  return [services = services_](QWidget* context) { return pickPageEmoji(services, context); };
}

}  // namespace app::alarm
