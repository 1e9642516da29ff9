#pragma once
// The documents page over the test database: preferences in memory, the page state on
// the fixture's DAO, and the page itself, 1400 x 800 and shown, made by openPage().

#include "app/core/foundation/shared_preferences.h"
#include "app/modules/docs/page/doc_page.h"
#include "app/modules/docs/state/doc_page_state.h"
#include "docs_test_support.h"

#include <memory>
#include <optional>

namespace docs_test {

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
    testutil::drainEvents(10);
  }
  std::unique_ptr<app::SharedPreferences> prefs;
  std::unique_ptr<app::docs::DocPageState> state;
  std::unique_ptr<app::docs::DocPage> page;
};

}  // namespace docs_test
