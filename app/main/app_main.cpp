#include "app/main/app_main.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QPointer>
#include <QSslCertificate>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <QtConcurrent/QtConcurrentRun>
#include <cstdio>
#include <utility>

#include "app/core/api/api_client.h"
#include "app/core/api/api_settings.h"
#include "app/core/api/app_token_backends.h"
#include "app/core/api/db_key_source.h"
#include "app/core/api/logout_hook.h"
#include "app/core/api/token_store.h"
#include "app/core/clipboard/clipboard_client.h"
#include "app/core/database_manager/database_manager.h"
#include "app/core/device/device_fingerprint.h"
#include "app/core/editor/emoji/recent_emoji_store.h"
#include "app/core/editor/recent_colors.h"
#include "app/core/foundation/debug_log.h"
#include "app/core/foundation/shared_preferences.h"
#include "app/core/lifecycle/app_exit_bridge.h"
#include "app/core/lifecycle/autostart.h"
#include "app/core/media/attachment_store.h"
#include "app/core/media/image_store.h"
#include "app/core/media/media_crypto.h"
#include "app/core/shell/shell_clients.h"
#include "app/core/security/secure_store.h"
#include "app/core/account/auth_controller.h"
#include "app/core/account/public_config.h"
#include "app/core/account/usage_reporter.h"
#include "app/core/quota/attachment_types.h"
#include "app/core/sync/released_media_sweeps.h"
#include "app/core/sync/sync_service_provider.h"
#include "app/core/update/update_checker.h"
#include "app/core/update/update_state.h"
#include "app/main/app_services.h"
#include "app/main/gate_hooks.h"
#include "app/main/home_module_data.h"
#include "app/main/main_account.h"
#include "app/main/main_pages.h"
#include "app/main/main_reminders.h"
#include "app/main/main_settings.h"
#include "app/main/main_updates.h"
#include "app/main/module_sync_data.h"
#include "app/modules/update/update_prompts.h"
#include "app/widgets/controls/app_palette.h"
#include "app/widgets/dialogs/dialog_parts.h"
#include "app/widgets/editor/editor_app_services.h"
#include "app/widgets/editor/menu_action_bridge.h"
#include "app/widgets/frame/home_page.h"
#include "app/widgets/frame/title_bar.h"
#include "app/main/phrase_hotkeys.h"
#include "app/main/update_startup.h"
#include "app/modules/alarm/alarm_page_owner.h"
#include "app/modules/alarm/models/repeat_rule.h"
#include "app/modules/docs/page/docs_page_owner.h"
#include "app/modules/phrase/page/phrase_page_model.h"
#include "app/modules/phrase/page/phrases_page_owner.h"
#include "app/modules/home/board/home_page_owner.h"
#include "app/platform/desktop/animation_switch.h"
#include "app/platform/desktop/color_scheme.h"
#include "app/platform/desktop/portal_settings.h"
#include "app/modules/screenshot/settings/screenshot_hotkey.h"
#include "app/widgets/free_card/free_card_cursor.h"
#include "app/core/database_manager/db_encrypt_migrator.h"
#include "app/core/database_manager/legacy_data_migrator.h"
#include "app/core/foundation/app_paths.h"
#include "app/core/foundation/app_version.h"
#include "app/core/foundation/error_hooks.h"
#include "app/core/foundation/launch_args.h"
#include "app/core/foundation/single_instance_guard.h"
#include "app/core/security/db_key_store.h"
#include "app/core/security/secret_log.h"
#include "app/main/boot_uuid.h"
#include "app/main/main_window_setup.h"
#include "common/test_addresses.h"
#include "common/futures.h"

