// Every page of the main window, with content, on the screens people have: on a laptop
// at 125 % (1366 x 768 less a desktop panel) each page fits the room beside the
// navigation, with no sideways scroll and every control whole in the window; at scale 1
// on a large screen each keeps the layout it always had.
#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <cstdio>
#include <iterator>
#include <optional>
#include <vector>

#include "app/core/database_manager/database_manager.h"
#include "app/main/app_main.h"
#include "app/modules/alarm/page/alarm_page.h"
#include "app/modules/alarm/page/task_list_model.h"
#include "app/modules/alarm/page/task_list_pane.h"
#include "app/modules/docs/page/doc_list_model.h"
#include "app/modules/docs/page/doc_page.h"
#include "app/modules/docs/page/quick_add.h"
#include "app/modules/home/board/home_board.h"
#include "app/modules/home/board/home_canvas.h"
#include "app/modules/phrase/data/phrase_dao.h"
#include "app/modules/phrase/logic/phrase_ids.h"
#include "app/modules/phrase/page/phrase_card_grid.h"
#include "app/modules/phrase/page/phrase_page.h"
#include "app/widgets/controls/category_tile.h"
#include "app/widgets/frame/home_page.h"
#include "app/widgets/frame/side_nav.h"
#include "app/widgets/gate/app_gate.h"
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

// A screen: its size and scale, and the desktop's panels (a dock at a side, a bar at
// the top or bottom); the window is the work area in logical pixels.
struct Screen {
  int width, height;
  double scale;
  int panelWidth = 0, panelHeight = 0;
  constexpr Screen(int w, int h, double s, int pw = 0, int ph = 0)
      : width(w), height(h), scale(s), panelWidth(pw), panelHeight(ph) {}
  QSize window() const {
    return {int(std::lround((width - panelWidth) / scale)), int(std::lround((height - panelHeight) / scale))};
  }
  QString name() const {
    return QStringLiteral("%1x%2_at_%3%4")
        .arg(width)
        .arg(height)
        .arg(int(scale * 100))
        .arg(panelWidth || panelHeight ? QStringLiteral("_panels_%1x%2").arg(panelWidth).arg(panelHeight) : QString());
  }
};

// What a page shows: the page of a navigation tile, with an entry of its sidebar chosen,
// and the first row of its list opened in the detail pane.
struct State {
  const char* name;
  int tile;
  const char* entry = nullptr;  // the sidebar's entry, by its name
  bool openFirstRow = false;
  bool fullEditor = false;  // then opens the page's full editor over its list and detail
};

const State kStates[] = {{"home", 0},
                         {"reminders", 1, "最近任务", true},
                         {"reminders_bin", 1, "回收站"},
                         {"documents", 2, "最近文档", true},
                         {"documents_bin", 2, "回收站"},
                         {"phrases", 3, "默认分类"},
                         {"phrases_empty", 3, "空分类"},
                         {"phrases_bin", 3, "回收站"},
                         {"screenshots", 4}};

// The full editors stay open across a switch of pages: shown last.
const State kFullEditorStates[] = {{"reminders_full_editor", 1, "最近任务", true, true},
                                   {"documents_full_editor", 2, "最近文档", true, true}};

QRect inViewport(const QWidget* w, const QWidget* viewport) {
  return QRect(w->mapTo(viewport->window(), QPoint(0, 0)) - viewport->mapTo(viewport->window(), QPoint(0, 0)),
               w->size());
}

// The strips of chips that scroll sideways by design (with the wheel), inside a pane.
bool sidewaysStrip(const QWidget* w) {
  return w->objectName() == QLatin1String("chipStrip") || w->objectName() == QLatin1String("docQuickChipStrip");
}

// The controls of `page` that are not whole in the room in view across (in `viewport`,
// the page's scroll area's): each shown widget lies across within the room, or, inside a
// scroll area of the page, within that area's view where it is in that view at all.
QStringList cutAcross(QWidget* page, QWidget* viewport) {
  QStringList out;
  const QRect room = viewport->rect();
  for (QWidget* w : page->findChildren<QWidget*>()) {
    if (!w->isVisible()) continue;
    QRect clip = room;
    bool strip = false;
    for (QWidget* up = w->parentWidget(); up && up != page; up = up->parentWidget()) {
      auto* area = qobject_cast<QAbstractScrollArea*>(up->parentWidget());
      if (!area || area->viewport() != up) continue;
      strip = strip || sidewaysStrip(area);
      clip &= inViewport(up, viewport);
    }
    if (strip) continue;
    const QRect r = inViewport(w, viewport);
    if (r.top() > clip.bottom() || r.bottom() < clip.top()) continue;  // scrolled out of its view
    if (r.left() < clip.left() || r.right() > clip.right())
      out << QStringLiteral("%1 at x %2, %3 wide (view %4..%5)")
                 .arg(w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName())
                 .arg(r.x())
                 .arg(r.width())
                 .arg(clip.left())
                 .arg(clip.right());
  }
  return out;
}

