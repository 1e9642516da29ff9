// The login page: the checks of each mode in their order, what a mode switch keeps,
// the close button, a completed login, a failed move into the account, the device-limit
// refusal, the reset; and the recovery page. Screenshots of every mode in both themes.
#include <QLayout>
#include <algorithm>
#include <cstdlib>

#include "screens_env.h"

#include "app/modules/account/form/code_row.h"
#include "app/modules/account/screens/devices_dialogs.h"
#include "app/modules/account/screens/login_page.h"
#include "app/modules/account/screens/recovery_page.h"

namespace screenstest {
namespace {

using app::account_screens::AccountRecoveryPage;
using app::account_screens::DeviceLimitDialog;
using app::account_screens::LoginPage;
using Mode = LoginPage::Mode;

// Puts a LoginPage into the window of the base fixture. The base SetUp has to run first, because
// the page is built from the env and the window it prepares.
class LoginPageTest : public ScreensTest {
 protected:
  void SetUp() override {
    ScreensTest::SetUp();
    page = new LoginPage(env, &window);
    page->setGeometry(window.rect());
    page->show();
  }
  // Fills the fields of the registration and reset modes; login mode has its own e-mail field. A
  // null code leaves the code field alone, while an empty "" is not null and overwrites what an
  // earlier case typed.
  void fill(const QString& email, const QString& code, const QString& pw, const QString& confirm) {
    page->accountEmail()->setText(email);
    if (!code.isNull()) page->codeRow()->input()->setText(code);
    page->password()->setText(pw);
    page->confirmation()->setText(confirm);
  }
  // Waits for the busy state to end, which also covers a submit refused by a local check. The
  // ASSERT leaves only this helper, so the calling test carries on after a timeout.
  void submitAndWait() {
    page->submit();
    ASSERT_TRUE(testutil::waitUntil([&] { return !page->isBusy(); }));
    settle();
  }
  LoginPage* page = nullptr;
};

TEST_F(LoginPageTest, RegistrationAndResetCheckInOrderAndSendNothing) {
  struct Case {
    const char* name;
    QString email, code, pw, confirm;
    QString error;
  };
  // Each row repairs the fault reported by the row before it, which pins the order: e-mail, code,
  // password length, confirmation. A code of blanks counts as missing and the e-mail is trimmed,
  // but passwords are taken literally: six spaces pass the length check and differ from five.
  const Case cases[] = {
      {"everything wrong: the e-mail first", "ann@", "", "12345", "x", "邮箱格式不正确"},
      {"no code", " ann@example.com ", "  ", "12345", "x", "请输入邮箱验证码"},
      {"short password", "ann@example.com", "123456", "12345", "12345", "密码至少 6 位"},
      {"confirmation differs", "ann@example.com", "123456", "      ", "     ", "两次密码不一致"},
  };
  for (Mode mode : {Mode::registration, Mode::reset}) {
    page->switchMode(mode);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (mode == Mode::reset ? " (reset)" : " (registration)"));
      fill(c.email, c.code, c.pw, c.confirm);
      submitAndWait();
      EXPECT_EQ(page->error(), c.error);
    }
  }
  // After eight refused submits, four per mode, the server must have seen no request at all.
  EXPECT_EQ(server.journal().size(), 0);
}

TEST_F(LoginPageTest, LoginModeSendsItsFieldsUncheckedAndShowsTheMappedRefusal) {
  // Login mode has no local checks, so even empty fields produce one request, and the text shown
  // is the mapped server refusal.
  submitAndWait();  // both fields empty
  EXPECT_EQ(server.count("POST", "/api/v1/auth/login"), 1);
  EXPECT_EQ(page->error(), "请填写邮箱，密码至少 6 位");
  page->loginEmail()->setText(kEmail);
  page->password()->setText("wrong-password");
  submitAndWait();
  EXPECT_EQ(page->error(), "邮箱或密码错误");
  EXPECT_EQ(auth->state().loggedIn, false);
  EXPECT_TRUE(moved.isEmpty());
}

