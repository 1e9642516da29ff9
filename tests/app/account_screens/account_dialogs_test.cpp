// The login, registration and reset dialogs; the profile dialog's refresh, manual sync
// and logout; the devices and device-limit dialogs; the nickname, e-mail and password
// dialogs. Against the fake API server, with the sync calls under the test's control.
#include "screens_env.h"

#include "app/modules/account/form/code_row.h"
#include "app/modules/account/screens/change_dialogs.h"
#include "app/modules/account/screens/devices_dialogs.h"
#include "app/modules/account/screens/login_dialogs.h"
#include "app/modules/account/screens/profile_dialog.h"
#include "app/modules/account/screens/profile_opener.h"
#include "app/widgets/dialogs/dialog_parts.h"
#include "app/widgets/editor/emoji_picker/emoji_picker.h"

#include <QLineEdit>
#include <QPointer>
#include <functional>
#include <vector>

namespace screenstest {
namespace {

using namespace app::account_screens;
using app::widgets::Brightness;
namespace futures = vorlenta::futures;

// Shared base for the account dialog tests. A test opens a dialog in the real window, drives it
// through its own accessors and methods, and then checks three sides: the toasts shown, what the
// fake server received, and the login state held by `auth`. Most effects arrive asynchronously, so
// checks after a submit go through waitUntil or the EXPECT_SOON macros instead of reading the
// state at once.
class AccountDialogsTest : public ScreensTest {
 protected:
  void SetUp() override {
    ScreensTest::SetUp();
    // The cached profile outlives the dialog that read it, so it would also outlive a test.
    // Without this reset a first opening could show the previous test's e-mail and count, and the
    // checks for a blank name before the first answer would fail.
    ProfileDialog::clearCache();
  }
  template <class D>
  D* waitForDialog() {
    // The outcome of the wait is not passed on separately: after a timeout `found` is still null
    // and that is what the caller gets. Callers therefore check the pointer before they use it.
    D* found = nullptr;
    testutil::waitUntil([&] { return (found = openDialogOf<D>()) != nullptr; });
    return found;
  }
  void loginNow() {
    // Logs in without the login dialog: a stored login is put in place and auth->init() picks it
    // up. Tests that open the profile call this first, so the login dialog's own follow-ups, such
    // as its background sync, play no part in them.
    loginStored(kEmail);
    (void)accounttest::await(auth->init());
    // In a helper, a failed ASSERT returns from the helper and not from the test that called it.
    ASSERT_TRUE(auth->state().loggedIn);
  }
  QPushButton* buttonIn(QWidget* root, const QString& text) {
    // Matches the exact label and skips hidden buttons, so a button of the same text that is not
    // on view is not pressed by mistake. The result is null when nothing matches, and callers here
    // press it without a check, so a changed label shows up as a crash.
    for (auto* b : root->findChildren<QPushButton*>())
      if (b->text() == text && b->isVisible()) return b;
    return nullptr;
  }
  // Escape as the keyboard sends it: to the focused widget, or to the active window
  // when no widget has the focus.
  void pressEscape() {
    QWidget* keys = QApplication::focusWidget();
    if (!keys) keys = QApplication::activeWindow();
    ASSERT_NE(keys, nullptr) << "no window takes keys";
    QTest::keyClick(keys, Qt::Key_Escape);
  }
  // Waits for `done`, deleting what was handed to deleteLater on the way.
  void shoot(const QString& name, QWidget* dialog) {
    // Saves the whole window twice, as name_light and name_dark. The settle after each switch lets
    // the widgets repaint in the new colours first. The brightness goes back to light at the end,
    // so the checks that follow a screenshot run under the same theme as those before it.
    for (auto b : {Brightness::light, Brightness::dark}) {
      setBrightness(b);
      settle();
      testutil::saveScreenshot(name + (b == Brightness::dark ? "_dark" : "_light"), window);
    }
    setBrightness(Brightness::light);
  }
};

// ---- login, registration, reset ----

TEST_F(AccountDialogsTest, LoginDialogChecksOnlyThatBothFieldsAreFilled) {
  (void)openLoginDialog(&window, env);
  auto* dialog = openDialogOf<LoginDialog>();
  ASSERT_NE(dialog, nullptr);
  // Two blanks count as an empty address, so the submit ends in a toast and the server's journal
  // stays empty.
  dialog->email()->setText("  ");
  dialog->password()->setText("x");
  dialog->submit();
  EXPECT_EQ(toasts(), QStringList{"请输入邮箱和密码"});
  EXPECT_EQ(server.journal().size(), 0);
  clearToasts();
  // An address without an at sign is still sent: its format is not checked here, and the refusal
  // comes from the server. The request count of 1 proves that the text got past the local check.
  dialog->email()->setText("no-at-sign");
  dialog->password()->setText("whatever");
  dialog->submit();
  ASSERT_TRUE(testutil::waitUntil([&] { return !dialog->isBusy(); }));
  EXPECT_EQ(server.count("POST", "/api/v1/auth/login"), 1);
  EXPECT_EQ(toasts(), QStringList{"邮箱或密码错误"});
  shoot("account_login_dialog", dialog);
}

TEST_F(AccountDialogsTest, TooManyAttemptsShowsTheMinutes) {
  // One failure is allowed, then a lock of 300 seconds. The loop's first submit uses up the
  // failure and the second meets the lock; 300 / 60 gives the 5 minutes in the toast. Clearing the
  // toasts in each round leaves just the second answer to compare.
  server.setLoginFailureLimit(1, 300);
  (void)openLoginDialog(&window, env);
  auto* dialog = openDialogOf<LoginDialog>();
  dialog->email()->setText(kEmail);
  dialog->password()->setText("bad-password");
  for (int i = 0; i < 2; ++i) {
    clearToasts();
    dialog->submit();
    ASSERT_TRUE(testutil::waitUntil([&] { return !dialog->isBusy(); }));
  }
  EXPECT_EQ(toasts(), QStringList{"尝试次数过多，请5分钟后再试"});
}

TEST_F(AccountDialogsTest, AcceptedLoginClosesStartsASyncAndOpensTheProfile) {
  (void)openLoginDialog(&window, env);
  // A guarded pointer, because an accepted login may delete the dialog before the test looks at it
  // again. The check further down accepts both outcomes: already deleted, or closed and still
  // waiting for deletion.
  QPointer<LoginDialog> dialog = openDialogOf<LoginDialog>();
  dialog->email()->setText(kEmail);
  dialog->password()->setText(kPassword);
  dialog->submit();
  auto* profile = waitForDialog<ProfileDialog>();
  ASSERT_NE(profile, nullptr);
  EXPECT_TRUE(!dialog || dialog->isClosed());
  EXPECT_TRUE(auth->state().loggedIn);
  EXPECT_EQ(backgroundSyncs, 1);
  EXPECT_EQ(moved.size(), 1);
}

TEST_F(AccountDialogsTest, FailedMoveIntoTheAccountIsShownAndLeavesNoLogin) {
  // Makes the step after the accepted password fail. The text must reach the toast unchanged, the
  // login must be undone, and the dialog must stay open and not busy so that the user can try
  // again.
  moveFailure = "取本地库密钥失败：服务端未配置密钥";
  (void)openLoginDialog(&window, env);
  auto* dialog = openDialogOf<LoginDialog>();
  dialog->email()->setText(kEmail);
  dialog->password()->setText(kPassword);
  dialog->submit();
  ASSERT_TRUE(testutil::waitUntil([&] { return !toasts().isEmpty(); }));
  EXPECT_EQ(toasts(), QStringList{moveFailure});
  EXPECT_FALSE(dialog->isClosed());
  EXPECT_FALSE(dialog->isBusy());
  EXPECT_FALSE(auth->state().loggedIn);
  EXPECT_EQ(openDialogOf<ProfileDialog>(), nullptr);
}

TEST_F(AccountDialogsTest, DeviceLimitReplacesTheLoginDialogWithTheTypedValues) {
  // Another device already holds the account's only place.
  app::device::DeviceFingerprint otherFp{apitest::fixedSources(QStringLiteral("0123456789abcdef0123456789abcdef"))};
  // Must be set before either login: the other client then takes the one place, and the login from
  // the dialog is the one that gets refused.
  server.user(kEmail)->deviceLimit = 1;
  {
    // The second client lives just inside this block. Its tokens vanish with it, while the server
    // goes on counting its device, which is all this test needs from it.
    app::api::ApiClientOptions o;
    o.baseUrl = server.baseUrl();
    apitest::MemorySecrets otherSecrets;
    apitest::MemoryPrefs otherPrefs;
    app::api::TokenStore otherTokens{otherSecrets, otherPrefs, clock};
    app::api::ApiClient otherClient(otherTokens, otherFp, o);
    // The fake server's certificate comes from the test's own authority, which a fresh client does
    // not know. Without this call the TLS handshake would fail before any login.
    otherClient.addTrustedCaForTests({pki_->caCertificate});
    (void)accounttest::await(otherClient.login(kEmail, kPassword));
  }
  ASSERT_EQ(server.devices(kEmail).size(), 1);
  (void)openLoginDialog(&window, env);
  QPointer<LoginDialog> login = openDialogOf<LoginDialog>();
  // The blanks around the address must not matter: the account still has to be found, both for
  // this login and for the removal and retry that reuse the typed values.
  login->email()->setText(" " + kEmail + " ");
  login->password()->setText(kPassword);
  login->submit();
  auto* limit = waitForDialog<DeviceLimitDialog>();
  ASSERT_NE(limit, nullptr);
  EXPECT_TRUE(!login || login->isClosed());
  EXPECT_EQ(limit->countLine(), "账号已登录设备 1/1");
  shoot("account_device_limit_dialog", limit);

  // A removal proves the typed account and password, shrinks the list, then the retry logs in.
  ASSERT_EQ(limit->list()->removeButtons().size(), 1);
  limit->list()->removeButtons().first()->click();
  // Read before the event loop runs again, so the row has to be marked as being removed within the
  // click itself, not when the server answers.
  EXPECT_TRUE(limit->isRemoving(limit->devices().first().id));
  ASSERT_TRUE(testutil::waitUntil([&] { return limit->devices().isEmpty(); }));
  EXPECT_EQ(limit->countLine(), "账号已登录设备 0/1");
  EXPECT_TRUE(toasts().contains("设备已删除，可重新登录"));
  limit->retryLogin();
  ASSERT_TRUE(testutil::waitUntil([&] { return auth->state().loggedIn; }));
  EXPECT_NE(waitForDialog<ProfileDialog>(), nullptr);
}

TEST_F(AccountDialogsTest, RegistrationAndResetCheckInTheirOrder) {
  struct Case {
    bool reset;
    QString email, pw, confirm, code, toast;
  };
  // Each row breaks one or more rules, and the expected toast shows which check comes first. Row 3
  // has differing passwords and no code, and the mismatch wins; row 6 has a password of five
  // characters and no code, and the length wins. So the order is address and length, then
  // equality, then the code. A code of one blank counts as missing. The two forms word the missing
  // code differently.
  const Case cases[] = {
      {false, "ann@example.com", "12345", "12345", "1", "请填写邮箱，密码至少 6 位"},
      {false, "bad", "123456", "123456", "1", "请填写邮箱，密码至少 6 位"},
      {false, "ann@example.com", "123456", "654321", "", "两次密码不一致"},
      {false, "ann@example.com", "123456", "123456", " ", "请输入邮箱验证码"},
      {true, "ann@example.com", "123456", "123456", "", "请输入验证码"},
      {true, "ann@example.com", "12345", "12345", "", "请填写邮箱，密码至少 6 位"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.toast.toStdString());
    auto* d = new CodeFormDialog(env, c.reset, &window);
    (void)app::account_form::openDialog(&window, d);
    d->email()->setText(c.email);
    d->password()->setText(c.pw);
    d->confirmation()->setText(c.confirm);
    d->codeRow()->input()->setText(c.code);
    clearToasts();
    d->submit();
    EXPECT_EQ(toasts(), QStringList{c.toast});
    // The dialog is closed and settled before the next case, so a leftover one cannot lie under or
    // beside the next.
    d->dismiss();
    settle();
  }
  EXPECT_EQ(server.journal().size(), 0);
}

TEST_F(AccountDialogsTest, CompletedResetOpensAFreshLoginDialog) {
  (void)openResetPasswordDialog(&window, env);
  auto* reset = openDialogOf<CodeFormDialog>();
  ASSERT_TRUE(reset && reset->isReset());
  reset->email()->setText(kEmail);
  reset->codeRow()->button()->click();
  // The code is made by the server while it handles the request, so it can be read back only once
  // that request has arrived.
  ASSERT_TRUE(testutil::waitUntil([&] { return !server.emailCode(kEmail, "reset").isEmpty(); }));
  shoot("account_reset_dialog_counting", reset);
  reset->codeRow()->input()->setText(server.emailCode(kEmail, "reset"));
  reset->password()->setText("brand-new");
  reset->confirmation()->setText("brand-new");
  clearToasts();
  reset->submit();
  auto* login = waitForDialog<LoginDialog>();
  ASSERT_NE(login, nullptr);
  // The login dialog that follows a reset is a new one: the address typed into the reset form is
  // not carried over.
  EXPECT_TRUE(login->email()->text().isEmpty());
  EXPECT_TRUE(toasts().contains("密码已重置，请重新登录"));
  EXPECT_EQ(server.user(kEmail)->password, "brand-new");
}

TEST_F(AccountDialogsTest, RegisterDialogScreenshot) {
  (void)openRegisterDialog(&window, env);
  auto* d = openDialogOf<CodeFormDialog>();
  ASSERT_NE(d, nullptr);
  shoot("account_register_dialog", d);
}

// A requested code is what the user types next: the code field takes the focus from the
// pressed button. A refused check leaves the focus where it was.
TEST_F(AccountDialogsTest, RequestedCodeMovesTheFocusToTheCodeField) {
  // Qt reports no focus widget for the application while none of its windows is active, so the
  // focus checks below would mean nothing without an active window.
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  struct Case {
    const char* name;
    bool reset;
    QString email;
    bool sent;
  };
  const Case cases[] = {
      {"registration", false, QStringLiteral("bob@example.com"), true},
      {"reset", true, kEmail, true},
      {"malformed e-mail", false, QStringLiteral("bob"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* d = new CodeFormDialog(env, c.reset, &window);
    (void)app::account_form::openDialog(&window, d);
    settle();
    d->email()->setText(c.email);
    d->email()->setFocus();
    QPushButton* button = d->codeRow()->button();
    // A simulated mouse press and not click(): click() leaves the keyboard focus alone, while a
    // press can move it to the button, and this test is about who holds the focus afterwards.
    QTest::mouseClick(button, Qt::LeftButton);
    settle();
    QWidget* codeField = d->codeRow()->input()->edit();
    if (c.sent) {
      EXPECT_SOON(!button->isEnabled()) << "counting down";
      EXPECT_SOON_EQ(QApplication::focusWidget(), codeField);
      ASSERT_TRUE(testutil::waitUntil([&] { return server.journal().size() > 0 && server.journal().back().status != 0; }));
    } else {
      EXPECT_TRUE(button->isEnabled());
      EXPECT_NE(QApplication::focusWidget(), codeField);
    }
    closeAllOverlays();
    settle();
  }
}

// ---- profile dialog ----

class ProfileDialogTest : public AccountDialogsTest {
 protected:
  // Replaces the environment's sync hooks with ones the test controls, after the base class has
  // set up `env`. The lambdas hold `this` and read the fields at the time of the call, so a test
  // can change liveItems, syncBusy, pending or countFails while a dialog is open and the next call
  // sees the new value.
  void SetUp() override {
    AccountDialogsTest::SetUp();
    env->liveItemCount = [this] { return futures::readyFuture(qint64(liveItems)); };
    env->syncBusy = [this] { return syncBusy; };
    env->syncNow = [this] {
      ++manualSyncs;
      return futures::readyFuture(true);
    };
    // An empty database handle is enough, since the pendingCount hook below ignores its argument
    // and answers from the fields.
    env->currentDatabase = [] { return std::shared_ptr<void>(); };
    // With countFails set, the future carries an exception instead of a number. That is a
    // different case from a count of 0: zero lets the logout go ahead without a question, a failed
    // count does not.
    env->pendingCount = [this](std::shared_ptr<void>) {
      if (countFails)
        return futures::settledFuture<qint64>([]() -> qint64 { throw std::runtime_error("database is locked"); });
      return futures::readyFuture(qint64(pending));
    };
    env->watchSyncEnds = [this](QObject* context, std::function<void()> ended) {
      syncEndWatchers.push_back({context, std::move(ended)});
    };
    // Stands in for the last sync before a logout. Each call makes a new promise, and the cycle
    // stays open until the test resolves finalCycle. So the logout button has to be pressed before
    // the resolve: the promise is null before the first press, and a second press replaces the
    // first attempt's promise. `stop` merely counts, which lets tests see when an attempt has been
    // wound up.
    env->syncBeforeLogout = [this](int limitMs) {
      lastLimit = limitMs;
      finalCycle = futures::makePromise<bool>();
      FinalSync f;
      f.done = finalCycle->future();
      f.stop = [this] { ++stops; };
      return f;
    };
  }
  ProfileDialog* openProfileNow() {
    (void)openProfile(&window, env);
    auto* d = openDialogOf<ProfileDialog>();
    EXPECT_NE(d, nullptr);
    return d;
  }
  // Searches by the common base class, so null means that no account dialog of whatever kind is
  // left, not just that the profile is closed.
  app::account_form::AccountDialog* anyOpenAccountDialog() {
    return openDialogOf<app::account_form::AccountDialog>();
  }
  // A sync cycle ends: every watcher whose context still lives hears it.
  void endSync() {
    for (const auto& [context, ended] : syncEndWatchers)
      if (context) ended();
  }

  qint64 liveItems = 7;
  bool syncBusy = false;
  int manualSyncs = 0;
  qint64 pending = 0;
  bool countFails = false;
  // Stays 0 until a logout asks for its final sync, so it also serves as proof that a logout
  // skipped that sync.
  int lastLimit = 0;
  int stops = 0;
  futures::PromisePtr<bool> finalCycle;
  // The context is held weakly: once a dialog is deleted its pointer reads null and endSync passes
  // over its callback, which would otherwise run on a dead object.
  std::vector<std::pair<QPointer<QObject>, std::function<void()>>> syncEndWatchers;
};

TEST_F(ProfileDialogTest, FillsInOneRebuildThenKeepsValuesWhenAFetchFails) {
  loginNow();
  server.user(kEmail)->nickname = "";
  auto* d = openProfileNow();
  EXPECT_EQ(d->nameLabel()->text(), QString());
  EXPECT_FALSE(d->editLink()->isVisible());
  // Taken before the first answers are in. The dialog collects profile, devices and local count
  // and then rebuilds once, so the counter may rise by exactly 1, however many requests it took.
  const int before = d->rebuilds();
  ASSERT_TRUE(testutil::waitUntil([&] { return d->profile().has_value(); }));
  EXPECT_EQ(d->rebuilds(), before + 1);
  EXPECT_EQ(d->nameLabel()->text(), "未设置昵称");
  EXPECT_EQ(d->countValue()->text(), "本地 7");
  EXPECT_TRUE(d->syncLink()->isVisible());
  shoot("account_profile_dialog", d);

  // An unchanged answer rebuilds nothing; a failed profile fetch keeps what is shown.
  (void)accounttest::await(d->refresh());
  EXPECT_EQ(d->rebuilds(), before + 1);
  // Only the profile route fails here. The local count is still read, so the shown number moves
  // from 7 to 9 while the e-mail keeps its earlier value.
  server.setFault("GET", "/api/v1/user/profile", fakeapi::Fault{500});
  liveItems = 9;
  (void)accounttest::await(d->refresh());
  EXPECT_EQ(d->email(), kEmail);
  EXPECT_EQ(d->countValue()->text(), "本地 9");
  d->dismiss();
  settle();

  // A second opening shows the cached values at once.
  server.setFault("GET", "/api/v1/user/devices", fakeapi::Fault{500});
  auto* again = openProfileNow();
  // Read right after opening, with no wait in between. The profile route still fails as well, so
  // the address can come from nowhere but the cache.
  EXPECT_EQ(again->email(), kEmail);
  EXPECT_EQ(again->countValue()->text(), "本地 9");
}

// A dialog closed while its profile is still being asked asks nothing more: the client
// it was given may be gone by the time the answer comes.
TEST_F(ProfileDialogTest, AClosedDialogAsksNothingAfterTheAnswerItWaitedFor) {
  loginNow();
  fakeapi::Fault slow;
  // Holds back the profile's answer long enough for the dialog to be closed while it is still
  // waiting.
  slow.delayBeforeHeadersMs = 1500;
  server.setFault("GET", "/api/v1/user/profile", slow);
  auto* d = openProfileNow();
  ASSERT_NE(d, nullptr);
  ASSERT_TRUE(testutil::waitUntil([&] { return server.count("GET", "/api/v1/user/profile") >= 1; }));
  const QFuture<void> refreshed = d->refresh();
  // The baseline is taken before the dialog closes and compared afterwards, so a device request
  // sent earlier does no harm; what counts is that the number does not grow.
  const int devicesAsked = server.count("GET", "/api/v1/user/devices");
  d->dismiss();
  (void)accounttest::await(refreshed);
  testutil::waitUntil([] { return false; }, 300);  // a request would have been sent by now
  EXPECT_EQ(server.count("GET", "/api/v1/user/devices"), devicesAsked);
}

// A second device's first pull after its login lands while the dialog is open: the
// local count follows each cycle that ends, and a closed dialog reads nothing more.
TEST_F(ProfileDialogTest, LocalCountIsReadAgainWhenASyncEnds) {
  loginNow();
  liveItems = 0;
  auto* d = openProfileNow();
  ASSERT_TRUE(testutil::waitUntil([&] { return d->profile().has_value(); }));
  EXPECT_EQ(d->countValue()->text(), "本地 0");
  // Two different counts, so the second round proves that the watcher stays registered after its
  // first call and does not serve one cycle only.
  for (const qint64 pulled : {qint64(42), qint64(45)}) {
    liveItems = pulled;
    endSync();
    EXPECT_TRUE(testutil::waitUntil([&] { return d->countValue()->text() == "本地 " + QString::number(pulled); }))
        << d->countValue()->text().toStdString();
  }
  d->dismiss();
  settle();
  // Set after the dialog has gone: if its watcher still ran, the cache would take over 50 instead
  // of keeping 45.
  liveItems = 50;
  endSync();
  settle();
  auto* again = openProfileNow();
  // This must follow the opening directly. The new dialog reads the count for itself, and once
  // that read lands it shows 50.
  EXPECT_EQ(again->countValue()->text(), "本地 45") << "the cache holds what the open dialog read";
}

// The manual sync's toasts lie beside the dialog, clear of its rows.
TEST_F(ProfileDialogTest, SyncToastCoversNoRowOfTheDialog) {
  loginNow();
  auto* d = openProfileNow();
  ASSERT_TRUE(testutil::waitUntil([&] { return d->profile().has_value(); }));
  settle();
  clearToasts();
  d->syncNow();
  // The toast shows after the event that made it.
  ASSERT_TRUE(testutil::waitUntil([&] {
    for (auto* t : window.findChildren<app::widgets::CenterToast*>())
      if (t->message() == "同步完成" && t->isVisible()) return true;
    return false;
  })) << "the sync's toast shown";
  // The dialog's rectangle in the window's coordinates, so that it can be compared with the
  // toasts' positions.
  const QRect card(d->mapTo(&window, QPoint(0, 0)), d->size());
  int shown = 0;
  for (auto* t : window.findChildren<app::widgets::CenterToast*>()) {
    if (!t->isVisible()) continue;
    ++shown;
    EXPECT_FALSE(t->geometry().intersects(card)) << t->message().toStdString();
    EXPECT_TRUE(window.rect().contains(t->geometry())) << t->message().toStdString();
    // One pixel of tolerance, because QRect gives its centre in whole pixels and two rectangles of
    // odd and even width cannot meet exactly.
    EXPECT_NEAR(t->geometry().center().x(), card.center().x(), 1);
  }
  // Guards against a loop that met no visible toast, in which case the checks inside it would all
  // have been skipped.
  EXPECT_GT(shown, 0);
  shoot("account_profile_dialog_sync_toast", d);
}

TEST_F(ProfileDialogTest, ManualSyncGateOfTwoMinutes) {
  loginNow();
  auto* d = openProfileNow();
  const qint64 start = clock.nowMs();
  (void)prefs.setInt(kLastManualSyncKey, start);
  // Both sides of the limit: 119,999 ms after the last sync is refused, 120,000 ms is allowed, so
  // the full two minutes themselves are already enough.
  const std::pair<qint64, bool> steps[] = {{119'999, false}, {120'000, true}};
  for (const auto& [after, runs] : steps) {
    clock.setMs(start + after);
    clearToasts();
    const int before = manualSyncs;
    d->syncNow();
    settle();
    EXPECT_SOON_EQ(manualSyncs - before, runs ? 1 : 0) << after;
    if (!runs) EXPECT_EQ(toasts(), QStringList{"请勿频繁操作！两分钟内只能同步一次"});
  }
  // The allowed sync stored its own time, which is the start of the next two minutes.
  EXPECT_EQ(prefs.getInt(kLastManualSyncKey), start + 120'000);
  EXPECT_SOON(toasts().contains("同步完成"));
  // Ten minutes after the start is eight minutes after the last sync, so the time gate is open and
  // the refusal that follows can come only from the busy check.
  clock.setMs(start + 10 * 60'000);
  syncBusy = true;
  clearToasts();
  d->syncNow();
  EXPECT_EQ(toasts(), QStringList{"已有同步任务进行中，请稍后重试"});
}

TEST_F(ProfileDialogTest, LogoutWithTheServerDownAsksAndCancelKeepsTheLogin) {
  loginNow();
  auto* d = openProfileNow();
  server.setFault("", "/api/v1/*", fakeapi::Fault{503});
  pending = 3;
  d->logoutButton()->click();
  // Read straight after the click: the final sync starts within it, with a limit of 300,000 ms,
  // which is five minutes.
  EXPECT_EQ(lastLimit, 300'000);
  auto* progress = window.findChild<SyncProgressCard*>();
  ASSERT_NE(progress, nullptr);
  shoot("account_logout_progress", progress);
  // The cycle ends without success and three rows are still pending, so the dialog has to ask
  // before it logs out.
  futures::resolve(finalCycle, false);  // the cycle failed
  QWidget* confirm = nullptr;
  ASSERT_TRUE(testutil::waitUntil([&] { return (confirm = window.findChild<QWidget*>("LogoutConfirm")) != nullptr; }));
  QStringList texts;
  for (auto* l : confirm->findChildren<QLabel*>()) texts << l->text();
  EXPECT_TRUE(texts.contains("有 3 条数据未同步（可能处于离线状态），退出后将无法上传。")) << texts.join('|').toStdString();
  shoot("account_logout_confirm", confirm);
  buttonIn(confirm, "取消")->click();
  EXPECT_SOON_EQ(stops, 1);  // the attempt is over
  settle();
  EXPECT_TRUE(auth->state().loggedIn);
  EXPECT_FALSE(d->isClosed());

  // Again, and this time "强制退出".
  d->logoutButton()->click();
  // The second click made a new promise, so this ends the second attempt; the cancelled one is not
  // touched.
  futures::resolve(finalCycle, false);
  ASSERT_TRUE(testutil::waitUntil([&] { return (confirm = window.findChild<QWidget*>("LogoutConfirm")) != nullptr; }));
  buttonIn(confirm, "强制退出")->click();
  // The dialogs close once the logout has run to its end.
  ASSERT_TRUE(testutil::waitUntil([&] { return stops == 2 && anyOpenAccountDialog() == nullptr; }));
  EXPECT_FALSE(auth->state().loggedIn);
  // One run for two attempts: the cancelled logout did not reach the hook.
  EXPECT_EQ(logoutHookRuns, 1);
}

// Counting what is still to upload failed: the user is asked all the same, with the
// number unknown, and only "强制退出" logs out.
TEST_F(ProfileDialogTest, LogoutAsksWhenTheUnsyncedRowsCannotBeCounted) {
  loginNow();
  auto* d = openProfileNow();
  countFails = true;
  // Cancel comes first, because the second answer ends the login that both rounds need.
  const std::pair<QString, bool> answers[] = {{"取消", true}, {"强制退出", false}};
  for (const auto& [answer, staysLoggedInAnswer] : answers) {
    SCOPED_TRACE(answer.toStdString());
    // A plain copy, because a lambda cannot capture a structured binding before C++20.
    const bool staysLoggedIn = staysLoggedInAnswer;
    d->logoutButton()->click();
    // The cycle itself succeeds here, so the question can come only from the failed count.
    futures::resolve(finalCycle, true);
    QWidget* confirm = nullptr;
    ASSERT_TRUE(
        testutil::waitUntil([&] { return (confirm = window.findChild<QWidget*>("LogoutConfirm")) != nullptr; }));
    QStringList texts;
    for (auto* l : confirm->findChildren<QLabel*>()) texts << l->text();
    EXPECT_TRUE(texts.contains("可能有数据未同步（无法统计条数），退出后将无法上传。")) << texts.join('|').toStdString();
    EXPECT_TRUE(auth->state().loggedIn) << "not before the answer";
    buttonIn(confirm, answer)->click();
    ASSERT_TRUE(testutil::waitUntil(
        [&] { return staysLoggedIn ? stops == 1 : (!auth->state().loggedIn && anyOpenAccountDialog() == nullptr); },
        10000));
    settle();
    EXPECT_EQ(auth->state().loggedIn, staysLoggedIn);
  }
}

TEST_F(ProfileDialogTest, ForcedExitLogsOutAtOnceAndStopsTheRunningCycle) {
  loginNow();
  auto* d = openProfileNow();
  pending = 5;
  d->logoutButton()->click();
  auto* progress = window.findChild<SyncProgressCard*>();
  ASSERT_NE(progress, nullptr);
  progress->forceButton()->click();
  // The logout runs to its end, then stops the old cycle (it never works for the next
  // login) and closes the dialogs.
  ASSERT_TRUE(testutil::waitUntil([&] { return stops == 1 && anyOpenAccountDialog() == nullptr; }));
  EXPECT_FALSE(auth->state().loggedIn);
  EXPECT_EQ(window.findChild<QWidget*>("LogoutConfirm"), nullptr);  // no question
  // By now the login is gone. The late result must neither bring up the question nor start a
  // second logout.
  futures::resolve(finalCycle, true);  // the cycle ends later: nothing more happens
  settle();
  EXPECT_FALSE(auth->state().loggedIn);
}

TEST_F(ProfileDialogTest, NothingPendingLogsOutWithoutAQuestion) {
  loginNow();
  auto* d = openProfileNow();
  d->logoutButton()->click();
  // `pending` is left at 0 and the cycle succeeds, so there is nothing to lose and nothing to ask.
  futures::resolve(finalCycle, true);
  ASSERT_TRUE(testutil::waitUntil([&] { return !auth->state().loggedIn; }));
  EXPECT_EQ(window.findChild<QWidget*>("LogoutConfirm"), nullptr);
}

TEST_F(ProfileDialogTest, TitleBarEntryOpensLoginOrProfileByTheState) {
  (void)showAccountDialog(&window, env);
  EXPECT_NE(openDialogOf<LoginDialog>(), nullptr);
  // The login dialog has to go first, otherwise the second half would start with one still open.
  closeAllOverlays();
  loginNow();
  (void)showAccountDialog(&window, env);
  EXPECT_NE(openDialogOf<ProfileDialog>(), nullptr);
}

// Escape ends every account dialog the way its cancel button, or its close glyph, does:
// no result, and the dialog under it stays open.
TEST_F(ProfileDialogTest, EveryAccountDialogClosesOnEscape) {
  using app::account_form::AccountDialog;
  using app::account_form::openDialog;
  loginNow();
  ProfileDialog* profile = openProfileNow();
  ASSERT_NE(profile, nullptr);
  // Factories and not ready dialogs: each dialog is built when its turn comes, and it is gone
  // before the next one opens above the same profile dialog.
  const struct {
    const char* name;
    std::function<AccountDialog*()> make;
  } cases[] = {
      {"login", [&]() -> AccountDialog* { return new LoginDialog(env, &window); }},
      {"registration", [&]() -> AccountDialog* { return new RegisterDialog(env, &window); }},
      {"password reset", [&]() -> AccountDialog* { return new ResetPasswordDialog(env, &window); }},
      {"devices", [&]() -> AccountDialog* { return new DevicesDialog(env, [] {}, &window); }},
      {"device limit",
       [&]() -> AccountDialog* { return new DeviceLimitDialog(env, kEmail, kPassword, std::nullopt, 2, &window); }},
      {"e-mail change (its cancel)", [&]() -> AccountDialog* { return new ChangeEmailDialog(env, &window); }},
      {"password change (its cancel)", [&]() -> AccountDialog* { return new ChangePasswordDialog(env, &window); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QPointer<AccountDialog> d = c.make();
    QFuture<std::optional<bool>> result = openDialog(&window, d);
    settle();
    QWidget* keys = QApplication::focusWidget();
    // The key goes to the focused widget when that lies inside the dialog, otherwise to the dialog
    // itself. A focus left on the page or in the dialog below would send Escape to the wrong
    // place.
    QTest::keyClick(keys && d->isAncestorOf(keys) ? keys : d.data(), Qt::Key_Escape);
    ASSERT_TRUE(testutil::waitUntil([&] { return result.isFinished(); })) << "Escape closes it";
    // An empty result means cancelled, which the opener can tell apart from a finished dialog's
    // true or false.
    EXPECT_FALSE(result.result().has_value());
    EXPECT_SOON_GONE(d.isNull());
    EXPECT_EQ(openDialogOf<ProfileDialog>(), profile) << "the dialog below stays";
  }
  // And the profile dialog itself, with the focus where it is after opening.
  QWidget* keys = QApplication::focusWidget();
  ASSERT_NE(overlayOf(profile), nullptr);
  QTest::keyClick(keys && profile->isAncestorOf(keys) ? keys : profile, Qt::Key_Escape);
  EXPECT_SOON_EQ(openDialogOf<ProfileDialog>(), nullptr);
  settle();
  EXPECT_TRUE(auth->state().loggedIn) << "closing is not logging out";
}

// The profile dialog's own dialogs, closed with Escape where the keyboard is, hand the
// keyboard back: a second Escape, again where the keyboard is, closes the profile dialog.
TEST_F(ProfileDialogTest, EscapeClosesTheProfileDialogAfterOneOfItsDialogsClosedWithEscape) {
  loginNow();
  // The page under the dialogs, with a field that takes keys, as in the main window.
  auto* pageField = new QLineEdit(&window);
  pageField->show();
  const struct {
    const char* name;
    void (ProfileDialog::*open)();
  } cases[] = {
      {"设备管理", &ProfileDialog::openDevices},
      {"修改邮箱", &ProfileDialog::openChangeEmail},
      {"修改密码", &ProfileDialog::openChangePassword},
      {"编辑资料", &ProfileDialog::editNickname},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Opened anew for each case, since the second Escape of the round before closed it.
    ProfileDialog* profile = openProfileNow();
    ASSERT_NE(profile, nullptr);
    QPointer<QWidget> below = overlayOf(profile);
    ASSERT_NE(below, nullptr);
    (profile->*c.open)();
    // The child dialog may open a little later, so the test waits for a visible overlay other than
    // the profile's. Both overlays are held weakly, and their turning null is the sign that they
    // were really deleted and not merely hidden.
    QPointer<app::widgets::ModalOverlay> above;
    ASSERT_TRUE(testutil::waitUntil([&] {
      for (auto* o : window.findChildren<app::widgets::ModalOverlay*>(Qt::FindDirectChildrenOnly))
        if (o != below && o->isVisible()) above = o;
      return !above.isNull();
    }));
    pressEscape();
    ASSERT_TRUE(testutil::waitUntilDeleted([&] { return above.isNull(); })) << "Escape closes the dialog on top";
    ASSERT_EQ(openDialogOf<ProfileDialog>(), profile) << "the profile dialog stays";
    pressEscape();
    EXPECT_TRUE(testutil::waitUntilDeleted([&] { return below.isNull(); })) << "a second Escape closes the profile dialog";
    closeAllOverlays();
  }
  EXPECT_TRUE(auth->state().loggedIn);
}

TEST_F(ProfileDialogTest, ChangedPasswordLogsOutWithoutTheFinalSync) {
  loginNow();
  auto* d = openProfileNow();
  ASSERT_TRUE(testutil::waitUntil([&] { return d->passwordLink()->isVisible(); }));
  d->openChangePassword();
  auto* pw = openDialogOf<ChangePasswordDialog>();
  ASSERT_NE(pw, nullptr);
  pw->oldPassword()->setText(kPassword);
  pw->newPassword()->setText("another-secret");
  pw->confirmation()->setText("another-secret");
  pw->submit();
  ASSERT_TRUE(testutil::waitUntil([&] { return !auth->state().loggedIn; }));
  ASSERT_TRUE(testutil::waitUntil([&] { return toasts().contains("密码已修改，请重新登录"); }));
  EXPECT_SOON_EQ(anyOpenAccountDialog(), nullptr);
  settle();
  // Still the initial value, so syncBeforeLogout was not called: a logout after a password change
  // goes straight ahead.
  EXPECT_EQ(lastLimit, 0);  // no final sync
}

TEST_F(ProfileDialogTest, AvatarPickSendsTheEmojiAndTheClearEntryNothing) {
  loginNow();
  auto* d = openProfileNow();
  ASSERT_TRUE(testutil::waitUntil([&] { return d->profile().has_value(); }));
  using app::widgets::editor::EmojiPick;
  // The entry that clears comes first and the emoji second. Once the success toast for the emoji
  // is there, a request count of 1 shows that the first pick sent none.
  for (const EmojiPick& pick : {EmojiPick{std::nullopt, true}, EmojiPick{QStringLiteral("🐱"), false}}) {
    d->pickAvatar();
    auto* body = app::widgets::editor::openEmojiPickerBody(d);
    ASSERT_NE(body, nullptr);
    emit body->picked(pick);
    ASSERT_TRUE(testutil::waitUntilDeleted([&] { return app::widgets::editor::openEmojiPickerBody(d) == nullptr; }))
        << "a pick closes the picker";
  }
  ASSERT_TRUE(testutil::waitUntil([&] { return toasts().contains("头像已更新"); }));
  EXPECT_EQ(server.count("PUT", "/api/v1/user/profile"), 1);
  EXPECT_EQ(server.user(kEmail)->avatarUrl, "🐱");
  ASSERT_TRUE(testutil::waitUntil([&] { return d->avatar() == std::optional<QString>("🐱"); }));
}

// ---- devices ----

class DevicesDialogTest : public ProfileDialogTest {
 protected:
  // Logged in, with this device (the current one) and a second device on the account.
  void loginWithTwoDevices() {
    loginNow();
    // This client's login made the current device; another login adds a second.
    (void)accounttest::await(client->login(kEmail, kPassword));
    // A fixed fingerprint that differs from the test client's, so the server books this login as a
    // second device and not as a return of the first.
    app::device::DeviceFingerprint otherFp{apitest::fixedSources(QStringLiteral("0123456789abcdef0123456789abcdef"))};
    apitest::MemorySecrets otherSecrets;
    app::api::ApiClientOptions o;
    o.baseUrl = server.baseUrl();
    apitest::MemoryPrefs otherPrefs;
    app::api::TokenStore otherTokens{otherSecrets, otherPrefs, clock};
    app::api::ApiClient otherClient(otherTokens, otherFp, o);
    otherClient.addTrustedCaForTests({pki_->caCertificate});
    (void)accounttest::await(otherClient.login(kEmail, kPassword));
    ASSERT_EQ(server.devices(kEmail).size(), 2);
  }
};

TEST_F(DevicesDialogTest, DevicesDialogRemovesAnyButTheCurrentDevice) {
  // The helper's own ASSERTs return only from the helper. This wrapper ends the test too, so it
  // does not go on with fewer devices than it needs.
  ASSERT_NO_FATAL_FAILURE(loginWithTwoDevices());
  int changes = 0;
  auto* d = new DevicesDialog(env, [&] { ++changes; }, &window);
  (void)app::account_form::openDialog(&window, d);
  ASSERT_TRUE(testutil::waitUntil([&] { return d->devices().has_value(); }));
  ASSERT_EQ(d->devices()->size(), 2);
  EXPECT_EQ(d->list()->removeButtons().size(), 1);  // none for the current device
  EXPECT_SOON(d->list()->height() > 100) << d->list()->height();  // both rows in view, once laid out
  shoot("account_devices_dialog", d);
  d->list()->removeButtons().first()->click();
  ASSERT_TRUE(testutil::waitUntil([&] { return changes == 1; }));
  EXPECT_EQ(d->devices()->size(), 1);
  EXPECT_TRUE(d->devices()->first().current);
  EXPECT_TRUE(toasts().contains("设备已删除"));
}

// The removal went through but the list cannot be read again: the removal stays reported
// as done, the list shows empty and the owner still refreshes.
TEST_F(DevicesDialogTest, FailedReloadAfterARemovalShowsAnEmptyList) {
  ASSERT_NO_FATAL_FAILURE(loginWithTwoDevices());
  int changes = 0;
  auto* d = new DevicesDialog(env, [&] { ++changes; }, &window);
  (void)app::account_form::openDialog(&window, d);
  ASSERT_TRUE(testutil::waitUntil([&] { return d->devices().has_value(); }));
  ASSERT_EQ(d->list()->removeButtons().size(), 1);
  // Set after the list has been shown once, so the first load succeeds and the reload after the
  // removal fails.
  server.setFault("GET", "/api/v1/user/devices", fakeapi::Fault{500});
  clearToasts();
  d->list()->removeButtons().first()->click();
  ASSERT_TRUE(testutil::waitUntil([&] { return changes == 1; }));
  EXPECT_EQ(server.devices(kEmail).size(), 1) << "removed on the server";
  // The failed reload's answer comes after the removal's.
  EXPECT_SOON(d->devices().has_value() && d->devices()->isEmpty());
  const auto emptyShown = [&] {
    for (auto* l : d->findChildren<QLabel*>())
      if (l->text() == "暂无设备" && l->isVisible()) return true;
    return false;
  };
  EXPECT_SOON(emptyShown());
  EXPECT_SOON_EQ(toasts(), QStringList{"设备已删除"});
  settle();  // and no toast of the failed reload follows
  EXPECT_EQ(toasts(), QStringList{"设备已删除"});
}

TEST(DeviceInfoTest, ReadsLeniently) {
  using app::api::Json;
  // With no members at all, each field takes its fallback: a placeholder name, not the current
  // device, an unknown system and a dash for the time.
  const DeviceInfo none = DeviceInfo::fromJson(Json::object());
  EXPECT_EQ(none.name, "未知设备");
  EXPECT_FALSE(none.current);
  EXPECT_EQ(none.caption(), "未知系统 · 最近活跃 —");
  // The id arrives as the floating number 4.0 and is read as 4. last_seen_at counts seconds: 1 is
  // 00:00:01 UTC on the first day of 1970, shown here at an offset of eight hours as 08:00:01.
  const DeviceInfo linux = DeviceInfo::fromJson(
      Json{{"id", 4.0}, {"platform", "linux"}, {"device_name", "desk"}, {"last_seen_at", 1}, {"current", true}});
  EXPECT_EQ(linux.id, 4);
  EXPECT_TRUE(linux.current);
  EXPECT_EQ(linux.caption(), "Linux · 最近活跃 1970-01-01 08:00:01");
}

TEST_F(AccountDialogsTest, DeviceLimitWithoutListOrLimitShowsZeroOfTwo) {
  // Neither a list nor a limit is given. The count falls back to 0 and the limit to 2, and the
  // retry still works, since it needs just the account and password passed in.
  auto* d = new DeviceLimitDialog(env, kEmail, kPassword, std::nullopt, std::nullopt, &window);
  (void)app::account_form::openDialog(&window, d);
  EXPECT_EQ(d->countLine(), "账号已登录设备 0/2");
  d->retryLogin();
  ASSERT_TRUE(testutil::waitUntil([&] { return backgroundSyncs == 1; }));
  EXPECT_TRUE(auth->state().loggedIn);
}

// ---- nickname, e-mail, password ----

TEST_F(ProfileDialogTest, NicknameDialogSendsOnlyAChangeAndShowsTheServersText) {
  loginNow();
  struct Case {
    QString typed;
    bool request;
  };
  // Three ways to change nothing: the old name with blanks around it, blanks alone, and an empty
  // field. Each closes the dialog without a result, and the server sees no request.
  for (const Case& c : {Case{"  Ann  ", false}, Case{"   ", false}, Case{"", false}}) {
    auto result = openNicknameDialog(&window, env, QStringLiteral("Ann"));
    auto* d = openDialogOf<NicknameDialog>();
    d->field()->setText(c.typed);
    d->save();
    ASSERT_TRUE(testutil::waitUntil([&] { return result.isFinished(); }));
    EXPECT_FALSE(result.result().has_value());
    settle();
  }
  EXPECT_EQ(server.count("PUT", "/api/v1/user/profile"), 0);

  auto result = openNicknameDialog(&window, env, QStringLiteral("Ann"));
  auto* d = openDialogOf<NicknameDialog>();
  EXPECT_SOON_EQ(d->width(), 360);
  EXPECT_SOON(d->height() > 100) << d->height();
  shoot("account_nickname_dialog", d);
  // A refusal keeps the dialog open and shows the server's own text in it. The typed name stays in
  // the field, so once the fault is cleared the same save goes through unchanged.
  server.setFault("PUT", "/api/v1/user/profile", fakeapi::Fault{400, QByteArray(R"({"error":"nickname too long"})")});
  d->field()->setText("Bob");
  d->save();
  EXPECT_TRUE(d->isSaving());
  ASSERT_TRUE(testutil::waitUntil([&] { return !d->isSaving(); }));
  EXPECT_EQ(d->error(), "nickname too long");
  server.clearFaults();
  d->save();
  ASSERT_TRUE(testutil::waitUntil([&] { return result.isFinished(); }));
  EXPECT_EQ(result.result(), std::optional<bool>(true));
  EXPECT_EQ(server.user(kEmail)->nickname, "Bob");
}

TEST_F(ProfileDialogTest, EmailAndPasswordDialogsCheckLocallyThenSend) {
  loginNow();
  auto* email = new ChangeEmailDialog(env, &window);
  (void)app::account_form::openDialog(&window, email);
  // Each code row checks its own address before it asks for a code.
  email->newEmail()->setText("new@");
  email->newCode()->button()->click();
  EXPECT_TRUE(hintText().contains("新邮箱格式不正确"));
  closeAllOverlays();
  email = new ChangeEmailDialog(env, &window);
  (void)app::account_form::openDialog(&window, email);
  email->oldEmail()->setText(" " + kEmail + " ");
  email->oldCode()->button()->click();
  ASSERT_TRUE(testutil::waitUntil([&] { return !server.emailCode(kEmail, "change_email").isEmpty(); }));
  // Counting down from 60 by a real timer, which may have ticked on a loaded machine.
  EXPECT_TRUE(email->oldCode()->countdownRunning());
  EXPECT_GT(email->oldCode()->remaining(), 0);
  EXPECT_LE(email->oldCode()->remaining(), 60);
  // The code for the old address is filled in, the one for the new address is not, so the submit
  // asks for both.
  email->newEmail()->setText("new@example.com");
  email->oldCode()->input()->setText("123456");
  email->submit();
  EXPECT_EQ(toasts(), QStringList{"请填写两个验证码"});
  clearToasts();
  // The second code is still missing here, yet the toast is about the address: the format is
  // checked before the codes.
  email->newEmail()->setText("new@");
  email->submit();
  EXPECT_EQ(toasts(), QStringList{"邮箱格式不正确"});
  shoot("account_change_email_dialog", email);
  email->dismiss();
  settle();

  auto* pw = new ChangePasswordDialog(env, &window);
  auto result = app::account_form::openDialog(&window, pw);
  clearToasts();
  // The old password is still empty in this step and the next, so the checks on the new one come
  // before anything is said about the old.
  pw->newPassword()->setText("12345");
  pw->confirmation()->setText("12345");
  pw->submit();
  EXPECT_EQ(toasts(), QStringList{"新密码至少 6 位"});
  clearToasts();
  // Six blanks against five. Passwords are not trimmed, so six blanks pass the minimum length of 6
  // and the difference of one blank is what gets refused.
  pw->newPassword()->setText("      ");
  pw->confirmation()->setText("     ");
  pw->submit();
  EXPECT_EQ(toasts(), QStringList{"两次新密码不一致"});
  shoot("account_change_password_dialog", pw);
  clearToasts();
  pw->oldPassword()->setText("wrong");
  // Now both new fields hold six blanks, the local checks pass, and the wrong old password is left
  // for the server to refuse. The dialog stays open after that, so the corrected submit below uses
  // the same fields.
  pw->confirmation()->setText("      ");
  pw->submit();
  ASSERT_TRUE(testutil::waitUntil([&] { return !toasts().isEmpty(); }));
  EXPECT_EQ(toasts(), QStringList{"修改失败：原密码错误"});
  pw->oldPassword()->setText(kPassword);
  pw->submit();
  ASSERT_TRUE(testutil::waitUntil([&] { return result.isFinished(); }));
  EXPECT_EQ(server.user(kEmail)->password, "      ");  // six blanks, sent as typed
}

}  // namespace
}  // namespace screenstest