namespace app {

MediaFileCipher mediaFileCipher() {
  return {&media::MediaCrypto::isEncryptedBytes, &media::MediaCrypto::aesGcmEncrypt};
}

namespace {

// How long the main window waits for the desktop's colour scheme before it shows
// anyway (a portal answers within milliseconds; a hung one gets no more than this).
constexpr int kSchemeWaitMs = 300;

// Test hook, set only by the tests that run the real program against the fake API
// server over HTTPS: the certificates of the PEM file named by VRLNT_TEST_CA_FILE are
// trusted besides the system's, by the API client and the update downloads, but only
// while the API address is on this computer (an installed program keeps the system's
// trust whatever its environment says).
QList<QSslCertificate> testCaCertificates() {
  const QString file = qEnvironmentVariable("VRLNT_TEST_CA_FILE");
  if (file.isEmpty() || !vorlenta::net::allowsTestCertificates(api::defaultApiBaseUrl())) return {};
  return QSslCertificate::fromPath(file);
}

// The content of one engine, as the app instance `Base`. Destroying it removes the
// widgets it put in the view.
template <class Base = engine::AppInstance>
class EngineContent : public Base {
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

// The main engine: runs the start-up steps in their fixed order on the event loop.
// Steps that wait (launch arguments, single-instance guard, window set-up, token,
// key and file work) continue from their callbacks; nothing here blocks the GUI
// thread. An exception that escapes a step is logged by the top-level error trap.
// Everything is dropped with the engine.
class MainEngine : public EngineContent<MainApp> {
 public:
  MainEngine(engine::EngineContext& context, const MainOptions& options)
      : EngineContent(context),
        steps_(new QObject),
        guard_(new SingleInstanceGuard(options.singleInstancePort)),
        windows_(std::make_unique<window::WindowManagerClient>(context.messenger())),
        hideToTray_(std::make_unique<HideToTrayListener>(*windows_)) {
    // The process's preferences: the one store over its file, shared by whoever the
    // start-up hands it to.
    services_.prefs = &SharedPreferences::getInstance();
    services_.fingerprint = &fingerprint_;
    services_.dbKeys = &dbKeys_;
  }
  ~MainEngine() override {
    // The dialogs over the window go first: they are the window's children and would
    // outlive the engine and the services they use (the menu bridge, the hotkey guard).
    if (root()) widgets::destroyDialogsOver(root()->window());
    // The engine detaches: the app closes (final usage figures), then the screens go.
    if (screens_) screens_->engineDetached();
    screens_.reset();
    steps_.reset();  // no start-up step runs on a half-destroyed engine
    if (logoutHookSet_) api::setLogoutHook(nullptr);
    windows_->removeListener(hideToTray_.get());
  }

  sync::SyncServiceProvider* syncs() const override { return syncs_.get(); }
  update::UpdateChecker* updateChecker() const override { return updateChecker_.get(); }
  const AppServices& services() const override { return services_; }

  void start() {
    // The running version, as the build gave it to the host.
    AppVersion::init(context_.hostVersion());

    // Launch arguments from the host (an autostart flag when started at log-on).
    LaunchArgs::init(context_.messenger(), steps_.get(), step([this] { ensureSingleInstance(); }));
  }

 private:
  // A start-up step run inside the top-level error trap.
  std::function<void()> step(std::function<void()> fn) {
    return [fn = std::move(fn)] { runInRootZone(fn); };
  }

  // Only one app process: a second start wakes the first one and exits with 0.
  void ensureSingleInstance() {
    guard_->ensure(
        [this] {
          // Another start of the app: the main window comes back (also from the tray).
          windows_->show() | vorlenta::futures::onFailed(steps_.get(), [](const std::exception& e) {
            std::printf("[single-instance] wake show failed: %s\n", e.what());
            std::fflush(stdout);
          });
        },
        [this](bool first) {
          if (!first) {
            QCoreApplication::exit(0);
            return;
          }
          runInRootZone([this] { afterGuard(); });
        });
  }