// The horizontal scroll bars shown under `root` that can move (strips excepted).
QStringList sidewaysBars(QWidget* root) {
  QStringList out;
  for (auto* area : root->findChildren<QAbstractScrollArea*>()) {
    if (!area->isVisible() || sidewaysStrip(area)) continue;
    if (area->horizontalScrollBar()->isVisible() && area->horizontalScrollBar()->maximum() > 0)
      out << (area->objectName().isEmpty() ? QString::fromLatin1(area->metaObject()->className()) : area->objectName());
  }
  return out;
}

}  // namespace

// The main window of a guest with tasks (one in the recycle bin), documents, phrases in
// groups of the default category and an empty category of the user's.
class PageRoomScreens : public screentest::GuestMainWindow {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(startGuest(firstWindow));
    ASSERT_NO_FATAL_FAILURE(addTasks(6, [](int i) {
      return QStringLiteral("提醒事项 %1：每周一上午十点与团队核对本周的进度").arg(i);
    }));
    ASSERT_NO_FATAL_FAILURE(
        addDocuments(4, [](int i) { return QStringLiteral("文档 %1：项目周报与会议纪要").arg(i); }));
    {
      auto* manager = app::DatabaseManager::live();
      ASSERT_NE(manager, nullptr);
      app::phrase::PhraseDao dao(manager->database());
      const QString category = QString::fromLatin1(app::phrase::kSysDefaultCategory);
      QStringList groups;
      for (const char* name : {"工作", "家庭", "客服回复"}) {
        QFuture<app::db::PhraseGroup> g = dao.addPhraseGroup(category, QString::fromUtf8(name));
        ASSERT_TRUE(waitUntil([&] { return g.isFinished(); }));
        groups << g.result().id;
      }
      for (int i = 0; i < 9; ++i) {
        app::phrase::NewPhrase p;
        p.content = QStringLiteral("常用语 %1：您好，您的订单已发出，预计三天内送达。").arg(i);
        p.categoryId = category;
        p.groupId = groups[i % groups.size()];
        QFuture<app::db::Phrase> added = dao.addPhrase(p, false);
        ASSERT_TRUE(waitUntil([&] { return added.isFinished(); }));
      }
      QFuture<app::db::PhraseCategory> empty = dao.addPhraseCategory(QStringLiteral("空分类"), std::nullopt);
      ASSERT_TRUE(waitUntil([&] { return empty.isFinished(); }));
    }
  }

  // Shows `state` in the window as it is now; the page shown.
  QWidget* show(const State& state) {
    QWidget* page = showPage(state.tile);
    if (!page) return nullptr;
    if (auto* board = qobject_cast<app::home::HomeBoard*>(page))
      EXPECT_TRUE(waitUntil([&] { return board->canvas()->cardOrder().size() == 7; }));
    if (auto* alarm = qobject_cast<app::alarm::AlarmPage*>(page)) EXPECT_TRUE(waitUntil([&] { return alarm->hasOpened(); }));
    if (state.entry) {
      app::widgets::CategoryTile* tile = nullptr;
      EXPECT_TRUE(waitUntil([&] {
        for (auto* t : page->findChildren<app::widgets::CategoryTile*>())
          if (t->name() == QString::fromUtf8(state.entry) && t->isVisibleTo(page)) tile = t;
        return tile != nullptr;
      })) << state.name << ": no entry " << state.entry;
      if (tile) {
        click(tile);
        // The list may be rebuilt on the click: wait for the entry, found anew, to be the chosen one.
        EXPECT_TRUE(waitUntil([&] {
          for (auto* t : page->findChildren<app::widgets::CategoryTile*>())
            if (t->name() == QString::fromUtf8(state.entry) && t->isVisibleTo(page) && t->isSelected()) return true;
          return false;
        })) << state.name << ": " << state.entry << " not chosen";
      }
    }
    if (auto* phrases = qobject_cast<app::phrase::page::PhrasePage*>(page); phrases && state.entry &&
                                                                         QByteArray(state.entry) == "默认分类")
      EXPECT_TRUE(waitUntil([&] { return phrases->grid()->isVisible() && !phrases->grid()->items().empty(); }));
    if (state.openFirstRow) {
      if (auto* alarm = qobject_cast<app::alarm::AlarmPage*>(page)) {
        auto* list = alarm->taskList();
        QRect row;
        EXPECT_TRUE(waitUntil([&] {
          for (int r = 0; r < list->model()->rowCount(); ++r) {
            const auto* it = list->model()->item(r);
            if (!it || !list->model()->taskOf(*it)) continue;
            row = list->listView()->visualRect(list->model()->index(r, 0));
            return !row.isEmpty();  // laid out in the list
          }
          return false;
        }));
        if (!alarm->detail()->editor())
          mouse(list->listView()->viewport(), QPointF(row.left() + 80, row.center().y()), Qt::LeftButton);
        EXPECT_TRUE(waitUntil([&] { return alarm->detail()->editor() && alarm->detail()->editor()->isVisible(); }));
      }
      if (auto* docs = qobject_cast<app::docs::DocPage*>(page)) {
        // The page's start-up, a turn after it is built, clears the chosen document: the
        // first document's row is clicked until its document shows in the detail pane.
        EXPECT_TRUE(waitUntil([&] {
          for (int r = 0; !docs->detailEditor() && r < docs->listModel()->rowCount(); ++r) {
            const auto* it = docs->listModel()->item(r);
            if (!it || !docs->listModel()->docOf(*it)) continue;
            const QRect row = docs->listView()->visualRect(docs->listModel()->index(r, 0));
            if (!row.isEmpty())  // laid out in the list
              mouse(docs->listView()->viewport(), QPointF(row.left() + 80, row.center().y()), Qt::LeftButton);
            break;
          }
          return docs->detailEditor() && docs->detailEditor()->isVisible();
        }));
      }
    }
    if (state.fullEditor) {
      if (auto* alarm = qobject_cast<app::alarm::AlarmPage*>(page)) {
        QWidget* expert = nullptr;
        EXPECT_TRUE(waitUntil([&] { return (expert = testutil::shownChild<QWidget>(page, QStringLiteral("expertButton"))); }));
        if (expert) click(expert);
        EXPECT_TRUE(waitUntil([&] { return alarm->editorWidget() && alarm->editorWidget()->isVisible(); }));
      }
      if (auto* docs = qobject_cast<app::docs::DocPage*>(page); docs && docs->detailEditor()) {
        docs->detailEditor()->fullscreenToggle()->click();
        EXPECT_TRUE(waitUntil([&] { return docs->fullscreenEditor() && docs->fullscreenEditor()->isVisible(); }));
      }
    }
    // What the state opened is laid out before the page is measured.
    EXPECT_TRUE(waitUntil([&] { return laidOutInPlace(page); })) << state.name << ": the page is not laid out";
    return page;
  }

  QSize firstWindow{1366, 768};
};

