#pragma once
// What the account screens work with, handed in by the start-up: the login state, the
// API client, the move into an account, the sync service's calls, the preferences of
// the manual sync, the clock and the main window's own actions. Every screen holds the
// same shared instance.

#include <QFuture>
#include <QObject>
#include <functional>
#include <memory>
#include <stdexcept>

#include "app/core/api/auth_result.h"
#include "common/futures.h"

namespace vorlenta {
class Clock;
}
namespace app::account {
class AuthController;
}
namespace app::emoji {
class RecentEmojiStore;
}
namespace app::api {
class ApiClient;
class PreferenceStore;
}  // namespace app::api

namespace app::account_screens {

// The last cycle before a logout: its outcome (false once it is over, whatever it gave)
// and the end of the logout attempt (called once, also when the user stays logged in),
// which stops the cycle when the login it served is gone.
struct FinalSync {
  QFuture<bool> done;
  std::function<void()> stop;
};

struct AccountEnv {
  account::AuthController* auth = nullptr;
  api::ApiClient* client = nullptr;
  // The move into the account after the server accepted a login (stores the login,
  // switches the scope, moves guest data); fails when the account cannot be opened.
  std::function<QFuture<bool>(const api::AuthResult& result)> moveIntoAccount;

  // The sync service: a cycle started without waiting, the awaited manual cycle, its
  // single-flight flag, and the forced last cycle before a logout within a time limit.
  std::function<void()> syncInBackground;
  std::function<QFuture<bool>()> syncNow;
  std::function<bool()> syncBusy;
  std::function<FinalSync(int limitMs)> syncBeforeLogout;
  // Calls `ended` whenever a cycle ends (whatever its outcome), for as long as
  // `context` lives.
  std::function<void(QObject* context, std::function<void()> ended)> watchSyncEnds;
  int logoutSyncLimitMs = 300'000;

  // The local database as it is now (taken before a logout), counted later.
  std::function<std::shared_ptr<void>()> currentDatabase;
  // Rows not yet uploaded of a database taken by currentDatabase.
  std::function<QFuture<qint64>(std::shared_ptr<void> db)> pendingCount;
  // Live tasks, documents and phrases of the current database.
  std::function<QFuture<qint64>()> liveItemCount;

  emoji::RecentEmojiStore* recentEmojis = nullptr;  // the avatar picker's recent row
  api::PreferenceStore* prefs = nullptr;  // "vorlenta_last_manual_sync_at"
  const vorlenta::Clock* clock = nullptr;  // none: the system clock

  // The main window: hide it (the app keeps running) and show a message bar at its
  // bottom.
  std::function<void()> hideWindow;
  std::function<void(const QString&)> messageBar;
};

using Env = std::shared_ptr<const AccountEnv>;

// What a screen's call to the API client gives when there is no client: a future that
// failed with "no client".
template <class T>
QFuture<T> noClient() {
  return vorlenta::futures::settledFuture<T>([]() -> T { throw std::runtime_error("no client"); });
}

}  // namespace app::account_screens
