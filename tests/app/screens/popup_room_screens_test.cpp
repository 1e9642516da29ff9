// Every anchored menu, second panel and picker of the main window's pages, opened from
// its own anchor the way a user opens it, on the screens people have: 1366 x 768 with a
// 40 px bottom panel at scale 1 and 1.25, 1920 x 1080 at scale 1 and 2 (the window's
// size is the work area's in logical pixels). Each is opened with its page at its start
// and scrolled to its end, from anchors near the room's right and bottom edges too, and
// must lie whole in the part of the page in view and meet (or flip around) its anchor,
// and hold its content: every row, button and field of it lies in its box or in a
// scroll view of it from where it can be scrolled into view.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QLineEdit>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>

#include "app/core/api/app_token_backends.h"
#include "app/core/api/token_store.h"
#include "app/core/database_manager/database_manager.h"
#include "app/core/foundation/app_paths.h"
#include "app/core/foundation/shared_preferences.h"
#include "app/core/security/secure_store.h"
#include "app/main/app_main.h"
#include "app/modules/alarm/editing/config_lists.h"
#include "app/modules/alarm/page/alarm_page.h"
#include "app/modules/alarm/page/category_sidebar.h"
#include "app/modules/alarm/page/task_list_model.h"
#include "app/modules/alarm/page/task_list_pane.h"
#include "app/modules/docs/page/doc_list_pane.h"
#include "app/modules/docs/page/doc_page.h"
#include "app/modules/docs/page/quick_add.h"
#include "app/modules/docs/page/doc_list_model.h"
#include "app/modules/home/board/home_board.h"
#include "app/modules/home/board/home_canvas.h"
#include "app/modules/phrase/data/phrase_dao.h"
#include "app/modules/phrase/logic/phrase_ids.h"
#include "app/modules/phrase/page/group_tabs_bar.h"
#include "app/modules/phrase/page/phrase_card_grid.h"
#include "app/modules/phrase/page/phrase_page.h"
#include "app/widgets/controls/category_tile.h"
#include "app/widgets/dialogs/confirm_dialogs.h"
#include "app/widgets/dialogs/dialog_parts.h"
#include "app/widgets/frame/home_page.h"
#include "app/widgets/frame/side_nav.h"
#include "app/widgets/gate/app_gate.h"
#include "app/widgets/free_card/free_card.h"
#include "app/widgets/popup/anchored_popup_layer.h"
#include "app/widgets/popup/anchored_popup_store.h"
#include "app/widgets/popup/cascade_menu.h"
#include "app/widgets/popup/menu_row.h"
#include "support/desktop_palette.h"
#include "support/fake_host.h"
#include "guest_main_window.h"
#include "support/qt_test_util.h"
#include "support/screenshot.h"
#include "support/shown_widget.h"

using testutil::waitUntil;
using screentest::click;
using screentest::mouse;
using screentest::renderAtScale;

