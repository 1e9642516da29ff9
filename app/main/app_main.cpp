#include "app/main/app_main.h"

#include <QCoreApplication>
#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>
#include <QtConcurrent/QtConcurrentRun>
#include <cstdio>

#include <QTimer>

#include "app/core/api/api_client.h"
#include "app/core/api/app_token_backends.h"
#include "app/core/api/db_key_source.h"
#include "app/core/api/token_store.h"
#include "app/core/database_manager/database_manager.h"
#include "app/core/device/device_fingerprint.h"
#include "app/core/editor/emoji/recent_emoji_store.h"
#include "app/core/foundation/debug_log.h"
#include "app/core/foundation/shared_preferences.h"
#include "app/core/security/secure_store.h"
#include "app/modules/alarm/media/media_crypto.h"
#include "app/core/database_manager/db_encrypt_migrator.h"
#include "app/core/database_manager/legacy_data_migrator.h"
#include "app/core/foundation/app_paths.h"
#include "app/core/foundation/app_version.h"
#include "app/core/foundation/error_hooks.h"
#include "app/core/foundation/launch_args.h"
#include "app/core/foundation/single_instance_guard.h"
#include "app/core/security/db_key_store.h"
#include "app/core/security/secret_log.h"

namespace app {
namespace {

// The content of one engine. Destroying it removes the widgets it put in the view.
class EngineContent : public engine::AppInstance {
 public:
  explicit EngineContent(engine::EngineContext& context) : context_(context) {
    root_ = new QWidget(context.view());
    root_->setObjectName(QString::fromStdString(context.entrypoint()));
    auto* layout = context.view()->layout();
    if (!layout) layout = new QVBoxLayout(context.view());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(root_);
  }
  ~EngineContent() override { delete root_.data(); }  // the view may have taken it already

  QWidget* root() const { return root_; }

 protected:
  engine::EngineContext& context_;

 private:
  QPointer<QWidget> root_;
};

// Brings the main window to the front (also out of the tray). Until the window
// manager bridge exists this acts on the view's top-level window directly.
void showMainWindow(QWidget* view) {
  QWidget* window = view ? view->window() : nullptr;
  if (!window) return;
  if (window->isMinimized()) window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
  window->show();
  window->raise();
  window->activateWindow();
}

// The main engine: runs the start-up steps in their fixed order on the event loop.
// Steps that wait (launch arguments, single-instance guard) continue from their
// callbacks; nothing here blocks the GUI thread. Everything is dropped with the
// engine.
class MainEngine : public EngineContent {
 public:
  explicit MainEngine(engine::EngineContext& context)
      : EngineContent(context), steps_(new QObject), guard_(new SingleInstanceGuard) {}
  ~MainEngine() override {
    steps_.reset();  // no start-up step runs on a half-destroyed engine
    if (api::ApiClient::instance() == apiClient_.get()) api::ApiClient::setInstance(nullptr);
    if (api::TokenStore::instance() == tokens_.get()) api::TokenStore::setInstance(nullptr);
  }

  void start() {
    // 1. The UI toolkit is the host's Qt application: nothing to set up here.

    // 2. The running version, as the build gave it to the host.
    AppVersion::init(context_.hostVersion());

    // 3. Launch arguments from the host ("--autostart" when started at log-on).
    LaunchArgs::init(context_.messenger(), steps_.get(), [this] { ensureSingleInstance(); });
  }

 private:
  // 4. Only one app process: a second start wakes the first one and exits with 0.
  void ensureSingleInstance() {
    QPointer<QWidget> view = context_.view();
    guard_->ensure(
        [view] { showMainWindow(view); },
        [this](bool first) {
          if (!first) {
            QCoreApplication::exit(0);
            return;
          }
          runInRootZone([this] { afterGuard(); });
        });
  }

  void afterGuard() {
    // 5. Console error hooks (toolkit errors and uncaught platform errors).
    installConsoleErrorHandlers();
    // 6. Debug-log hooks in front of them.
    installErrorLogHandlers();
    // Errors that escape an event handler reach the platform chain through the host.
    context_.setUncaughtErrorHandler([](const std::string& error) {
      return reportPlatformError(QString::fromStdString(error), captureStackTrace());
    });

    // The account services of the main engine: token store over the secure store and
    // the preferences, the API client, and the key server behind the database key.
    secretBackend_ = std::make_unique<api::SecureStoreBackend>(SecureStore::instance());
    prefsBackend_ = std::make_unique<api::SharedPreferencesBackend>(SharedPreferences::getInstance());
    tokens_ = std::make_unique<api::TokenStore>(*secretBackend_, *prefsBackend_, vorlenta::Clock::system());
    api::TokenStore::setInstance(tokens_.get());
    apiClient_ = std::make_unique<api::ApiClient>(*tokens_, device::DeviceFingerprint::instance());
    api::ApiClient::setInstance(apiClient_.get());
    DbKeyStore::instance().setServerSource(std::make_shared<api::ApiDbKeySource>(*apiClient_));

    // 7. Legacy tokens from the preferences into the secure store.
    tokens_->migrateLegacyTokens().then(steps_.get(), [this] { afterTokenMigration(); });
  }