  void afterGuard() {
    // Console error hooks (toolkit errors and uncaught platform errors), then the
    // debug-log hooks in front of them.
    installConsoleErrorHandlers();
    installErrorLogHandlers();
    // The theme follows the colour scheme the desktop prefers, from its settings portal;
    // asked now, so that its answer is in before the main window shows.
    colorScheme_ = std::make_unique<platform::DesktopColorScheme>();
    // Errors that escape an event handler reach the platform chain through the host;
    // once the screens run, the top-level error trap takes them.
    context_.setUncaughtErrorHandler([this](const std::string& error) {
      if (screensRunning_) {
        logRootZoneError(QString::fromStdString(error), captureStackTrace());
        return true;
      }
      return reportPlatformError(QString::fromStdString(error), captureStackTrace());
    });

    // The account services of the main engine: token store over the secure store and
    // the preferences, the API client, and the key server behind the database key.
    secretBackend_ = std::make_unique<api::SecureStoreBackend>(secureStore_);
    prefsBackend_ = std::make_unique<api::SharedPreferencesBackend>(SharedPreferences::getInstance());
    tokens_ = std::make_unique<api::TokenStore>(*secretBackend_, *prefsBackend_, vorlenta::Clock::system());
    apiClient_ = std::make_unique<api::ApiClient>(*tokens_, fingerprint_);
    if (const QList<QSslCertificate> ca = testCaCertificates(); !ca.isEmpty()) apiClient_->addTrustedCaForTests(ca);
    services_.tokens = tokens_.get();
    services_.client = apiClient_.get();
    // The account services over the client: usage statistics, the public
    // configuration and the allowed attachment types (handed to the editors with
    // editorServices()).
    usage_ = std::make_unique<account::UsageReporter>(*prefsBackend_, vorlenta::Clock::system(), apiClient_.get());
    config_ = std::make_unique<account::PublicConfig>(*prefsBackend_, apiClient_.get());
    attachmentTypes_ = std::make_unique<quota::AttachmentTypesController>(*prefsBackend_, apiClient_.get());
    services_.usage = usage_.get();
    services_.config = config_.get();
    services_.attachmentTypes = attachmentTypes_.get();
    // The login state over the client and the tokens ("login" events to the reporter).
    auth_ = std::make_unique<account::AuthController>(*apiClient_, *tokens_, usage_.get());
    services_.auth = auth_.get();
    dbKeys_.setServerSource(std::make_shared<api::ApiDbKeySource>(*apiClient_));

    // Legacy tokens from the preferences into the secure store.
    tokens_->migrateLegacyTokens() | vorlenta::futures::then(steps_.get(), step([this] { afterTokenMigration(); }));
  }

  void afterTokenMigration() {
    // [updates] The process's update checker, fed with the public configuration's
    // update entry. An upgrade that now runs clears the update record (awaited; a
    // failed save does not stop start-up); then old update folders are removed beside
    // the rest of start-up.
    update::CheckerOptions checkerOptions;
    checkerOptions.fingerprint = &fingerprint_;
    checkerOptions.downloader.extraCaCertificates = testCaCertificates();
    updateChecker_ = std::make_unique<update::UpdateChecker>(*prefsBackend_, std::move(checkerOptions));
    feedUpdateEntry(*config_, *updateChecker_);
    // The update screens over the checker: prompts, the check-update dialog and the
    // bridge to the host's update windows.
    // They quit through the exit bridge, made later in the start-up (until then a quit
    // does nothing).
    updates_ = std::make_unique<MainUpdates>(
        context_.messenger(), *prefsBackend_, *updateChecker_, windows_.get(),
        [this]() -> QWidget* { return screens_ ? screens_->home() : nullptr; },
        [bridge = exitBridgeSlot_] {
          if (AppExitBridge* exit = *bridge) exit->requestQuit();
        });
    update::markInstalledIfUpgraded(*prefsBackend_, AppVersion::value())
        | vorlenta::futures::then(steps_.get(), step([this] { afterUpdateRecord(); }))
        | vorlenta::futures::onFailed(steps_.get(), [this](const std::exception&) { runInRootZone([this] { afterUpdateRecord(); }); });
  }

