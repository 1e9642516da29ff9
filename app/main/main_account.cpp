/*
 * Ties the account screens to the main engine's services. mainAccountEnv packs the services into
 * one shared environment of callbacks, leaving out those whose service is null, and
 * installAccountScreens hands that environment to the gate's login and recovery pages and to the
 * title bar's profile action. The screens thus reach sync, databases and windows only through the
 * callbacks. The final sync before a logout gets its own handling, because the sync service can be
 * replaced while it runs.
 */
#include "app/main/main_account.h"

#include <QPointer>

#include "app/core/account/account_data_migration.h"
#include "app/core/account/auth_controller.h"
#include "app/core/database_manager/database_manager.h"
#include "app/core/sync/sync_service_provider.h"
#include "app/core/window/window_manager_client.h"
#include "app/main/app_main.h"
#include "app/main/main_window_setup.h"
#include "app/modules/account/screens/login_page.h"
#include "app/modules/account/screens/profile_dialog.h"
#include "app/modules/account/screens/profile_opener.h"
#include "app/modules/account/screens/recovery_page.h"
#include "app/widgets/frame/home_page.h"
#include "app/widgets/frame/title_bar.h"
#include "app/widgets/gate/app_gate.h"
#include "app/widgets/gate/snack_bar.h"
#include "common/futures.h"

namespace app {

namespace futures = vorlenta::futures;
using account_screens::AccountEnv;
using account_screens::Env;
using account_screens::FinalSync;

// Starts the last sync and returns its future with a stop function. Stop shuts the service down
// only if the provider replaced it since the start; a service that is still the current one is
// left running for further use.
FinalSync finalSyncBeforeLogout(sync::SyncServiceProvider& syncs, int limitMs) {
  // Taken before the sync starts, as the provider may hold a different service by the time stop is
  // called.
  std::shared_ptr<sync::SyncService> service = syncs.service();
  auto replaced = std::make_shared<bool>(false);
  auto connection = std::make_shared<QMetaObject::Connection>();
  *connection = QObject::connect(&syncs, &sync::SyncServiceProvider::serviceChanged, &syncs, [replaced, connection] {
    *replaced = true;
    // One change is enough to know that the service is no longer current, so the connection
    // removes itself.
    QObject::disconnect(*connection);
  });
  // Held weakly, so the stop function does not keep a replaced service alive; if it is already
  // gone, stop has nothing to shut down.
  std::weak_ptr<sync::SyncService> weak = service;
  FinalSync f;
  f.done = syncs.syncBeforeLogout(limitMs);
  f.stop = [weak, replaced, connection] {
    QObject::disconnect(*connection);
    if (auto running = weak.lock(); running && *replaced) running->shutDown();
  };
  return f;
}

Env mainAccountEnv(const MainAccountServices& s, MainScreens& screens) {
  auto env = std::make_shared<AccountEnv>();
  env->auth = s.auth;
  env->client = s.client;
  account::AccountServices moving;
  moving.databases = s.databases;
  moving.client = s.client;
  moving.tokens = s.tokens;
  moving.keys = s.keys;
  moving.mediaCipher = mediaFileCipher();
  moving.mediaKeys = s.mediaKeys;
  // Captures the bundle by value, so it outlasts this function; the services it points to must
  // outlive the environment.
  env->moveIntoAccount = [moving](const api::AuthResult& result) {
    return account::AccountDataMigration::onLoginSuccess(moving, result, result.userUuid);
  };
  // The callbacks ask the provider for its service on each call instead of keeping one, so they
  // follow a replacement.
  if (auto* syncs = s.syncs) {
    env->syncInBackground = [syncs] { (void)syncs->syncInBackground(); };
    env->syncNow = [syncs] { return syncs->service()->sync(false); };
    env->syncBusy = [syncs] { return syncs->service()->busy(); };
    env->syncBeforeLogout = [syncs](int limitMs) { return finalSyncBeforeLogout(*syncs, limitMs); };
    env->watchSyncEnds = [syncs](QObject* context, std::function<void()> ended) {
      // The provider passes on the state changes of the current service; a change that
      // leaves it idle is the end of a cycle.
      QObject::connect(syncs, &sync::SyncServiceProvider::stateChanged, context, [syncs, ended = std::move(ended)] {
        if (!syncs->service()->busy()) ended();
      });
    };
  }
  if (auto* databases = s.databases) {
    // The database travels as shared_ptr<void>, which keeps it open without showing its type to
    // the screens. pendingCount casts it back, so it must be given a pointer that came from
    // currentDatabase.
    env->currentDatabase = [databases]() -> std::shared_ptr<void> { return databases->database(); };
    env->pendingCount = [](std::shared_ptr<void> db) {
      return account::AccountDataMigration::pendingCount(std::static_pointer_cast<db::AppDatabase>(db));
    };
    env->liveItemCount = [databases] {
      return account::AccountDataMigration::localSummary(databases->database())
          | futures::then([](const account::LocalSummary& summary) { return summary.contentRows; });
    };
  }
  env->prefs = s.prefs;
  env->recentEmojis = s.recentEmojis;
  if (auto* windows = s.windows) env->hideWindow = [windows] { (void)windows->hide(); };
  // Guarded, because a message may arrive after the gate is gone; it is then dropped.
  QPointer<widgets::AppGate> gate = screens.gate();
  env->messageBar = [gate](const QString& text) {
    if (gate) gate->snackBar()->showMessage(text);
  };
  return env;
}

void installAccountScreens(MainScreens& screens, const Env& env) {
  // The profile dialog's cached profile goes with every logout.
  if (env->auth) {
    QObject::connect(env->auth, &account::AuthController::loggedOut, env->auth,
                     [] { account_screens::ProfileDialog::clearCache(); });
  }
  if (widgets::AppGate* gate = screens.gate()) {
    // The factories hold the shared environment, so it lives as long as they do, and each call
    // makes a new page.
    gate->setLoginPageFactory([env] { return new account_screens::LoginPage(env); });
    gate->setRecoveryPageFactory([env] { return new account_screens::AccountRecoveryPage(env); });
  }
  if (frame::HomePage* home = screens.home()) {
    QPointer<frame::HomePage> context(home);
    // Guards against a home page that is already destroyed, since the dialog needs it as its
    // parent.
    home->titleBar()->setProfileAction([context, env] {
      if (context) (void)account_screens::showAccountDialog(context, env);
    });
  }
}

}  // namespace app