TEST_F(LoginPageTest, ModeSwitchKeepsTheEmailsAndClearsThePasswords) {
  page->loginEmail()->setText("login@example.com");
  page->password()->setText("secret");
  page->switchMode(Mode::reset);
  EXPECT_TRUE(page->password()->text().isEmpty());
  // Kept only to compare addresses later; after the mode switch this row may no longer be used.
  auto* firstRow = page->codeRow();
  ASSERT_NE(firstRow, nullptr);
  page->accountEmail()->setText("reset@example.com");
  page->password()->setText("abcdef");
  page->confirmation()->setText("abcdef");
  page->switchMode(Mode::registration);
  EXPECT_EQ(page->accountEmail()->text(), "reset@example.com");  // one field for both modes
  EXPECT_TRUE(page->password()->text().isEmpty());
  EXPECT_TRUE(page->confirmation()->text().isEmpty());
  EXPECT_NE(page->codeRow(), firstRow);  // a fresh code row per visit
  EXPECT_TRUE(page->codeRow()->text().isEmpty());
  // The login address has its own field, so it survives the visits to both other modes, while the
  // reset address was shared between reset and registration.
  page->switchMode(Mode::login);
  EXPECT_EQ(page->loginEmail()->text(), "login@example.com");
  EXPECT_EQ(page->error(), QString());
}

TEST_F(LoginPageTest, CloseButtonHidesTheWindowInEveryMode) {
  for (Mode mode : {Mode::login, Mode::registration, Mode::reset}) {
    page->switchMode(mode);
    QTest::mouseClick(page->closeButton(), Qt::LeftButton);
  }
  EXPECT_EQ(hides, 3);
  EXPECT_EQ(page->closeButton()->width(), 36);
  // QRect's right edge is left + width - 1, hence the extra 1: in a window 900 wide, a 12 pixel
  // gap puts the button's last column at 887.
  EXPECT_EQ(page->closeButton()->geometry().topRight(), QPoint(window.width() - 12 - 1, 12));
}

TEST_F(LoginPageTest, AcceptedLoginMovesIntoTheAccountAndCompletesIt) {
  // The blanks around the address must be removed before it is sent, otherwise the server would
  // not find the user.
  page->loginEmail()->setText("  " + kEmail + " ");
  page->password()->setText(kPassword);
  submitAndWait();
  EXPECT_EQ(page->error(), QString());
  // Comparing the whole list proves a single move, made with the uuid the server holds for this
  // user.
  EXPECT_EQ(moved, QStringList{server.user(kEmail)->uuid});
  EXPECT_TRUE(auth->state().loggedIn);
}

TEST_F(LoginPageTest, FailedMoveIntoTheAccountShowsItsTextAndLeavesNoLogin) {
  // Set before the submit, because the move runs as part of it. The server accepts the login here
  // and only the step after it fails, so the page has to undo the login and show the failure's own
  // text instead of a mapped one.
  moveFailure = "取本地库密钥失败：服务端未配置密钥";
  page->loginEmail()->setText(kEmail);
  page->password()->setText(kPassword);
  submitAndWait();
  EXPECT_EQ(page->error(), moveFailure);
  EXPECT_FALSE(auth->state().loggedIn);
  EXPECT_EQ(page->mode(), Mode::login);
}

TEST_F(LoginPageTest, DeviceLimitRefusalOpensTheDialogWithTheTypedValues) {
  // With a limit of 0 not even the first device is admitted, which forces the refusal without
  // registering other devices and explains the 0/0 in the dialog.
  server.user(kEmail)->deviceLimit = 0;
  page->loginEmail()->setText(" " + kEmail);
  page->password()->setText(kPassword);
  submitAndWait();
  EXPECT_EQ(page->error(), "设备数量已达上限，请先删除旧设备");
  DeviceLimitDialog* dialog = nullptr;
  // The dialog may open after the page stops being busy, so the lookup is repeated until it
  // returns something other than null.
  ASSERT_TRUE(testutil::waitUntil([&] { return (dialog = openDialogOf<DeviceLimitDialog>()) != nullptr; }));
  EXPECT_EQ(dialog->countLine(), "账号已登录设备 0/0");
  // The retry proves the values it was given: the server now admits the device.
  server.user(kEmail)->deviceLimit = 3;
  dialog->retryLogin();
  // The background sync is the sign that the retry went through. Nothing was typed again, so the
  // dialog must have used the address and password from the page.
  ASSERT_TRUE(testutil::waitUntil([&] { return backgroundSyncs == 1; }));
  EXPECT_TRUE(auth->state().loggedIn);
}

TEST_F(LoginPageTest, SuccessfulResetReturnsToLoginWithTheToast) {
  // A different address from the one being reset, so the later check can show that the reset does
  // not overwrite the login field.
  page->loginEmail()->setText("kept@example.com");
  page->switchMode(Mode::reset);
  page->accountEmail()->setText(kEmail);
  (void)accounttest::await(client->sendCode(kEmail, "reset"));
  // The code can be read from the fake server only after the sendCode call above has been
  // answered.
  fill(kEmail, server.emailCode(kEmail, "reset"), "new-secret", "new-secret");
  submitAndWait();
  EXPECT_SOON_EQ(page->mode(), Mode::login);
  EXPECT_SOON(toasts().contains("密码已重置，请重新登录"));
  EXPECT_SOON_EQ(page->loginEmail()->text(), "kept@example.com");
  EXPECT_SOON(page->password()->text().isEmpty());

  page->switchMode(Mode::reset);
  // A code that does not match makes the server refuse. The check covers only the prefix the page
  // puts before the reason, so the reason itself may change freely.
  fill(kEmail, "000000", "new-secret", "new-secret");
  submitAndWait();
  EXPECT_SOON(page->error().startsWith("重置失败：")) << page->error().toStdString();
}