  void afterUpdateRecord() {
    (void)cleanupStaleUpdateDirs(*prefsBackend_);

    // The main window: size, title, frameless; hidden in the tray at autostart,
    // otherwise shown; maximised; closing hides it. It shows in the desktop's scheme:
    // the application palette takes it once the portal has answered (or has been given
    // a moment to), and follows it until the screens take over.
    whenSchemeKnown(step([this] {
      followSchemeUntilScreens();
      initWindow(*windows_, LaunchArgs::autostart(), hideToTray_.get(), steps_.get(),
                 step([this] { afterWindowSetup(); }));
    }));
  }

  // Runs `then` once the portal has answered the first read of the colour scheme, at
  // the latest after kSchemeWaitMs; never blocks.
  void whenSchemeKnown(std::function<void()> then) {
    if (colorScheme_->answered()) return then();
    auto pending = std::make_shared<std::function<void()>>(std::move(then));
    auto run = [pending] {
      if (!*pending) return;
      const std::function<void()> fn = std::exchange(*pending, nullptr);
      fn();
    };
    QObject::connect(colorScheme_.get(), &platform::DesktopColorScheme::firstAnswered, steps_.get(), run);
    QTimer::singleShot(kSchemeWaitMs, steps_.get(), run);
  }

  void followSchemeUntilScreens() {
    auto apply = [this] {
      if (!screens_) widgets::applyThemePalette(desktopBrightness(colorScheme_.get()));
    };
    apply();
    QObject::connect(colorScheme_.get(), &platform::DesktopColorScheme::changed, steps_.get(), apply);
  }

  void afterWindowSetup() {
    // The host's lifecycle and autostart channels.
    // Its exit report: the running time and the pending usage events, sent before
    // the database closes.
    exitBridge_ = std::make_unique<AppExitBridge>(context_.messenger(),
                                                  [usage = usage_.get()] { return usage->onAppClose(); });
    *exitBridgeSlot_ = exitBridge_.get();
    autostart_ = std::make_unique<Autostart>(context_.messenger());
    services_.exitBridge = exitBridge_.get();
    services_.autostart = autostart_.get();
    // The shell clients: file icons, the shell menu and system actions; handed to the
    // home board, its folder cards, the reminders and their page below.
    shell_ = std::make_unique<shell::ShellClients>(context_.messenger());
    // The host's cursor for the free-positioned cards of the home board.
    freeCardCursor_ = std::make_unique<widgets::FreeCardCursor>(context_.messenger());

    // The host's clipboard: phrases are copied and pictures pasted through it (handed
    // to the phrase hotkeys and the reminders, phrases and home pages).
    clipboard_ = std::make_unique<clipboard::ClipboardClient>(context_.messenger());
    // [hotkeys, screenshots] The hotkey channel (with the keyboard guard), and the
    // screenshot capture with its global hotkey (its settings page "截图" works on it).
    phrases_ = std::make_unique<PhraseHotkeys>(context_.messenger(), clipboard_.get());
    screenshots_ = std::make_unique<screenshot::ScreenshotCapture>(context_.messenger(),
                                                                 SharedPreferences::getInstance());
    screenshots_->init();

    // The recent emojis of this engine, from the preferences.
    recentEmojiPrefs_ = std::make_unique<emoji::SharedPrefsStringList>(SharedPreferences::getInstance());
    recentEmojis_ = std::make_unique<emoji::RecentEmojiStore>(recentEmojiPrefs_.get());
    recentEmojis_->load();
    // The recent colours of the editors' colour grids, beside them.
    recentColors_ = std::make_unique<editor::RecentColors>(recentEmojiPrefs_.get());
    recentColors_->load();

    // Boot account uuid → account scope (none: guest).
    resolveBootUuid(*tokens_, *apiClient_, steps_.get(), [this](const QString& uuid) {
      runInRootZone([this, uuid] {
        if (uuid.isEmpty())
          AppPaths::setAccountScope(std::nullopt);
        else
          AppPaths::setAccountScope(uuid);
        openDatabase(AppPaths::accountScope());
      });
    });
  }

