#pragma once
// The home store of the board tests: an in-memory database on a manual clock at
// 2026-03-07 09:00, the home DAO over it, the page state bound to it and empty
// preferences. closeStore() lets the database's last answers arrive before it goes.
#include <QDate>
#include <QDateTime>
#include <QTime>
#include <memory>
#include <vector>

#include "app/core/database/open_database.h"
#include "app/core/foundation/shared_preferences.h"
#include "app/modules/home/data/home_dao.h"
#include "app/modules/home/state/home_state.h"
#include "common/clock.h"
#include "support/qt_test_util.h"

namespace testhome {

// Preferences kept until the test program ends, as the program's own last as long as
// it does: a seed the board began ends with a write of its preferences, also when the
// board, and the test that showed it, are gone.
inline app::SharedPreferences* keepForTheProgram(std::unique_ptr<app::SharedPreferences> prefs) {
  static std::vector<std::unique_ptr<app::SharedPreferences>> kept;
  kept.push_back(std::move(prefs));
  return kept.back().get();
}

struct HomeTestStore {
  void openStore() {
    clock.setLocal(QDateTime(QDate(2026, 3, 7), QTime(9, 0)));
    app::db::OpenOptions o;
    o.clock = &clock;
    db = app::db::openInMemoryDatabase(o);
    dao = std::make_shared<app::home::HomeDao>(db, &clock);
    prefs = app::SharedPreferences::load(QString());
    state = std::make_unique<app::home::HomeState>(&clock);
    state->bindDao(dao);
  }
  void closeStore() {
    state.reset();
    dao.reset();
    testutil::drainEvents(10);
    db.reset();
    keepForTheProgram(std::move(prefs));
  }

  vorlenta::ManualClock clock;
  std::shared_ptr<app::db::AppDatabase> db;
  std::shared_ptr<app::home::HomeDao> dao;
  std::unique_ptr<app::SharedPreferences> prefs;
  std::unique_ptr<app::home::HomeState> state;
};

}  // namespace testhome