  void afterTokenMigration() {
    // 8. Mark an upgrade as installed (UpdateChecker.markInstalledIfUpgraded, updates).
    // 9. Removal of stale update folders, started without waiting (updates).

    // 10. Window setup (window manager bridge): size, centre and minimum size
    //     1366 x 768, title, hidden title bar; shown and focused, or hidden at
    //     autostart; maximised; minimum size again; close hides to the tray.
    if (LaunchArgs::autostart()) {
      std::printf("[launch-args] 开机自启 → 隐藏主窗口，驻留托盘\n");
      std::fflush(stdout);
    }

    // 11. AppExitBridge.init, AlarmSoundPlayer.init (exit bridge, sounds).
    // 12. HotkeyChannel.init, ScreenshotCapture.init (hotkeys, screenshots);
    //     the recent emojis of this engine from the preferences.
    recentEmojiPrefs_ = std::make_unique<emoji::SharedPrefsStringList>(SharedPreferences::getInstance());
    recentEmojis_ = std::make_unique<emoji::RecentEmojiStore>(recentEmojiPrefs_.get());
    recentEmojis_->load();

    // 13. Scope hooks through which the database layer sets and reads the scope.
    AppPathsScope::installHooks([](const std::optional<QString>& uuid) { AppPaths::setAccountScope(uuid); },
                                [] { return AppPaths::accountScope(); });

    // 14. Boot account uuid → account scope (none: guest).
    resolveBootUuid([this](const QString& uuid) {
      if (uuid.isEmpty())
        AppPaths::setAccountScope(std::nullopt);
      else
        AppPaths::setAccountScope(uuid);
      openDatabase(AppPaths::accountScope());
    });
  }

  // The cached user uuid; without one but with a token, the profile from the server
  // (5 s at most). Any failure starts this run as a guest.
  void resolveBootUuid(std::function<void(const QString&)> done) {
    const QString cached = tokens_->cachedUserUUID().value_or(QString());
    if (!cached.isEmpty()) {
      done(cached);
      return;
    }
    tokens_->accessToken().then(steps_.get(), [this, done](std::optional<QString> token) {
      if (!token || token->isEmpty()) {
        done(QString());
        return;
      }
      // Whichever comes first, the answer or the time limit, decides; the other is ignored.
      auto decided = std::make_shared<bool>(false);
      auto finish = [decided, done](const QString& uuid) {
        if (*decided) return;
        *decided = true;
        done(uuid);
      };
      QTimer::singleShot(5000, steps_.get(), [finish] {
        dlog(QStringLiteral("[boot] 补 user_uuid 失败（不阻断，按 guest 起）: TimeoutException"));
        finish(QString());
      });
      apiClient_->profile()
          .then(steps_.get(), [this, decided, finish](const api::Json& profile) {
            if (*decided) return;
            QString uuid;
            if (profile.is_object()) {
              auto it = profile.find("user_uuid");
              if (it != profile.end() && it->is_string()) uuid = QString::fromStdString(it->get<std::string>());
              else if (it != profile.end() && it->is_number_integer()) uuid = QString::number(it->get<long long>());
            }
            if (uuid.isEmpty()) {
              dlog(QStringLiteral("[boot] 服务端 profile 未返回 user_uuid（服务端版本过旧？）"));
              finish(QString());
              return;
            }
            tokens_->setUserUUID(uuid);
            dlog(QStringLiteral("[boot] 已从服务端补齐 user_uuid ✓（原缺：老登录早于 uuid 上线）"));
            finish(uuid);
          })
          .onFailed(steps_.get(), [finish](const std::exception& e) {
            if (const auto* api = dynamic_cast<const api::ApiException*>(&e))
              dlog(QStringLiteral("[boot] 补 user_uuid 失败（不阻断，按 guest 起）: ") + api->toString());
            else
              dlog(QStringLiteral("[boot] 补 user_uuid 失败（不阻断，按 guest 起）: ") + QString::fromUtf8(e.what()));
            finish(QString());
          });
    });
  }