  // Legacy data move, database key, plain-to-encrypted upgrade, the start-up
  // database, removal of the plain backup. File and key work runs off the GUI
  // thread; each step continues from the one before.
  void openDatabase(const std::optional<QString>& uuid) {
    // Legacy data move into the scope folder; media keep the media module's file format.
    LegacyDataMigrator::runIfNeeded(uuid, mediaFileCipher()) | vorlenta::futures::then(steps_.get(), [this, uuid](bool) {
      // Database key (none for a guest or when unavailable).
      dbKeys_.resolve(uuid) | vorlenta::futures::then(steps_.get(), [this](DekResult key) {
        const std::optional<QString> dek = key.canOpenEncrypted() ? key.dek : std::nullopt;
        if (key.status == DekStatus::unavailable)
          seclog::write(QStringLiteral("[dbenc] 密钥不可得 → 拒绝进入：") + key.message.value_or(QString()));
        const QString scope = AppPaths::dataDir().value_or(QString());
        const QString file = scope.isEmpty() ? QString() : scope + QStringLiteral("/vorlenta.db");
        // A swap interrupted by a crash is recovered first; then the upgrade.
        QtConcurrent::run([file, dek] {
          if (file.isEmpty()) return;
          DbEncryptMigrator::recoverInterruptedUpgrade(file, dek);
          if (dek) DbEncryptMigrator::upgradeIfPlainNow(file, dek);
        })
            | vorlenta::futures::then(steps_.get(), step([this, file, dek] { afterUpgrade(file, dek); }))
            | vorlenta::futures::onFailed(steps_.get(), [this, file, dek](const std::exception& e) {
              seclog::write(QStringLiteral("[dbenc] 启动升级检查失败（继续，保持原状）: ") + QString::fromUtf8(e.what()));
              runInRootZone([this, file, dek] { afterUpgrade(file, dek); });
            });
      });
    });
  }