namespace {

QRect inWindow(const QWidget* w) { return QRect(w->mapTo(w->window(), QPoint(0, 0)), w->size()); }

// How far apart two rectangles are along each axis (0 where they touch or overlap).
int apart(const QRect& a, const QRect& b) {
  const int dx = std::max({0, a.left() - (b.right() + 1), b.left() - (a.right() + 1)});
  const int dy = std::max({0, a.top() - (b.bottom() + 1), b.top() - (a.bottom() + 1)});
  return std::max(dx, dy);
}

// The popups drawn over the page now, the newest last.
QList<QWidget*> drawnPopups(QWidget* view) {
  QList<QWidget*> out;
  for (auto* layer : view->findChildren<app::widgets::AnchoredPopupLayer*>()) {
    if (!layer->isVisible() || !layer->store()) continue;
    for (const auto& e : layer->store()->entries())
      if (QWidget* w = layer->popupWidget(e.popupKey); w && w->isVisible()) out << w;
  }
  return out;
}

// Whether the part `r` of `w` (in w's coordinates) can be seen in `popup`: inside its
// box, or inside the content of a scroll view of it (within the view's width where it
// does not scroll sideways) whose own view can be seen.
bool reachable(const QWidget* w, const QRect& r, const QWidget* popup) {
  for (const QWidget* p = w->parentWidget(); p && p != popup; p = p->parentWidget()) {
    const auto* sa = qobject_cast<const QScrollArea*>(p);
    if (!sa || !sa->widget() || !(sa->widget() == w || sa->widget()->isAncestorOf(w))) continue;
    const QRect inContent(w->mapTo(sa->widget(), r.topLeft()), r.size());
    QRect extent = sa->widget()->rect();
    if (sa->horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff)
      extent.setWidth(std::min(extent.width(), sa->viewport()->width()));
    if (sa->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOff)
      extent.setHeight(std::min(extent.height(), sa->viewport()->height()));
    if (!extent.contains(inContent)) return false;
    return reachable(sa->viewport(), sa->viewport()->rect(), popup);
  }
  return popup->rect().contains(QRect(w->mapTo(popup, r.topLeft()), r.size()));
}

// The rows, buttons and fields of a popup that cannot be seen, by name or text.
QStringList cutOff(QWidget* popup) {
  QStringList out;
  QList<QWidget*> parts;
  for (auto* b : popup->findChildren<QAbstractButton*>()) parts << b;
  for (auto* f : popup->findChildren<QLineEdit*>()) parts << f;
  for (QWidget* w : parts) {
    if (!w->isVisibleTo(popup) || w->width() <= 0 || w->height() <= 0) continue;
    if (reachable(w, w->rect(), popup)) continue;
    QString name = w->accessibleName();
    if (auto* b = qobject_cast<QAbstractButton*>(w); b && name.isEmpty()) name = b->text();
    if (name.isEmpty()) name = w->objectName();
    const QRect r(w->mapTo(popup, QPoint(0, 0)), w->size());
    out << QStringLiteral("%1 at %2,%3 %4x%5 in %6x%7")
               .arg(name.isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : name)
               .arg(r.x())
               .arg(r.y())
               .arg(r.width())
               .arg(r.height())
               .arg(popup->width())
               .arg(popup->height());
  }
  return out;
}

void closeAll(QWidget* view) {
  for (auto* layer : view->findChildren<app::widgets::AnchoredPopupLayer*>())
    if (layer->store()) layer->store()->clear();
  ASSERT_TRUE(waitUntil([&] { return drawnPopups(view).isEmpty(); }));
}

// Where a menu was opened from: a widget, or a point (a right click, a row's "···").
struct Anchor {
  QRect rect;  // in window coordinates; a point is 1 x 1
  std::function<void()> open;
  bool centred = false;  // a centred picker ignores its anchor
};

// A screen: its work area in device pixels, its scale, and the program's scheme.
struct Screen {
  const char* name;
  QSize workArea;
  double scale;
  bool dark = false;
};

// The second panel a popup opens beside its first: the row that opens it.
using SubOpener = std::function<QWidget*(QWidget* popup)>;

struct MenuCase {
  const char* name;
  int tile;                 // the page in the side navigation
  const char* bin = nullptr;  // shown with this entry of the page's sidebar selected
  // The anchors to open it from on the page as it is now (none that is not in view).
  std::function<std::vector<Anchor>(QWidget* page, const QRect& room)> anchors;
  SubOpener sub;
};

// The visible item rows of a list view that `keep` accepts, whole in the room.
template <class Keep>
std::vector<QRect> shownRows(QAbstractItemView* view, const QRect& room, Keep keep) {
  std::vector<QRect> out;
  if (!view || !view->model()) return out;
  for (int r = 0; r < view->model()->rowCount(); ++r) {
    if (!keep(r)) continue;
    const QRect local = view->visualRect(view->model()->index(r, 0));
    if (!view->viewport()->rect().contains(local)) continue;
    // A row wider than the room (a page scrolled sideways) counts by its part in view.
    const QRect w = QRect(view->viewport()->mapTo(view->window(), local.topLeft()), local.size()) & room;
    if (w.height() == local.height() && w.width() >= 120) out.push_back(w);
  }
  return out;
}

// Right clicks on the first and the last row in view, at their left part and near the
// room's right edge.
std::vector<Anchor> rowPoints(QAbstractItemView* view, const std::vector<QRect>& rows, const QRect& room) {
  std::vector<Anchor> out;
  if (rows.empty()) return out;
  for (const QRect& row : {rows.front(), rows.back()}) {
    for (int x : {row.left() + 40, std::min(row.right(), room.right()) - 6}) {
      const QPoint p(x, row.center().y());
      out.push_back({QRect(p, QSize(1, 1)), [view, p] {
                       mouse(view->viewport(), view->viewport()->mapFrom(view->window(), p), Qt::RightButton);
                     }});
    }
  }
  return out;
}

// Right clicks on the first and the last card of a phrase grid, near their top-left and
// bottom-right corners, where those are in the room.
std::vector<Anchor> cardPoints(app::phrase::page::PhraseCardGrid* grid, const QRect& room) {
  std::vector<Anchor> out;
  if (!grid || !waitUntil([&] { return grid->isVisible() && !grid->items().empty(); }, 3000)) return out;
  const int last = int(grid->items().size()) - 1;
  for (int i : {0, last}) {
    const QRect cell = grid->cellRect(i).toRect() & grid->viewport()->rect();
    if (cell.width() < 40 || cell.height() < 40) continue;
    for (const QPoint local : {cell.topLeft() + QPoint(20, 20), cell.bottomRight() - QPoint(10, 10)}) {
      const QPoint p = grid->viewport()->mapTo(grid->window(), local);
      if (!room.contains(p)) continue;
      out.push_back({QRect(p, QSize(1, 1)), [grid, local] { mouse(grid->viewport(), local, Qt::RightButton); }});
    }
    if (last == 0) break;
  }
  return out;
}

std::vector<Anchor> widgetAnchor(QWidget* w, const QRect& room) {
  if (!w || !w->isVisible() || !room.contains(inWindow(w))) return {};
  return {{inWindow(w), [w] { click(w); }}};
}

QWidget* namedRow(QWidget* popup, const QString& name) {
  auto* row = popup->findChild<QWidget*>(name);
  return row && row->isVisible() ? row : nullptr;
}

// The first row of a cascade menu (its choices open beside it).
QWidget* firstCascadeRow(QWidget* popup) {
  auto* menu = popup->findChild<app::widgets::CascadeMenu*>();
  if (!menu) return nullptr;
  const auto rows = menu->mainPanel()->findChildren<app::widgets::MenuRow*>();
  return rows.isEmpty() ? nullptr : rows.first();
}

QWidget* rowWithText(QWidget* popup, const QString& prefix) {
  for (auto* r : popup->findChildren<app::widgets::MenuRow*>())
    if (r->isVisible() && r->accessibleName().startsWith(prefix)) return r;
  return nullptr;
}

}  // namespace