  // 15.–19. Legacy data move, database key, plain-to-encrypted upgrade, the
  // start-up database, removal of the plain backup. File and key work runs off the
  // GUI thread; each step continues from the one before.
  void openDatabase(const std::optional<QString>& uuid) {
    // 15. Legacy data move into the scope folder.
    LegacyDataMigrator::runIfNeeded(uuid).then(steps_.get(), [this, uuid](bool) {
      // 16. Database key (none for a guest or when unavailable).
      DbKeyStore::instance().resolve(uuid).then(steps_.get(), [this](DekResult key) {
        const std::optional<QString> dek = key.canOpenEncrypted() ? key.dek : std::nullopt;
        if (key.status == DekStatus::unavailable)
          seclog::write(QStringLiteral("[dbenc] 密钥不可得 → 拒绝进入：") + key.message.value_or(QString()));
        const QString scope = AppPaths::dataDir().value_or(QString());
        const QString file = scope.isEmpty() ? QString() : scope + QStringLiteral("/vorlenta.db");
        // 17. A swap interrupted by a crash is recovered first; then the upgrade.
        QtConcurrent::run([file, dek] {
          if (file.isEmpty()) return;
          DbEncryptMigrator::recoverInterruptedUpgrade(file, dek);
          if (dek) DbEncryptMigrator::upgradeIfPlainNow(file, dek);
        })
            .then(steps_.get(), [this, file, dek] { afterUpgrade(file, dek); })
            .onFailed(steps_.get(), [this, file, dek](const std::exception& e) {
              seclog::write(QStringLiteral("[dbenc] 启动升级检查失败（继续，保持原状）: ") + QString::fromUtf8(e.what()));
              afterUpgrade(file, dek);
            });
      });
    });
  }

  void afterUpgrade(const QString& file, const std::optional<QString>& dek) {
    // 18. The start-up database, handed to the database manager as its initial one.
    databases_ = std::make_unique<DatabaseManager>(DatabaseManager::openScopeDatabase(dek));
    databases_->database();
    // 19. Removal of the plain backup once the encrypted file proved itself (not awaited).
    if (!file.isEmpty()) (void)QtConcurrent::run([file, dek] { DbEncryptMigrator::cleanupPlainBak(file, dek); });

    // 20. Media key of this engine: the database key's 32 bytes; none (or a key text
    //     that does not parse): media encryption off.
    mediaCrypto_ = std::make_unique<media::MediaCrypto>(
        &context_.messenger(), [](const QString& text, QString* error) -> std::optional<QByteArray> {
          try {
            return DbKeyStore::parseDek(text);
          } catch (const DekFormatError& e) {
            if (error) *error = e.text();
            return std::nullopt;
          }
        });
    mediaCrypto_->setKeyFromString(dek.value_or(QString()));
    // 21. Reminder-window bridge over the start-up database.
    // 22. Update-window handlers.
    // 23. Logout hook (DatabaseManager::closeForLogout).

    // 24. The screens, inside the top-level error trap.
    context_.scheduleFrame();
  }

  // Declared first so that they go last: the services below refer to them.
  std::unique_ptr<api::SecureStoreBackend> secretBackend_;
  std::unique_ptr<api::SharedPreferencesBackend> prefsBackend_;
  std::unique_ptr<api::TokenStore> tokens_;
  std::unique_ptr<api::ApiClient> apiClient_;
  std::unique_ptr<media::MediaCrypto> mediaCrypto_;      // engine-local media key
  std::unique_ptr<emoji::SharedPrefsStringList> recentEmojiPrefs_;
  std::unique_ptr<emoji::RecentEmojiStore> recentEmojis_;  // engine-local recent emojis
  std::unique_ptr<QObject> steps_;                // context of the pending start-up callbacks
  std::unique_ptr<SingleInstanceGuard> guard_;    // listens for the life of the engine
  std::unique_ptr<DatabaseManager> databases_;    // the scope database of the main engine
};

}  // namespace

std::unique_ptr<engine::AppInstance> runMain(engine::EngineContext& context) {
  auto main = std::make_unique<MainEngine>(context);
  main->start();
  return main;
}

std::unique_ptr<engine::AppInstance> runSecondary(engine::EngineContext& context) {
  auto content = std::make_unique<EngineContent>(context);
  context.scheduleFrame();
  return content;
}

}  // namespace app