  void afterUpgrade(const QString& file, const std::optional<QString>& dek) {
    // The start-up database, handed to the database manager as its initial one.
    databases_ = std::make_unique<DatabaseManager>(DatabaseManager::openScopeDatabase(dek));
    databases_->database();
    // Removal of the plain backup once the encrypted file proved itself (not awaited).
    if (!file.isEmpty()) (void)QtConcurrent::run([file, dek] { DbEncryptMigrator::cleanupPlainBak(file, dek); });

    // Media key of this engine: the database key's 32 bytes; none (or a key text
    // that does not parse): media encryption off.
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
    // The engine's image store in the current scope folder, and the phrases over the
    // database manager (the shortcut hub starts with the gate's start-up work).
    imageStore_ = std::make_unique<media::ImageStore>(*mediaCrypto_,
                                                      [] { return AppPaths::dataDir().value_or(QString()); });
    attachments_ = std::make_unique<media::AttachmentStore>(*mediaCrypto_,
                                                            [] { return AppPaths::dataDir().value_or(QString()); });
    phrases_->attach(*databases_, *imageStore_, *usage_);

    // [sync] The sync service of the current database, made anew on every database
    // switch; its cycle state in the preferences. The gate starts the cycles.
    sync::SyncProviderDeps syncDeps;
    syncDeps.databases = databases_.get();
    syncDeps.client = apiClient_.get();
    syncDeps.tokens = tokens_.get();
    syncDeps.prefs = prefsBackend_.get();
    syncDeps.repeatReading = &alarm::RepeatRule::canonicalConfig;
    syncDeps.dataAccess = [images = imageStore_.get()](std::shared_ptr<db::AppDatabase> db) {
      return moduleSyncData(std::move(db), nullptr, images);
    };
    // The cycle's update prompt is started, not awaited. A cycle may outlive the engine:
    // then it prompts nothing.
    QPointer<update::UpdatePrompts> prompts(updates_ ? &updates_->prompts() : nullptr);
    const sync::AppSyncServices sideServices{usage_.get(), config_.get(), attachmentTypes_.get()};
    syncDeps.hooks = [prompts, sideServices](std::shared_ptr<db::AppDatabase> db) {
      sync::SyncHooks hooks = sync::appSyncHooks(std::move(db), sideServices);
      hooks.updatePrompt = [prompts]() -> QFuture<void> {
        if (!prompts) return QtFuture::makeReadyFuture();
        return prompts->promptUpdateFromCycle();
      };
      return hooks;
    };
    syncDeps.images = imageStore_.get();
    syncDeps.attachments = attachments_.get();
    syncs_ = std::make_unique<sync::SyncServiceProvider>(std::move(syncDeps));
    // [media] A picture that an editor or a save stops holding goes once nothing names it,
    // swept against the database of the content that held it (also at quit, logout and
    // account switch, before that database is left).
    releasedSweeps_ = std::make_unique<sync::ReleasedMediaSweeps>(
        imageStore_->holds(),
        [this]() -> std::shared_ptr<sync::MediaSyncService> { return syncs_ ? syncs_->media() : nullptr; });

    // [reminder window] The reminders of the main engine: the pop-up bridge with a
    // data-access object over the current database, the scheduler the gate runs, and
    // the engine's sounds (the host's player, its arbiter and the hourly chime).
    reminders_ = std::make_unique<MainReminders>(context_.messenger(), *databases_, *windows_, *imageStore_,
                                                 *attachments_, SharedPreferences::getInstance(), *exitBridge_,
                                                 shell_->systemAction);
    // The update window's buttons reach the update screens.
    if (updates_) reminders_->updateWindowActions().setHandlers(updates_->windowHandlers());
    // The reminders page's services, for the page registered with the screens.
    alarmPage_ = alarm::installAlarmPageOwner(
        reminders_->daos(), SharedPreferences::getInstance(), reminders_->pickSavePath(), reminders_->bridge(), reminders_->soundArbiter(), *imageStore_,
        [this] { return screens_ ? &screens_->pendingSelection() : nullptr; },
        [this] { return recentEmojis_.get(); }, attachments_.get(),
        [this]() -> std::shared_ptr<sync::MediaSyncService> { return syncs_ ? syncs_->media() : nullptr; },
        clipboard_.get(), &shell_->systemAction, editorServices());

    // The documents page's services, for the page registered with the screens.
    docsPage_ = std::make_unique<docs::DocsPageOwner>(docs::DocsPageDeps{
        databases_.get(), imageStore_.get(), attachments_.get(),
        [this]() -> std::shared_ptr<sync::MediaSyncService> { return syncs_ ? syncs_->media() : nullptr; },
        [this] { return recentEmojis_.get(); },
        [this] { return screens_ ? &screens_->pendingSelection() : nullptr; }, &SharedPreferences::getInstance(),
        account::usageEventSink(*usage_), editorServices()});
    // The phrases page's services, over the phrases DAO provider of the hotkeys.
    phrasesPage_ = std::make_unique<phrase::page::PhrasesPageOwner>(phrase::page::PhrasesPageDeps{
        phrases_->provider(), &SharedPreferences::getInstance(), [this] { return recentEmojis_.get(); },
        clipboard_.get(), &phrases_->guard(), &menuBridge_});

    // The home board's services, for the page registered with the screens: its folder
    // grids over the shell clients, its top bar over the announcements.
    home::HomePageDeps homeDeps;
    homeDeps.databases = databases_.get();
    homeDeps.preferences = &SharedPreferences::getInstance();
    homeDeps.pending = [this] { return screens_ ? &screens_->pendingSelection() : nullptr; };
    homeDeps.navIndex = [this] { return screens_ ? &screens_->navIndex() : nullptr; };
    // One copied mark for the phrases page and the board.
    homeDeps.links = homeModuleLinks({&reminders_->daos(), databases_.get(), &docsPage_->state(), phrases_->provider(),
                                      &phrasesPage_->model().copied(), clipboard_.get()});
    homeDeps.selectTaskCategory = [this](const QString& id) {
      if (alarmPage_) alarmPage_->selectCategory(id);
    };
    homeDeps.fileIcons = &shell_->fileIcons;
    homeDeps.shellMenu = &shell_->shellMenu;
    homeDeps.system = &shell_->systemAction;
    homeDeps.cursor = freeCardCursor_.get();
    homeDeps.folderShell = home::FolderShellServices::fromShellClients(*shell_);
    // Announcement links go to the desktop's handler (the bar lets only http, https and
    // mailto through).
    home::TopBarServices homeTopBar;
    homeTopBar.config = config_.get();
    homeTopBar.openUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    // Motion follows the desktop's setting, read from its settings portal.
    animations_ = std::make_unique<platform::AnimationSwitch>(std::make_unique<platform::PortalMotionSource>());
    homeTopBar.animations = animations_.get();
    homeDeps.topBar = std::move(homeTopBar);
    homePage_ = std::make_unique<home::HomePageOwner>(std::move(homeDeps));

    // Logout: once the screens run, the account's database is closed with an empty
    // one in its place, and the media key goes with the account.
    api::setLogoutHook([this] {
      if (!screensRunning_ || !databases_) return;
      databases_->closeForLogout();
      if (mediaCrypto_) mediaCrypto_->scopeSwitchedToGuest();
    });
    logoutHookSet_ = true;

    runScreens();
  }