// The main window of a guest with tasks enough to reach the list's bottom (one of them
// in the recycle bin) and documents.
class PopupRoomScreens : public screentest::GuestMainWindow {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(startGuest(QSize(1366, 768)));
    ASSERT_NO_FATAL_FAILURE(addTasks(16, [](int i) { return QStringLiteral("提醒事项 %1").arg(i); }));
    ASSERT_NO_FATAL_FAILURE(closeAll(view));
    ASSERT_NO_FATAL_FAILURE(addDocuments(12, [](int i) { return QStringLiteral("文档 %1").arg(i); }));
    ASSERT_NO_FATAL_FAILURE(addPhrases());
  }

  // Phrases in groups of the default category, more groups than the header's tabs show
  // on the widest window, and one phrase in the recycle bin.
  void addPhrases() {
    auto* manager = app::DatabaseManager::live();
    ASSERT_NE(manager, nullptr);
    app::phrase::PhraseDao dao(manager->database());
    const QString category = QString::fromLatin1(app::phrase::kSysDefaultCategory);
    QStringList groups;
    for (int i = 0; i < 24; ++i) {
      QFuture<app::db::PhraseGroup> g = dao.addPhraseGroup(category, QStringLiteral("客服回复 %1").arg(i));
      ASSERT_TRUE(waitUntil([&] { return g.isFinished(); }));
      groups << g.result().id;
    }
    QString last;
    for (int i = 0; i < 10; ++i) {
      app::phrase::NewPhrase p;
      p.content = QStringLiteral("常用语 %1：您好，您的订单已发出，预计三天内送达。").arg(i);
      p.categoryId = category;
      p.groupId = groups[i % 3];
      QFuture<app::db::Phrase> added = dao.addPhrase(p, false);
      ASSERT_TRUE(waitUntil([&] { return added.isFinished(); }));
      last = added.result().id;
    }
    QFuture<void> trashed = dao.trashPhrase(last);
    ASSERT_TRUE(waitUntil([&] { return trashed.isFinished(); }));
  }

  // Opens every menu of the table on each screen and checks where it lies.
  void checkEveryMenu(const std::vector<Screen>& screens);
  void checkDatePickerInShortRoom();
};

