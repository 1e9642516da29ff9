#pragma once
// The documents page over the test database: preferences in memory, the page state on
// the fixture's DAO, and the page itself, 1400 x 800 and shown, made by openPage().
// DocFlowFixture: the page state and a shown host widget for the flows that open dialogs.

#include "app/core/foundation/shared_preferences.h"
#include "app/modules/docs/page/doc_page.h"
#include "app/modules/docs/state/doc_page_state.h"
#include "app/widgets/dialogs/move_to_dialog.h"
#include "app/widgets/dialogs/name_dialogs.h"
#include "docs_test_support.h"
#include "support/shown_widget.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QTest>

#include <memory>
#include <optional>

namespace docs_test {

// Answers the name dialog that is open in `window` with `text`.
inline void answerName(QWidget* window, const QString& text) {
  ASSERT_TRUE(testutil::waitUntil([&] { return testutil::shownChild<app::widgets::NameInputDialog>(window) != nullptr; }));
  QPointer<app::widgets::NameInputDialog> d = testutil::shownChild<app::widgets::NameInputDialog>(window);
  d->field()->edit()->setText(text);
  d->confirmButton()->click();
  // The next dialog of a test must not be this one on its way out.
  ASSERT_TRUE(testutil::waitUntil([&] { return !d || !d->isVisible(); })) << "the name dialog stays open";
}

class DocPageFixture : public DocDaoFixture {
 protected:
  void SetUp() override {
    DocDaoFixture::SetUp();
    prefs = app::SharedPreferences::load(QString());
    state = std::make_unique<app::docs::DocPageState>(clock);
    state->setPreferences(prefs.get());
    state->bindDao(dao);
  }
  void TearDown() override {
    page.reset();
    state.reset();
    DocDaoFixture::TearDown();
  }
  // `pending`: the document another page asked to show.
  void openPage(std::optional<QString> pending = std::nullopt) {
    app::docs::DocPageServices s;
    s.state = state.get();
    s.takePendingDocId = [pending]() mutable {
      auto p = pending;
      pending.reset();
      return p;
    };
    page = std::make_unique<app::docs::DocPage>(s);
    page->resize(1400, 800);
    page->show();
    // The page starts up (pending document, search text cleared, stored choices) in a
    // call its constructor queued; it runs before the test types or clicks.
    QCoreApplication::sendPostedEvents(page.get(), QEvent::MetaCall);
    ASSERT_TRUE(testutil::waitUntil([&] { return holdsStoredRows(*state); }))
        << "the page state never caught up with the database";
  }
  std::unique_ptr<app::SharedPreferences> prefs;
  std::unique_ptr<app::docs::DocPageState> state;
  std::unique_ptr<app::docs::DocPage> page;
};

// The page state on the fixture's DAO and a shown 1000 x 700 host for the flows' dialogs.
class DocFlowFixture : public DocDaoFixture {
 protected:
  void SetUp() override {
    DocDaoFixture::SetUp();
    state = std::make_unique<app::docs::DocPageState>(clock);
    state->bindDao(dao);
    host = std::make_unique<QWidget>();
    host->resize(1000, 700);
    host->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(host.get()));
  }
  void TearDown() override {
    host.reset();
    state.reset();
    DocDaoFixture::TearDown();
  }
  // Waits until the page state holds what the database holds (its streams deliver on the
  // event loop): the flows plan their writes from it.
  void waitForState() {
    EXPECT_TRUE(testutil::waitUntil([&] { return holdsStoredRows(*state); }))
        << "the page state never caught up with the database";
  }
  // The move dialog on screen (a closed one waits for deletion, hidden).
  app::widgets::MoveToDialog* dialog() { return testutil::shownChild<app::widgets::MoveToDialog>(host.get()); }

  std::unique_ptr<app::docs::DocPageState> state;
  std::unique_ptr<QWidget> host;
};

}  // namespace docs_test