  // What the engine's rich-text editors share.
  widgets::editor::EditorAppServices editorServices() {
    return {recentColors_.get(), &menuBridge_, attachmentTypes_.get(), clipboard_.get()};
  }

  // The screens, inside the top-level error trap: from here on, errors that escape
  // the main engine's event handlers are logged as root-zone errors.
  void runScreens() {
    screensRunning_ = true;
    // [screens] The root app: the app gate around the home page, in the desktop's
    // theme, over the database manager that holds the start-up database. The gate
    // drives the services gate_hooks.h lists; the side navigation's pages are built
    // over the services made above.
    screens_ = std::make_unique<MainScreens>(
        *windows_, root(),
        mainGateHooks(services_, databases_.get(), root(), phrases_.get(), syncs_.get(), reminders_.get(),
                      updates_ ? &updates_->prompts() : nullptr),
        mainPages(MainPageServices{alarmPage_, screenshots_.get(), [this] { return docsPage_->createPage(); },
                                   [this] { return phrasesPage_->createPage(); },
                                   [this] { return homePage_->createPage(); }}));
    screens_->followLogin(auth_.get());
    screens_->followMotion(animations_.get());  // theme changes fade unless the desktop says no
    screens_->followColorScheme(colorScheme_.get());  // dark or light as the desktop prefers
    // The title bar's menu button: the top-right menu and its dialogs.
    if (screens_->home() && prefsBackend_) {
      std::function<QFuture<void>(QWidget*)> checkUpdate;
      if (updates_) checkUpdate = [updates = updates_.get()](QWidget* c) { return updates->showCheckUpdateDialog(c); };
      installTopRightMenu(*screens_->home()->titleBar(), services_, *prefsBackend_, screens_->gate(), std::move(checkUpdate));
    }
    // [account] The login and recovery pages and the account dialogs.
    installAccountScreens(*screens_, mainAccountEnv({auth_.get(), databases_.get(), apiClient_.get(), tokens_.get(),
                                                     &dbKeys_, prefsBackend_.get(), mediaCrypto_.get(), syncs_.get(),
                                                     windows_.get(), recentEmojis_.get()},
                                                    *screens_));
    context_.scheduleFrame();
  }