void PopupRoomScreens::checkEveryMenu(const std::vector<Screen>& screens) {
  auto taskRows = [](QWidget* page, const QRect& room) {
    auto* list = qobject_cast<app::alarm::AlarmPage*>(page)->taskList();
    return shownRows(list->listView(), room, [list](int r) {
      const auto* it = list->model()->item(r);
      return it && list->model()->taskOf(*it);
    });
  };
  auto taskMenu = [&](QWidget* page, const QRect& room) {
    auto* list = qobject_cast<app::alarm::AlarmPage*>(page)->taskList();
    return rowPoints(list->listView(), taskRows(page, room), room);
  };
  auto alarm = [](QWidget* page) { return qobject_cast<app::alarm::AlarmPage*>(page); };
  auto docs = [](QWidget* page) { return qobject_cast<app::docs::DocPage*>(page); };
  auto phrases = [](QWidget* page) { return qobject_cast<app::phrase::page::PhrasePage*>(page); };
  auto named = [](QWidget* page, const char* name) -> QWidget* {
    QWidget* w = nullptr;
    waitUntil([&] { return (w = testutil::shownChild<QWidget>(page, QString::fromLatin1(name))) != nullptr; }, 3000);
    return w;
  };
  auto sidebarMenus = [&](QWidget* page, const QRect& room) {
    std::vector<Anchor> out;
    auto tiles = alarm(page)->sidebar()->findChildren<app::widgets::CategoryTile*>();
    tiles.erase(std::remove_if(tiles.begin(), tiles.end(),
                               [&](auto* t) { return !t->isVisible() || !room.contains(inWindow(t)); }),
                tiles.end());
    if (tiles.isEmpty()) return out;
    for (auto* t : {tiles.front(), tiles.back()})
      out.push_back({inWindow(t), [t] { emit t->menuRequested(t->id(), t); }});
    return out;
  };

  const MenuCase cases[] = {
      {"task menu and its priorities", 1, nullptr, taskMenu,
       [](QWidget* p) { QWidget* r = namedRow(p, QStringLiteral("menu_priority")); if (r) click(r); return r; }},
      {"recycle bin task menu", 1, "回收站", taskMenu, nullptr},
      {"task sort menu", 1, nullptr, [&](QWidget* page, const QRect& room) { return widgetAnchor(named(page, "sortButton"), room); },
       [](QWidget* p) { QWidget* r = firstCascadeRow(p); if (r) click(r); return r; }},
      {"task status filter", 1, nullptr,
       [&](QWidget* page, const QRect& room) { return widgetAnchor(named(page, "statusChip"), room); }, nullptr},
      {"task range filter", 1, nullptr,
       [&](QWidget* page, const QRect& room) { return widgetAnchor(named(page, "rangeChip"), room); }, nullptr},
      {"category menu", 1, nullptr, sidebarMenus, nullptr},
      {"task group menu", 1, nullptr,
       [&](QWidget* page, const QRect& room) {
         std::vector<Anchor> out;
         // The group headers show in a category (the tasks are in the default one).
         app::widgets::CategoryTile* tile = nullptr;
         for (auto* t : alarm(page)->sidebar()->findChildren<app::widgets::CategoryTile*>())
           if (t->isVisibleTo(page) && t->id() == QLatin1String("sys_default")) tile = t;
         if (!tile) return out;
         if (!tile->isSelected()) click(tile);
         auto* list = alarm(page)->taskList();
         auto* v = list->listView();
         // The "···" of the first and the last header in view.
         auto headerDots = [&] {
           std::vector<Anchor> found;
           for (int r = 0; r < list->model()->rowCount(); ++r) {
             const auto* it = list->model()->item(r);
             if (!it || it->kind != app::alarm::ListItemKind::header || it->actions == app::alarm::HeaderActions::none)
               continue;
             const QRect local = v->visualRect(list->model()->index(r, 0));
             const QRect dots = app::alarm::TaskRowDelegate::dotsRect(*it, local);
             const QRect inView(v->viewport()->mapTo(v->window(), dots.topLeft()), dots.size());
             if (!v->viewport()->rect().contains(dots) || !room.contains(inView)) continue;
             const QPoint at = dots.center();
             found.push_back({inView, [v, at] { mouse(v->viewport(), at, Qt::LeftButton); }});
           }
           if (found.size() > 2) found.erase(found.begin() + 1, found.end() - 1);
           return found;
         };
         waitUntil([&] { return !(out = headerDots()).empty(); }, 3000);
         return out;
       },
       nullptr},
      {"quick-add date picker and its time", 1, nullptr,
       [&](QWidget* page, const QRect& room) { return widgetAnchor(named(page, "dateChip"), room); },
       [](QWidget* p) {
         auto rows = p->findChildren<app::alarm::editing::ConfigRow*>();
         if (rows.isEmpty()) return static_cast<QWidget*>(nullptr);
         click(rows.first());
         return static_cast<QWidget*>(rows.first());
       }},
      {"quick-add priority", 1, nullptr,
       [&](QWidget* page, const QRect& room) { return widgetAnchor(named(page, "priorityChip"), room); }, nullptr},
      {"quick-add category", 1, nullptr,
       [&](QWidget* page, const QRect& room) { return widgetAnchor(named(page, "categoryChip"), room); }, nullptr},
      {"quick-add group", 1, nullptr,
       [&](QWidget* page, const QRect& room) { return widgetAnchor(named(page, "groupChip"), room); }, nullptr},
      {"detail pane time picker and its time", 1, nullptr,
       [&](QWidget* page, const QRect& room) -> std::vector<Anchor> {
         auto rows = taskRows(page, room);
         if (rows.empty()) return {};
         auto* list = alarm(page)->taskList();
         mouse(list->listView()->viewport(), list->listView()->viewport()->mapFrom(page->window(), rows.front().center()),
               Qt::LeftButton);
         QLineEdit* name = nullptr;
         if (!waitUntil([&] { return (name = testutil::shownChild<QLineEdit>(alarm(page)->detail(), QStringLiteral("newPointName"))); }))
           return {};
         // The field's date button, or, where the pane cuts that off, Enter in the field.
         auto* date = name->parentWidget()->findChild<QToolButton*>();
         if (date && room.contains(inWindow(date))) return {{inWindow(date), [date] { date->click(); }, true}};
         if (!room.contains(inWindow(name))) return {};
         return {{inWindow(name), [name] {
                    name->setFocus();
                    QTest::keyClick(name, Qt::Key_Return);
                  }, true}};
       },
       [](QWidget* p) {
         for (auto* r : p->findChildren<app::alarm::editing::ConfigRow*>())
           if (r->isVisible() && r->label() == QStringLiteral("时间")) {
             click(r);
             return static_cast<QWidget*>(r);
           }
         return static_cast<QWidget*>(nullptr);
       }},
      {"completed and recycle bin clear menus", 1, nullptr,
       [&](QWidget* page, const QRect& room) {
         std::vector<Anchor> out;
         QList<app::widgets::CategoryTile*> tiles;
         for (auto* t : alarm(page)->sidebar()->findChildren<app::widgets::CategoryTile*>()) {
           if (!t->isVisible() ||
               (t->id() != QLatin1String("virtual:completed") && t->id() != QLatin1String("virtual:deleted")))
             continue;
           // Scrolled into the sidebar's view, as a user would (both, when the view takes both).
           for (QWidget* p = t->parentWidget(); p; p = p->parentWidget())
             if (auto* sa = qobject_cast<QScrollArea*>(p); sa && sa->widget() && sa->widget()->isAncestorOf(t)) {
               sa->ensureWidgetVisible(t, 0, 0);
               break;
             }
           tiles << t;
         }
         for (auto* t : tiles)
           if (room.contains(inWindow(t))) out.push_back({inWindow(t), [t] { emit t->menuRequested(t->id(), t); }});
         return out;
       },
       nullptr},
      {"chime voice menu", 1, "整点报时",
       [&](QWidget* page, const QRect& room) -> std::vector<Anchor> {
         // The voice is chosen while the chime is on.
         QWidget* voice = named(page, "chimeVoice");
         if (voice && !voice->isEnabled()) {
           if (auto* on = qobject_cast<QAbstractButton*>(named(page, "chimeSwitch"))) on->click();
           waitUntil([&] { return voice->isEnabled(); });
         }
         return widgetAnchor(voice, room);
       },
       nullptr},
      {"document quick-add chips", 2, nullptr,
       [&](QWidget* page, const QRect& room) {
         std::vector<Anchor> out;
         auto* q = docs(page)->quickAdd();
         // (The icon chip opens the emoji picker, a dialog.)
         for (QWidget* chip : {static_cast<QWidget*>(q->priorityChip()), static_cast<QWidget*>(q->categoryChip()),
                               static_cast<QWidget*>(q->groupChip())})
           for (const Anchor& a : widgetAnchor(chip, room)) out.push_back(a);
         return out;
       },
       nullptr},
      {"document menu and its priorities", 2, nullptr,
       [&](QWidget* page, const QRect& room) {
         auto* v = docs(page)->listView();
         auto* m = docs(page)->listModel();
         return rowPoints(v, shownRows(v, room, [m](int r) { return m->item(r) && m->docOf(*m->item(r)); }), room);
       },
       [](QWidget* p) { QWidget* r = rowWithText(p, QStringLiteral("优先级")); if (r) click(r); return r; }},
      {"document group menu", 2, nullptr,
       [&](QWidget* page, const QRect& room) {
         std::vector<Anchor> out;
         // The group headers show in a category (the documents are in the default one).
         app::widgets::CategoryTile* tile = nullptr;
         for (auto* t : page->findChildren<app::widgets::CategoryTile*>())
           if (t->isVisibleTo(page) && t->id() == QLatin1String("doc_sys_default")) tile = t;
         if (!tile) return out;
         if (!tile->isSelected()) click(tile);
         auto* v = docs(page)->listView();
         auto* m = docs(page)->listModel();
         // The "···" of the first and the last header in view.
         auto headerDots = [&] {
           std::vector<Anchor> found;
           for (int r = 0; r < m->rowCount(); ++r) {
             const auto* it = m->item(r);
             if (!it || it->kind != app::docs::DocListItemKind::header ||
                 (it->header != app::docs::DocHeaderKind::group && it->header != app::docs::DocHeaderKind::ungrouped))
               continue;
             const QRect local = v->visualRect(m->index(r, 0));
             const QRect dots = app::docs::DocRowDelegate::dotsRect(*it, local);
             const QRect inView(v->viewport()->mapTo(v->window(), dots.topLeft()), dots.size());
             if (!v->viewport()->rect().contains(dots) || !room.contains(inView)) continue;
             const QPoint at = dots.center();
             found.push_back({inView, [v, at] { mouse(v->viewport(), at, Qt::LeftButton); }});
           }
           if (found.size() > 2) found.erase(found.begin() + 1, found.end() - 1);
           return found;
         };
         waitUntil([&] { return !(out = headerDots()).empty(); }, 3000);
         return out;
       },
       nullptr},
      {"document header menus", 2, nullptr,
       [&](QWidget* page, const QRect& room) {
         std::vector<Anchor> out;
         auto* d = docs(page);
         // The page's start-up, a turn after it is built, clears the chosen document: the
         // first document's row is clicked until its document shows in the detail pane.
         waitUntil([&] {
           for (int r = 0; !d->detailEditor() && r < d->listModel()->rowCount(); ++r) {
             const auto* it = d->listModel()->item(r);
             if (!it || !d->listModel()->docOf(*it)) continue;
             const QRect row = d->listView()->visualRect(d->listModel()->index(r, 0));
             if (!row.isEmpty())  // laid out in the list
               mouse(d->listView()->viewport(), QPointF(row.left() + 80, row.center().y()), Qt::LeftButton);
             break;
           }
           return d->detailEditor() && d->detailEditor()->isVisible() && laidOutInPlace(page);
         });
         auto* e = d->detailEditor();
         if (!e) return out;
         for (QWidget* chip : {static_cast<QWidget*>(e->categoryChip()), static_cast<QWidget*>(e->groupChip()),
                               static_cast<QWidget*>(e->priorityButton())})
           for (const Anchor& a : widgetAnchor(chip, room)) out.push_back(a);
         return out;
       },
       nullptr},
      {"document sort menu", 2, nullptr,
       [&](QWidget* page, const QRect& room) { return widgetAnchor(docs(page)->sortButton(), room); },
       [](QWidget* p) { QWidget* r = firstCascadeRow(p); if (r) click(r); return r; }},
      {"document range filter", 2, nullptr,
       [&](QWidget* page, const QRect& room) { return widgetAnchor(docs(page)->listPane()->rangeButton(), room); },
       nullptr},
      {"phrase sort menu", 3, nullptr,
       [&](QWidget* page, const QRect& room) {
         return widgetAnchor(qobject_cast<app::phrase::page::PhrasePage*>(page)->sortButton(), room);
       },
       [](QWidget* p) { QWidget* r = firstCascadeRow(p); if (r) click(r); return r; }},
      {"phrase recycle bin menu", 3, "回收站",
       [&](QWidget* page, const QRect& room) { return cardPoints(phrases(page)->trashGrid(), room); }, nullptr},
      {"phrase card menu and its priorities", 3, "默认分类",
       [&](QWidget* page, const QRect& room) { return cardPoints(phrases(page)->grid(), room); },
       [](QWidget* p) { QWidget* r = namedRow(p, QStringLiteral("phraseCardMenu_priority")); if (r) click(r); return r; }},
      {"phrase group tab overflow", 3, "默认分类",
       [&](QWidget* page, const QRect& room) {
         auto* tabs = phrases(page)->tabsBar();
         waitUntil([&] { return tabs->isVisible() && tabs->moreButton() && tabs->moreButton()->isVisible(); }, 3000);
         return widgetAnchor(tabs->moreButton(), room);
       },
       nullptr},
      {"home blank and card menus", 0, nullptr,
       [&](QWidget* page, const QRect& room) {
         std::vector<Anchor> out;
         auto* board = qobject_cast<app::home::HomeBoard*>(page);
         if (!board || !waitUntil([&] { return board->canvas()->cardOrder().size() == 7; })) return out;
         auto* canvas = board->canvas();
         // A blank spot near the room's bottom-right corner, and a card's.
         for (int d = 12; d < 400 && out.empty(); d += 12) {
           const QPoint p = room.bottomRight() - QPoint(d, d);
           const QPoint local = canvas->mapFrom(canvas->window(), p);
           if (canvas->rect().contains(local) && !canvas->childAt(local))
             out.push_back({QRect(p, QSize(1, 1)), [canvas, p] { canvas->openBlankMenu(canvas->window()->mapToGlobal(QPointF(p))); }});
         }
         for (const QString& id : canvas->cardOrder()) {
           QWidget* card = canvas->cardWidget(id);
           if (canvas->folderGrid(id) || !card || !card->isVisible()) continue;
           const QRect r = inWindow(card) & room;
           if (r.width() < 20 || r.height() < 20) continue;
           const QPoint p = r.bottomRight() - QPoint(10, 10);
           out.push_back({QRect(p, QSize(1, 1)), [canvas, id, p] { canvas->openCardMenu(id, canvas->window()->mapToGlobal(QPointF(p))); }});
         }
         return out;
       },
       nullptr},
      {"home card sort menu", 0, nullptr,
       [&](QWidget* page, const QRect& room) {
         std::vector<Anchor> out;
         for (QWidget* w : page->findChildren<QWidget*>())
           if (w->isVisible() && w->accessibleName() == QStringLiteral("排序") && room.contains(inWindow(w)))
             out.push_back({inWindow(w), [w] { click(w); }});
         if (out.size() > 2) out.erase(out.begin() + 1, out.end() - 1);  // the first and the last
         return out;
       },
       [](QWidget* p) { QWidget* r = firstCascadeRow(p); if (r) click(r); return r; }},
  };


  for (const Screen& screen : screens) {
    const QSize size(int(std::lround(screen.workArea.width() / screen.scale)),
                     int(std::lround(screen.workArea.height() / screen.scale)));
    view->resize(size);
    for (const MenuCase& c : cases) {
      // The page at its start, scrolled to its right end, to its bottom, and to both.
      bool reached = false;
      for (const QPoint corner : {QPoint(0, 0), QPoint(1, 0), QPoint(0, 1), QPoint(1, 1)}) {
        const bool scrolled = corner != QPoint(0, 0);
        SCOPED_TRACE(QStringLiteral("%1 on %2, scrolled %3,%4")
                         .arg(QLatin1String(c.name), QLatin1String(screen.name))
                         .arg(corner.x())
                         .arg(corner.y())
                         .toStdString());
        QWidget* page = showPage(c.tile);
        ASSERT_NE(page, nullptr);
        const char* entry = c.bin ? c.bin : c.tile == 1 ? "最近任务" : c.tile == 2 ? "最近文档" : nullptr;
        if (entry) {
          app::widgets::CategoryTile* tile = nullptr;
          // The sidebar of a page just built fills in as its list loads.
          ASSERT_TRUE(waitUntil([&] {
            for (auto* t : page->findChildren<app::widgets::CategoryTile*>())
              if (t->name() == QString::fromUtf8(entry) && t->isVisibleTo(page)) tile = t;
            return tile != nullptr;
          }));
          click(tile);
          testutil::drainEvents(10);
        }
        QScrollBar* h = scroll->horizontalScrollBar();
        QScrollBar* v = scroll->verticalScrollBar();
        if ((corner.x() && h->maximum() == 0) || (corner.y() && v->maximum() == 0)) continue;
        h->setValue(corner.x() ? h->maximum() : 0);
        v->setValue(corner.y() ? v->maximum() : 0);
        testutil::drainEvents(5);
        const QRect room(scroll->viewport()->mapTo(view, QPoint(0, 0)), scroll->viewport()->size());
        const std::vector<Anchor> anchors = c.anchors(page, room);
        reached = reached || !anchors.empty();
        for (size_t i = 0; i < anchors.size(); ++i) {
          const Anchor& a = anchors[i];
          SCOPED_TRACE(QStringLiteral("anchor %1 at %2,%3 %4x%5 in %6,%7 %8x%9")
                           .arg(i)
                           .arg(a.rect.x())
                           .arg(a.rect.y())
                           .arg(a.rect.width())
                           .arg(a.rect.height())
                           .arg(room.x())
                           .arg(room.y())
                           .arg(room.width())
                           .arg(room.height())
                           .toStdString());
          a.open();
          QRect last;
          auto placed = [&](bool nearAnchor) {
            const QList<QWidget*> shown = drawnPopups(view);
            if (shown.isEmpty()) return false;
            last = inWindow(shown.last());
            return room.contains(last) && (!nearAnchor || apart(last, a.rect) <= 8);
          };
          EXPECT_TRUE(waitUntil([&] { return placed(!a.centred); }))
              << "placed at " << last.x() << "," << last.y() << " " << last.width() << "x" << last.height();
          // What the box holds can be seen, or scrolled to.
          auto holdsItsContent = [&](const char* when) {
            QStringList cut;
            waitUntil([&] {
              const QList<QWidget*> shown = drawnPopups(view);
              cut = shown.isEmpty() ? QStringList{QStringLiteral("no popup")} : cutOff(shown.last());
              return cut.isEmpty();
            });
            EXPECT_TRUE(cut.isEmpty()) << when << ": " << cut.join(QStringLiteral("; ")).toStdString();
          };
          holdsItsContent("opened");
          if (c.sub && !drawnPopups(view).isEmpty()) {
            QWidget* popup = drawnPopups(view).last();
            QWidget* row = c.sub(popup);
            EXPECT_NE(row, nullptr) << "no row opens a second panel";
            // The second panel (inside the popup) is whole in the room too.
            testutil::drainEvents(5);
            EXPECT_TRUE(waitUntil([&] { return placed(!a.centred); })) << "with its second panel at " << last.x() << "," << last.y() << " " << last.width() << "x"
                << last.height();
            holdsItsContent("with its second panel");
          }
          if (i == 0 && !scrolled)
            testutil::saveScreenshot(QStringLiteral("popup_room_%1_%2")
                                         .arg(QString::fromLatin1(c.name).replace(QLatin1Char(' '), QLatin1Char('_')))
                                         .arg(QString::fromLatin1(screen.name).replace(QLatin1Char(' '), QLatin1Char('_'))),
                                     *view);
          closeAll(view);
        }
      }
      // Every menu can be opened on every screen, scrolled to where its anchor is.
      EXPECT_TRUE(reached) << c.name << " on " << screen.name << ": no anchor in view";
    }
  }
}