// On a laptop at 125 % with a 40 px bottom panel the room beside the navigation is
// 1001 px across: every page, each with its content (a task and a document open in the
// detail panes and in the full editors, phrase groups in the header, the recycle bins,
// an empty category, the home board laid out on this screen), fits it: no scroll bar across, and every control
// whole in the window, where the page as a whole or a pane of it shows it. Each page is
// saved as the screen shows it, in both schemes.
class LaptopPageRoom : public PageRoomScreens {
 protected:
  static constexpr Screen kLaptop{1366, 768, 1.25, 0, 40};
  void SetUp() override {
    firstWindow = kLaptop.window();
    PageRoomScreens::SetUp();
  }
  void expectEveryPageFitsAcross() {
    view->resize(kLaptop.window());
    std::vector<State> states(std::begin(kStates), std::end(kStates));
    states.insert(states.end(), std::begin(kFullEditorStates), std::end(kFullEditorStates));
    for (const State& state : states) {
      SCOPED_TRACE(state.name);
      QWidget* page = show(state);
      ASSERT_NE(page, nullptr);
      // The page's content loads and lays itself out after it shows: wait for it to fit.
      QStringList bars, cut;
      waitUntil([&] {
        bars = sidewaysBars(page);
        cut = cutAcross(page, scroll->viewport());
        return page->width() == scroll->viewport()->width() && !scroll->horizontalScrollBar()->isVisible() &&
               bars.isEmpty() && cut.isEmpty();
      });
      EXPECT_EQ(page->width(), scroll->viewport()->width())
          << "page " << page->width() << " wide (least " << page->minimumSizeHint().width() << ") in a room of "
          << scroll->viewport()->width();
      EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());
      EXPECT_EQ(bars, QStringList());
      EXPECT_EQ(cut, QStringList());
      testutil::saveScreenshot(QStringLiteral("page_room_%1_%2_%3")
                                   .arg(kLaptop.name(), QLatin1String(state.name),
                                        QLatin1String(dark ? "dark" : "light")),
                               QPixmap::fromImage(renderAtScale(view, kLaptop.scale)));
    }
  }
};