  // Declared first so that they go last: the services below refer to them.
  device::DeviceFingerprint fingerprint_;  // over the system's sources
  // The secrets (tokens) under the data root; waits for its queued writes when it goes.
  SecureStore secureStore_{[] { return AppPaths::dataRootDir().value_or(QString()); }, ProtectedData::currentUser()};
  // The keys of the account databases, cached under the data root.
  DbKeyStore dbKeys_{[] { return AppPaths::dataRootDir().value_or(QString()); }, ProtectedData::currentUser()};
  AppServices services_;                   // the services above and below, for the parts built over them
  std::unique_ptr<api::SecureStoreBackend> secretBackend_;
  std::unique_ptr<api::SharedPreferencesBackend> prefsBackend_;
  std::unique_ptr<api::TokenStore> tokens_;
  std::unique_ptr<api::ApiClient> apiClient_;
  std::unique_ptr<account::UsageReporter> usage_;                    // over the client
  std::unique_ptr<account::PublicConfig> config_;                    // over the client
  std::unique_ptr<platform::AnimationSwitch> animations_;  // the desktop's "animations off", followed
  std::unique_ptr<platform::DesktopColorScheme> colorScheme_;  // the desktop's dark or light, followed
  std::unique_ptr<quota::AttachmentTypesController> attachmentTypes_;  // over the client
  std::unique_ptr<account::AuthController> auth_;  // over the client, the tokens and the reporter
  std::unique_ptr<update::UpdateChecker> updateChecker_;  // the process's update checker
  std::unique_ptr<MainUpdates> updates_;                  // over the checker
  std::unique_ptr<media::MediaCrypto> mediaCrypto_;      // engine-local media key
  std::unique_ptr<media::ImageStore> imageStore_;        // over the media key
  std::unique_ptr<media::AttachmentStore> attachments_;  // over the media key
  std::unique_ptr<emoji::SharedPrefsStringList> recentEmojiPrefs_;
  std::unique_ptr<emoji::RecentEmojiStore> recentEmojis_;  // engine-local recent emojis
  std::unique_ptr<editor::RecentColors> recentColors_;      // the editors' recent colours
  widgets::editor::MenuActionBridge menuBridge_;            // the focused editor's menu commands
  std::unique_ptr<QObject> steps_;                // context of the pending start-up callbacks
  std::unique_ptr<SingleInstanceGuard> guard_;    // listens for the life of the engine
  std::unique_ptr<DatabaseManager> databases_;    // the scope database of the main engine
  std::unique_ptr<window::WindowManagerClient> windows_;  // the main window, through the host
  std::unique_ptr<HideToTrayListener> hideToTray_;
  // The exit bridge for those made before it (the update screens); empty until then.
  std::shared_ptr<QPointer<AppExitBridge>> exitBridgeSlot_ = std::make_shared<QPointer<AppExitBridge>>();
  std::unique_ptr<AppExitBridge> exitBridge_;
  std::unique_ptr<Autostart> autostart_;
  std::unique_ptr<shell::ShellClients> shell_;
  std::unique_ptr<widgets::FreeCardCursor> freeCardCursor_;
  std::unique_ptr<clipboard::ClipboardClient> clipboard_;
  std::unique_ptr<PhraseHotkeys> phrases_;  // over the database manager and the image store
  std::unique_ptr<screenshot::ScreenshotCapture> screenshots_;  // the global screenshot hotkey
  std::unique_ptr<sync::SyncServiceProvider> syncs_;  // over the database manager
  // The sweeps of released pictures; goes after the editors (the screens), before the syncs.
  std::unique_ptr<sync::ReleasedMediaSweeps> releasedSweeps_;
  std::unique_ptr<MainReminders> reminders_;  // over the database manager and the media stores
  alarm::AlarmPageOwner* alarmPage_ = nullptr;  // owned by the reminders
  std::unique_ptr<docs::DocsPageOwner> docsPage_;  // the documents page's DAO, state and media
  std::unique_ptr<phrase::page::PhrasesPageOwner> phrasesPage_;  // the phrases page's model and dialogs
  std::unique_ptr<home::HomePageOwner> homePage_;  // the home board's store, state and module lists
  std::unique_ptr<MainScreens> screens_;  // goes before the window manager client
  bool logoutHookSet_ = false;
  bool screensRunning_ = false;  // the root container is known
};

}  // namespace

std::unique_ptr<MainApp> runMain(engine::EngineContext& context, const MainOptions& options) {
  auto main = std::make_unique<MainEngine>(context, options);
  main->start();
  return main;
}

std::unique_ptr<engine::AppInstance> runSecondary(engine::EngineContext& context) {
  auto content = std::make_unique<EngineContent<>>(context);
  context.scheduleFrame();
  return content;
}

}  // namespace app