TEST_F(PopupRoomScreens, EveryMenuAndPickerLiesWholeInTheRoomBesideItsAnchor) {
  checkEveryMenu({{"1920x1080 at 1", {1920, 1080}, 1.0},
                  {"1366x768 with a 40 px panel at 1", {1366, 728}, 1.0},
                  {"1920x1080 at 2", {1920, 1080}, 2.0}});
}

// The laptop screen at the scales that leave the least room.
TEST_F(PopupRoomScreens, EveryMenuAndPickerLiesWholeInTheShortRoomsOfALaptop) {
  checkEveryMenu({{"1366x768 with a 40 px panel at 1.25", {1366, 728}, 1.25},
                  {"1366x768 with a 40 px panel at 1.5", {1366, 728}, 1.5}});
}

// The quick-add date picker (496 px tall) at 1.5 on 1366 x 768 less a 40 px panel, where
// the room below the title bar is shorter than the picker: it takes the room's height
// and scrolls, so that its 重复 row and 确定 can be reached; at scale 1 on a large
// screen it is drawn whole, without a scroll view, as it always was.
void PopupRoomScreens::checkDatePickerInShortRoom() {
  const struct {
    const char* name;
    QSize workArea;
    double scale;
    bool scrolls;
  } screens[] = {
      {"1366x768 with a 40 px panel at 1.5", {1366, 728}, 1.5, true},
      {"1920x1080 at 1", {1920, 1080}, 1.0, false},
  };
  for (const auto& screen : screens) {
    SCOPED_TRACE(screen.name);
    view->resize(int(std::lround(screen.workArea.width() / screen.scale)),
                 int(std::lround(screen.workArea.height() / screen.scale)));
    auto* page = qobject_cast<app::alarm::AlarmPage*>(showPage(1));
    ASSERT_NE(page, nullptr);
    QWidget* chip = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (chip = testutil::shownChild<QWidget>(page, QStringLiteral("dateChip"))); }));
    click(chip);
    QWidget* popup = nullptr;
    ASSERT_TRUE(waitUntil([&] { return !drawnPopups(view).isEmpty() && (popup = drawnPopups(view).last()); }));
    const QRect room(scroll->viewport()->mapTo(view, QPoint(0, 0)), scroll->viewport()->size());
    EXPECT_TRUE(waitUntil([&] { return room.contains(inWindow(popup)); }))
        << "at " << inWindow(popup).y() << " " << inWindow(popup).height() << " in " << room.height();
    auto* popupScroll = popup->findChild<QScrollArea*>(QStringLiteral("popupScroll"));
    EXPECT_EQ(popupScroll != nullptr, screen.scrolls);
    QAbstractButton* ok = nullptr;
    for (auto* b : popup->findChildren<QAbstractButton*>())
      if (b->isVisibleTo(popup) && b->text() == QStringLiteral("确定")) ok = b;
    ASSERT_NE(ok, nullptr);
    app::alarm::editing::ConfigRow* repeat = nullptr;
    for (auto* r : popup->findChildren<app::alarm::editing::ConfigRow*>())
      if (r->isVisibleTo(popup) && r->label() == QStringLiteral("重复")) repeat = r;
    ASSERT_NE(repeat, nullptr);
    const QString tag = QStringLiteral("quick_date_picker_at_%1%2")
                            .arg(int(screen.scale * 100))
                            .arg(dark ? QStringLiteral("_dark") : QString());
    testutil::saveScreenshot(tag, QPixmap::fromImage(renderAtScale(view, screen.scale)));
    if (popupScroll) {
      EXPECT_GT(popupScroll->verticalScrollBar()->maximum(), 0);
      popupScroll->verticalScrollBar()->setValue(popupScroll->verticalScrollBar()->maximum());
      testutil::saveScreenshot(tag + QStringLiteral("_scrolled"), QPixmap::fromImage(renderAtScale(view, screen.scale)));
    }
    // 重复 and 确定 in view now, whole, inside the room.
    for (QWidget* w : {static_cast<QWidget*>(repeat), static_cast<QWidget*>(ok)}) {
      const QRect r = inWindow(w);
      EXPECT_TRUE(waitUntil([&] { return inWindow(popup).contains(inWindow(w)) && room.contains(inWindow(w)); }))
          << w->metaObject()->className() << " at " << r.y() << " " << r.height() << " popup " << inWindow(popup).y()
          << " " << inWindow(popup).height();
    }
    closeAll(view);
  }
}

