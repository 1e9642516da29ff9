#include "app/main/gate_hooks.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <cstdio>
#include <QFuture>
#include <algorithm>
#include <limits>
#include <memory>

#include "app/core/account/auth_controller.h"
#include "app/core/account/public_config.h"
#include "app/core/account/usage_reporter.h"
#include "app/core/database_manager/database_manager.h"
#include "app/core/foundation/app_version.h"
#include "app/core/foundation/debug_log.h"
#include "app/core/foundation/shared_preferences.h"
#include "app/core/quota/attachment_types.h"
#include "app/core/sync/sync_service_provider.h"
#include "app/main/app_services.h"
#include "app/main/main_reminders.h"
#include "app/main/phrase_hotkeys.h"
#include "app/modules/alarm/data/alarm_dao.h"
#include "app/modules/alarm/providers/alarm_dao_provider.h"
#include "app/modules/alarm/services/preset_category.h"
#include "app/modules/update/update_prompts.h"
#include "app/modules/alarm/sound/chime_engine.h"
#include "common/futures.h"

namespace app {
namespace {

using Done = gate::GateHooks::Done;

// Runs `done` once `future` finished, whether it succeeded, failed or was cancelled
// (every service here handles its own failures; the gate only needs to go on); never
// once `context` is gone.
void whenFinished(QObject* context, QFuture<void> future, Done done) {
  auto once = std::make_shared<Done>(std::move(done));
  auto run = [once] {
    if (!*once) return;
    Done d = std::move(*once);
    *once = nullptr;
    d();
  };
  future | vorlenta::futures::then(context, run)
      | vorlenta::futures::onFailed(context, [run](const std::exception&) { run(); })
      | vorlenta::futures::onCanceled(context, run);
}

// Adds the preset categories to the reminders of the current database when they are
// due (PresetCategory says when, from `prefs`); `done` once finished, also after a
// failure. Nothing is seeded without the reminders or the preferences.
void seedPresets(QObject* context, MainReminders* reminders, SharedPreferences* prefs, bool initialized, bool loggedIn,
                 Done done) {
  std::shared_ptr<alarm::AlarmDao> dao = reminders ? reminders->daos().dao() : nullptr;
  if (!dao || !prefs) return done();
  QFuture<void> seeding = alarm::PresetCategory::seedIfNeeded(*dao, initialized, loggedIn, *prefs);
  // The DAO stays alive until the seeding finished.
  whenFinished(context, seeding, [dao, done = std::move(done)] { done(); });
}

}  // namespace

gate::LoginState toLoginState(const account::AuthState& state) {
  gate::LoginState s;
  s.initialized = state.initialized;
  s.loggedIn = state.loggedIn;
  s.hadLogin = state.hadLogin;
  s.pendingDeletion = state.pendingDeletion;
  return s;
}

gate::GateHooks mainGateHooks(const AppServices& services, DatabaseManager* databases, QWidget* screens, PhraseHotkeys* phrases,
                              sync::SyncServiceProvider* syncs, MainReminders* reminders,
                              update::UpdatePrompts* updatePrompts) {
  gate::GateHooks hooks;
  // The context of the hooks' continuations: it goes with the hooks, whose owner goes
  // before the services they point to, so a late answer never reaches a service that
  // is gone.
  auto alive = std::make_shared<QObject>();
  QPointer<account::AuthController> auth(services.auth);
  hooks.loginState = [auth] { return auth ? toLoginState(auth->state()) : gate::LoginState{}; };
  // Work started here may finish after the engine (and its services) went.
  QPointer<account::UsageReporter> usage(services.usage);
  QPointer<account::PublicConfig> config(services.config);
  SharedPreferences* prefs = services.prefs;
  hooks.startupWork = [alive, phrases, reminders, prefs, usage, auth](Done done) {
    QObject* context = alive.get();
    auto afterInit = [context, phrases, reminders, prefs, auth, usage, done = std::move(done)]() mutable {
      // The shortcut hub, for the engine's whole life (it is not awaited).
      if (phrases) phrases->startHub();
      const gate::LoginState state = auth ? toLoginState(auth->state()) : gate::LoginState{};
      seedPresets(context, reminders, prefs, state.initialized, state.loggedIn,
                  [context, usage, done = std::move(done)]() mutable {
        if (!usage) return done();
        whenFinished(context, usage->onAppStart(), std::move(done));
      });
    };
    if (!auth) return afterInit();
    whenFinished(context, auth->init(), std::move(afterInit));
  };
  if (reminders) {
    hooks.startChimeEngine = [reminders] { reminders->chime().start(); };
    hooks.stopChimeEngine = [reminders] { reminders->chime().stop(); };
    // A login adds the presets to the account's reminders unless the server reports the
    // account as initialized (not awaited).
    hooks.seedAfterLogin = [alive, reminders, prefs](const gate::LoginState& next) {
      seedPresets(alive.get(), reminders, prefs, next.initialized, true, [] {});
    };
    hooks.startReminderScheduler = [reminders] { reminders->startScheduler(); };
    hooks.stopReminderScheduler = [reminders] { reminders->stopScheduler(); };
  }
  QPointer<update::UpdatePrompts> prompts(updatePrompts);
  if (config) {
    hooks.startPublicConfig = [alive, config, root = QPointer<QWidget>(screens), prompts] {
      config->loadCache();
      // After the first refresh and the next frame: the start-up update check.
      whenFinished(alive.get(), config->refresh(), [config, root, prompts] {
        QTimer::singleShot(0, QCoreApplication::instance(), [config, root, prompts] {
          const std::optional<QString> updateVersion =
              config && config->update() ? std::optional<QString>(config->update()->version) : std::nullopt;
          dlog(gate::startupUpdateCheckLine(!root.isNull(), AppVersion::value(), updateVersion));
          if (root.isNull()) {
            std::printf("%s\n", gate::kStartupUpdateCheckSkipped);
            std::fflush(stdout);
            return;
          }
          // The start-up prompt, not awaited.
          if (prompts) (void)prompts->maybePromptUpdate();
        });
      });
    };
  }
  if (syncs) {
    // A background cycle, not awaited (the service reports its own failures).
    hooks.startSync = [syncs] { (void)syncs->syncInBackground(); };
    hooks.cleanUpGuestMedia = [syncs] {
      if (auto media = syncs->media()) (void)media->gcOrphanMediaRefs();
    };
  }
  if (services.attachmentTypes) {
    hooks.refreshAttachmentTypes = [types = QPointer<quota::AttachmentTypesController>(services.attachmentTypes)] {
      if (types) (void)types->refreshFromServer();
    };
  }
  hooks.checkSessionExpiry = [alive, auth](Done done) {
    if (!auth) return done();
    whenFinished(alive.get(), auth->checkAndForceLogoutIfExpired(), std::move(done));
  };
  hooks.statsPass = [alive, databases, prompts, usage, config](Done done) {
    QObject* context = alive.get();
    // ... the configuration refresh, then the update prompt.
    auto refresh = [context, done = std::move(done), prompts, config]() mutable {
      auto prompt = [context, done = std::move(done), prompts]() mutable {
        if (!prompts) return done();
        whenFinished(context, prompts->promptUpdateFromCycle(), std::move(done));
      };
      if (!config) return prompt();
      whenFinished(context, config->refresh(), std::move(prompt));
    };
    std::shared_ptr<db::AppDatabase> db = databases ? databases->database() : nullptr;
    if (!db || !usage) return refresh();
    whenFinished(context, usage->statsTick(std::move(db)), std::move(refresh));
  };
  if (config) {
    hooks.statsIntervalSeconds = [config]() -> std::optional<int> {
      // A server value beyond int range counts as the longest interval.
      if (!config) return std::nullopt;
      const qint64 seconds = config->statsIntervalSeconds();
      return static_cast<int>(std::min<qint64>(seconds, std::numeric_limits<int>::max()));
    };
    hooks.listenPublicConfig = [config](std::function<void()> onChange) {
      if (!config) return std::function<void()>([] {});
      auto connection = QObject::connect(config.data(), &account::PublicConfig::changed, QCoreApplication::instance(),
                                         std::move(onChange));
      return std::function<void()>([connection] { QObject::disconnect(connection); });
    };
  }
  if (phrases) {
    // Failed registrations of the host's hotkey channel reach the gate's handler.
    auto connection = std::make_shared<QMetaObject::Connection>();
    hooks.setHotkeyFailureHandler = [channel = &phrases->channel(),
                                     connection](std::function<void(const QString&)> handler) {
      QObject::disconnect(*connection);
      if (handler)
        *connection = QObject::connect(channel, &phrase::HotkeyChannel::registerFailed, channel, std::move(handler));
    };
  }
  if (usage) {
    hooks.onAppClose = [usage] {
      if (usage) (void)usage->onAppClose();
    };
  }
  return hooks;
}

}  // namespace app