TEST_F(LoginPageTest, Screenshots) {
  for (auto b : {app::widgets::Brightness::light, app::widgets::Brightness::dark}) {
    setBrightness(b);
    const QString suffix = b == app::widgets::Brightness::dark ? "_dark" : "_light";
    page->switchMode(Mode::login);
    settle();
    testutil::saveScreenshot("account_login_page_login" + suffix, window);
    page->switchMode(Mode::registration);
    // The registration fields are empty, so the local e-mail check fails at once and the picture
    // shows the error without any request.
    page->submit();
    settle();
    testutil::saveScreenshot("account_login_page_register_error" + suffix, window);
    page->switchMode(Mode::reset);
    settle();
    testutil::saveScreenshot("account_login_page_reset" + suffix, window);
  }
}

class RecoveryPageTest : public ScreensTest {};

// The card takes the page's width up to 400 and stays centred: a narrow window does
// not cut it off.
TEST_F(RecoveryPageTest, CardIsAtMost400WideAndCentred) {
  server.user(kEmail)->pendingDeletion = true;
  loginStored(kEmail);
  auto* page = new AccountRecoveryPage(env, &window);
  page->show();
  // 900 leaves room for the full 400, while 300 cannot hold it and makes the card follow the free
  // width. 420 lies near the limit, where the layout margins decide.
  for (const int width : {900, 420, 300}) {
    SCOPED_TRACE(width);
    page->setGeometry(0, 0, width, 640);
    // The page's layout places the card on its next pass.
    const auto card = [&] { return page->card()->geometry(); };
    // The free area is the page without the layout's margins; the card is measured against it and
    // not against the window.
    const auto room = [&] { return page->contentsRect().marginsRemoved(page->layout()->contentsMargins()); };
    EXPECT_SOON_EQ(card().width(), std::min(400, room().width()));
    // QRect::center() rounds to whole pixels, so odd and even widths can differ by 1 even when the
    // card is centred.
    EXPECT_SOON(std::abs(card().center().x() - room().center().x()) <= 1)
        << card().center().x() << " against " << room().center().x();
  }
}

TEST_F(RecoveryPageTest, RestoreShowsTheMessageBarAndAFailureChangesNothing) {
  server.user(kEmail)->pendingDeletion = true;
  loginStored(kEmail);
  auto* page = new AccountRecoveryPage(env, &window);
  page->setGeometry(window.rect());
  page->show();
  // The first restore is answered with 503, so the same button can be tried once in failure and
  // once in success.
  server.setFault("POST", "/api/v1/user/delete/cancel", fakeapi::Fault{503});
  page->restoreButton()->click();
  ASSERT_TRUE(testutil::waitUntil([&] { return server.count("POST", "/api/v1/user/delete/cancel") == 1; }));
  settle();
  // The request has arrived, but a wrong message bar could still follow the answer. The extra
  // event time makes the check for an empty list meaningful.
  testutil::drainEvents(20);
  EXPECT_TRUE(messageBars.isEmpty());
  // Without this the second press would meet the same 503 and the wait for the bar would time out.
  server.clearFaults();
  page->restoreButton()->click();
  ASSERT_TRUE(testutil::waitUntil([&] { return !messageBars.isEmpty(); }));
  // Exactly one bar in the whole test: the failed try added none and the successful one did not
  // add a second.
  EXPECT_EQ(messageBars, QStringList{"已恢复账号"});
  EXPECT_FALSE(server.user(kEmail)->pendingDeletion);

  page->logoutButton()->click();
  // The logout clears the login and runs the app's logout hook in one step.
  ASSERT_TRUE(testutil::waitUntil([&] { return logoutHookRuns == 1; }));
  EXPECT_FALSE(auth->state().loggedIn);

  for (auto b : {app::widgets::Brightness::light, app::widgets::Brightness::dark}) {
    setBrightness(b);
    settle();
    testutil::saveScreenshot(b == app::widgets::Brightness::dark ? "account_recovery_page_dark"
                                                                  : "account_recovery_page_light",
                             window);
  }
}

}  // namespace
}  // namespace screenstest