TEST_F(PopupRoomScreens, TheQuickAddDatePickerScrollsToItsLastRowsInAShortRoom) { checkDatePickerInShortRoom(); }

class PopupRoomScreensDark : public PopupRoomScreens {
 protected:
  void SetUp() override {
    dark = true;
    PopupRoomScreens::SetUp();
  }
};

TEST_F(PopupRoomScreensDark, TheQuickAddDatePickerScrollsToItsLastRowsInAShortRoom) { checkDatePickerInShortRoom(); }

// The same in the dark scheme, on the laptop's short rooms and at scale 2.
TEST_F(PopupRoomScreensDark, EveryMenuAndPickerLiesWholeInTheRoomBesideItsAnchor) {
  checkEveryMenu({{"1366x768 with a 40 px panel at 1.25 dark", {1366, 728}, 1.25, true},
                  {"1366x768 with a 40 px panel at 1.5 dark", {1366, 728}, 1.5, true}});
}

TEST_F(PopupRoomScreensDark, EveryMenuAndPickerLiesWholeInTheRoomBesideItsAnchorAtScale2) {
  checkEveryMenu({{"1920x1080 at 2 dark", {1920, 1080}, 2.0, true}});
}

namespace {


// The spread of lightness in a part of an image: text on a row spreads far, a bare
// background hardly at all.
int lightnessSpread(const QImage& image, const QRect& logical, double scale) {
  const QRect r = QRect((QPointF(logical.topLeft()) * scale).toPoint(), (QSizeF(logical.size()) * scale).toSize()) &
                  image.rect();
  int lo = 255, hi = 0;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) {
      const int l = QColor(image.pixel(x, y)).lightness();
      lo = std::min(lo, l);
      hi = std::max(hi, l);
    }
  return hi - lo;
}

}  // namespace

