#pragma once
// The main window of a guest with content of its own, for the tests that look at the
// pages on the screens people have: the start as a guest, the pages shown from the side
// navigation, and tasks and documents added the way a user adds them. Each fixture
// chooses its window's size and how much content it adds.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollArea>
#include <QTest>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/main/app_main.h"
#include "app/modules/alarm/page/alarm_page.h"
#include "app/modules/alarm/page/task_list_model.h"
#include "app/modules/alarm/page/task_list_pane.h"
#include "app/modules/docs/page/doc_page.h"
#include "app/modules/docs/page/quick_add.h"
#include "app/widgets/frame/home_page.h"
#include "app/widgets/frame/side_nav.h"
#include "app/widgets/gate/app_gate.h"
#include "main_window_session.h"
#include "support/desktop_palette.h"
#include "support/fake_host.h"
#include "support/qt_test_util.h"
#include "support/shown_widget.h"

namespace screentest {

// A press and release of `button` at `at` in `w`, sent to it.
inline void mouse(QWidget* w, QPointF at, Qt::MouseButton button) {
  for (auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
    QMouseEvent e(type, at, w->mapTo(w->window(), at.toPoint()), w->mapToGlobal(at), button,
                  type == QEvent::MouseButtonPress ? button : Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
  }
}

// A left click at the middle of `w`.
inline void click(QWidget* w) { mouse(w, QRectF(w->rect()).center(), Qt::LeftButton); }

class GuestMainWindow : public testing::Test {
 protected:
  // Starts the program as a guest nobody logged in as before (in the dark scheme where
  // `dark` is set) and shows its window at `size` on the home board.
  void startGuest(QSize size) {
    forgetLogins();
    if (dark) palette.emplace(testutil::breezeDarkPalette());
    context = std::make_unique<testhost::FakeEngineContext>();
    launchArgs = std::make_unique<testhost::FakeLaunchArgs>(context->hostMessenger(), std::vector<std::string>{});
    windows = std::make_unique<testhost::FakeWindowManager>(context->hostMessenger());
    lifecycle = std::make_unique<testhost::FakeLifecycleHost>(context->hostMessenger());
    app::MainOptions options;
    options.singleInstancePort = 0;
    instance = app::runMain(*context, options);
    ASSERT_TRUE(testutil::waitUntil([&] { return context->framesRequested() > 0; }));
    auto* gate = context->view()->findChild<app::widgets::AppGate*>();
    home = context->view()->findChild<app::frame::HomePage*>();
    ASSERT_TRUE(gate && home);
    ASSERT_TRUE(testutil::waitUntil([&] { return gate->currentPage() == home; }));
    view = context->view();
    view->resize(size);
    view->show();
    scroll = home->pageScroll();
  }

  void TearDown() override {
    instance.reset();
    testutil::drainEvents();
    palette.reset();
  }

  // Whether `page` is the page shown, laid out in its place beside the navigation (the
  // layouts asked for so far done first).
  bool laidOutInPlace(const QWidget* page) const {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    return page && page == home->currentPage() && page->isVisible() && page->parentWidget() &&
           page->geometry() == page->parentWidget()->rect();
  }

  // Shows the page of the navigation's tile `tile` with a click on the tile; the page,
  // once it is the one shown and laid out (nullptr when it never is).
  QWidget* showPage(int tile) {
    click(home->sideNav()->tile(tile));
    QWidget* page = nullptr;
    const bool shown = testutil::waitUntil([&] {
      page = home->currentPage();
      return home->sideNav()->selectedIndex() == tile && laidOutInPlace(page);
    });
    EXPECT_TRUE(shown) << "the page of tile " << tile << " is not shown";
    return shown ? page : nullptr;
  }

  // Adds `count` tasks titled `title(i)` with the reminders' quick add, then moves the
  // last one added to the recycle bin from its menu.
  void addTasks(int count, const std::function<QString(int)>& title) {
    auto* page = qobject_cast<app::alarm::AlarmPage*>(showPage(1));
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(testutil::waitUntil([&] { return page->hasOpened(); }));
    auto* list = page->taskList();
    for (int i = 0; i < count; ++i) {
      const int before = list->model()->rowCount();
      list->quickAddField()->setText(title(i));
      QTest::keyClick(list->quickAddField(), Qt::Key_Return);
      ASSERT_TRUE(testutil::waitUntil([&] { return list->model()->rowCount() > before; })) << i;
    }
    const QModelIndex first = list->model()->index(list->model()->rowCount() - 1, 0);
    const QRect r = list->listView()->visualRect(first);
    list->showTaskMenu(list->model()->taskOf(*list->model()->item(first.row()))->task.id,
                       list->listView()->viewport()->mapTo(view, r.center()), false);
    QWidget* remove = nullptr;
    ASSERT_TRUE(testutil::waitUntil(
        [&] { return (remove = testutil::shownChild<QWidget>(page, QStringLiteral("menu_delete"))); }));
    click(remove);
    ASSERT_TRUE(
        testutil::waitUntil([&] { return !testutil::shownChild<QWidget>(page, QStringLiteral("menu_delete")); }));
  }

  // Adds `count` documents titled `title(i)` with the documents' quick add.
  void addDocuments(int count, const std::function<QString(int)>& title) {
    auto* page = qobject_cast<app::docs::DocPage*>(showPage(2));
    ASSERT_NE(page, nullptr);
    for (int i = 0; i < count; ++i) {
      page->quickAdd()->field()->setText(title(i));
      QTest::keyClick(page->quickAdd()->field(), Qt::Key_Return);
      ASSERT_TRUE(testutil::waitUntil([&] { return page->quickAdd()->field()->text().isEmpty(); })) << i;
    }
  }

  bool dark = false;  // the desktop, and so the program, in the dark scheme
  std::optional<testutil::DesktopPalette> palette;
  std::unique_ptr<testhost::FakeEngineContext> context;
  std::unique_ptr<testhost::FakeLaunchArgs> launchArgs;
  std::unique_ptr<testhost::FakeWindowManager> windows;
  std::unique_ptr<testhost::FakeLifecycleHost> lifecycle;
  std::unique_ptr<app::MainApp> instance;
  app::frame::HomePage* home = nullptr;
  QWidget* view = nullptr;
  QScrollArea* scroll = nullptr;
};

}  // namespace screentest