TEST_F(LaptopPageRoom, EveryPageFitsTheWindowAcross) { expectEveryPageFitsAcross(); }

class LaptopPageRoomDark : public LaptopPageRoom {
 protected:
  void SetUp() override {
    dark = true;
    LaptopPageRoom::SetUp();
  }
};

TEST_F(LaptopPageRoomDark, EveryPageFitsTheWindowAcross) { expectEveryPageFitsAcross(); }

// At scale 1 on a large screen and in the minimum window the pages are laid out as
// ever: the reminders' and the documents' sidebar 316 px, list 600 px and the detail pane
// taking the rest; four columns of phrase cards; and every control whole in the window.
TEST_F(PageRoomScreens, AtScale1OnALargeScreenThePagesKeepTheirLayout) {
  for (const Screen& screen : {Screen{1920, 1080, 1.0}, Screen{1366, 768, 1.0}}) {
    SCOPED_TRACE(screen.name().toStdString());
    view->resize(screen.window());
    for (const State& state : kStates) {
      SCOPED_TRACE(state.name);
      QWidget* page = show(state);
      ASSERT_NE(page, nullptr);
      const int room = scroll->viewport()->width();
      EXPECT_TRUE(waitUntil([&] { return page->width() == room; }));
      // The page's content loads and lays itself out after it shows: each check waits for its state.
      EXPECT_SOON_EQ(cutAcross(page, scroll->viewport()), QStringList());
      auto across = [page](const QWidget* w) { return std::pair{w->mapTo(page, QPoint(0, 0)).x(), w->width()}; };
      if (auto* alarm = qobject_cast<app::alarm::AlarmPage*>(page)) {
        EXPECT_SOON_EQ(across(alarm->findChild<QWidget*>(QStringLiteral("alarmLeft"))), std::pair(0, 315));
        EXPECT_SOON_EQ(across(alarm->taskList()), std::pair(316, 599));
        EXPECT_SOON_EQ(across(alarm->detail()), std::pair(916, room - 916));
      }
      if (auto* docs = qobject_cast<app::docs::DocPage*>(page)) {
        EXPECT_SOON_EQ(across(docs->sidebar()), std::pair(0, 316));
        EXPECT_SOON_EQ(across(docs->listPane()), std::pair(316, 600));
        EXPECT_SOON_EQ(across(docs->findChild<QWidget*>(QStringLiteral("docDetailPane"))), std::pair(916, room - 916));
      }
      if (auto* phrases = qobject_cast<app::phrase::page::PhrasePage*>(page); phrases && phrases->grid()->isVisible())
        EXPECT_SOON_EQ(phrases->grid()->columns(), 4);
    }
  }
}

// In a window narrower than a full editor beside the sidebar needs, the page scrolls
// across rather than squeezing the editor: the editor keeps its least width and, scrolled
// to the end, its right edge is in view.
TEST_F(PageRoomScreens, InASmallWindowTheFullEditorsKeepTheirLeastWidthAndThePageScrolls) {
  view->resize(QSize(860, 540));
  for (const State& state : kFullEditorStates) {
    SCOPED_TRACE(state.name);
    QWidget* page = show(state);
    ASSERT_NE(page, nullptr);
    auto* alarm = qobject_cast<app::alarm::AlarmPage*>(page);
    auto* docs = qobject_cast<app::docs::DocPage*>(page);
    QWidget* editor = alarm ? alarm->editorWidget() : docs ? docs->fullscreenEditor() : nullptr;
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(waitUntil([&] {
      return editor->width() >= editor->minimumSizeHint().width() && page->width() > scroll->viewport()->width() &&
             scroll->horizontalScrollBar()->isVisible();
    })) << "editor " << editor->width() << " wide (least " << editor->minimumSizeHint().width() << "), page "
        << page->width() << " in a room of " << scroll->viewport()->width();
    scroll->horizontalScrollBar()->setValue(scroll->horizontalScrollBar()->maximum());
    EXPECT_TRUE(waitUntil([&] {
      const QRect r = inViewport(editor, scroll->viewport());
      return r.left() >= 0 && r.right() <= scroll->viewport()->rect().right();
    }));
  }
}