// A dialog's barrier darkens the page below it and hides none of it: the task list's rows
// stay drawn under it at every scale, as the sidebar does.
TEST_F(PopupRoomScreens, TheRowsStayDrawnUnderADialogsBarrier) {
  for (double scale : {1.0, 2.0}) {
    SCOPED_TRACE(scale);
    view->resize(int(1920 / scale), int(1080 / scale));
    auto* page = qobject_cast<app::alarm::AlarmPage*>(showPage(1));
    ASSERT_NE(page, nullptr);
    auto* list = page->taskList();
    QRect row;
    ASSERT_TRUE(waitUntil([&] {
      for (int r = 0; r < list->model()->rowCount(); ++r) {
        const auto* it = list->model()->item(r);
        if (!it || !list->model()->taskOf(*it)) continue;
        const QRect local = list->listView()->visualRect(list->model()->index(r, 0));
        if (!list->listView()->viewport()->rect().contains(local)) continue;
        row = QRect(list->listView()->viewport()->mapTo(view, local.topLeft()), local.size());
        return true;
      }
      return false;
    }));
    const QImage bare = renderAtScale(view, scale);
    EXPECT_GT(lightnessSpread(bare, row, scale), 60) << "a row shows its text";
    (void)app::widgets::showConfirmDialog(page->sidebar(), QStringLiteral("删除分类「工作」？"), QStringLiteral("删除"),
                                          QStringLiteral("删除分类"));
    ASSERT_TRUE(waitUntil([&] { return testutil::shownChild<app::widgets::ModalOverlay>(view) != nullptr; }));
    testutil::drainEvents(5);
    const QImage covered = renderAtScale(view, scale);
    testutil::saveScreenshot(QStringLiteral("dialog_barrier_over_rows_at_%1").arg(int(scale * 100)),
                             QPixmap::fromImage(covered));
    // Every part of a row in view that the dialog's card leaves free shows under the
    // barrier what it showed before, darkened: its text (and check box) stay.
    auto* overlay = testutil::shownChild<app::widgets::ModalOverlay>(view);
    const QRect card(overlay->card()->mapTo(view, QPoint(0, 0)), overlay->card()->size());
    const QRect room(scroll->viewport()->mapTo(view, QPoint(0, 0)), scroll->viewport()->size());
    int rowsSeen = 0;
    for (int r = 0; r < list->model()->rowCount(); ++r) {
      const auto* it = list->model()->item(r);
      if (!it || !list->model()->taskOf(*it)) continue;
      const QRect local = list->listView()->visualRect(list->model()->index(r, 0));
      const QRect whole = QRect(list->listView()->viewport()->mapTo(view, local.topLeft()), local.size()) & room;
      if (whole.height() < local.height()) continue;
      for (QRect part : {QRect(QPoint(whole.left(), whole.top()), QPoint(std::min(whole.right(), card.left() - 1), whole.bottom())),
                         whole.intersects(card) ? QRect() : whole}) {
        if (part.width() < 40 || part.intersects(card)) continue;
        const int before = lightnessSpread(bare, part, scale);
        if (before < 60) continue;  // no text there
        ++rowsSeen;
        EXPECT_GT(lightnessSpread(covered, part, scale), before / 4)
            << "row " << r << " at " << part.x() << "," << part.y() << " " << part.width() << "x" << part.height();
      }
    }
    EXPECT_GT(rowsSeen, 0) << "no row part left free by the card";
    overlay->close();
    ASSERT_TRUE(waitUntil([&] { return testutil::shownChild<app::widgets::ModalOverlay>(view) == nullptr; }));
  }
}
