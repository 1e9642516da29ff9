// The account form kit: error texts, the e-mail check, the time text, the platform
// names; the busy button, the action bar, the dialog barrier; the e-mail code row.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QTest>
#include <stdexcept>

#include "app/core/api/api_errors.h"
#include "app/modules/account/form/account_errors.h"
#include "app/modules/account/form/code_row.h"
#include "app/modules/account/form/form_widgets.h"
#include "app/widgets/toast/hint_dialog.h"
#include "common/futures.h"
#include "support/qt_test_util.h"

namespace {

using namespace app::account_form;
using app::api::ApiException;

// The status defaults to 400 because most cases here depend only on the error text. The result is
// an exception_ptr since the functions under test take a stored exception, not a thrown one.
std::exception_ptr apiError(const QString& error, int status = 400) {
  return std::make_exception_ptr(ApiException(status, error));
}
std::exception_ptr plainError(const char* text) { return std::make_exception_ptr(std::runtime_error(text)); }

// Collects console lines for as long as the object lives. The installed callback holds this, so
// the object must stay where it was built. The destructor sets nullptr, not the earlier callback,
// so two captures must not overlap.
class ConsoleCapture {
 public:
  ConsoleCapture() {
    setConsoleForTests([this](const QString& line) { lines << line; });
  }
  ~ConsoleCapture() { setConsoleForTests(nullptr); }
  QStringList lines;
};

// The lookup is exact and case-sensitive: "invalid credentials" is mapped, while "Invalid
// credentials" falls back to the general text. An unknown text that is already Chinese is shown
// unchanged, yet it is logged as unmapped too.
TEST(AccountErrorTexts, LocTable) {
  struct Case {
    QString in;
    QString out;
    bool unmappedLine;
  };
  const Case cases[] = {
      {"invalid credentials", "邮箱或密码错误", false},
      {"too many attempts, retry later", "尝试次数过多，请稍后再试", false},
      {"invalid request", "请求无效", false},
      {"email required, password >= 6", "请填写邮箱，密码至少 6 位", false},
      {"account banned", "账号已被封禁", false},
      {"account pending deletion", "账号正在删除冷却期", false},
      {"username or email exists", "该邮箱已注册，请直接登录", false},
      {"new email exists", "该邮箱已注册，请直接登录", false},
      {"device limit reached", "设备数量已达上限，请先删除旧设备", false},
      {"password >= 6", "密码至少 6 位", false},
      {"email not registered", "该邮箱未注册", false},
      {"wrong password", "原密码错误", false},
      {"Invalid credentials", "操作失败", true},
      {"request failed", "操作失败", true},
      {"服务器维护中", "服务器维护中", true},
      {"", "操作失败", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in.toStdString());
    // A new capture per case keeps one case's log line out of the next comparison.
    ConsoleCapture console;
    EXPECT_EQ(loc(c.in), c.out);
    // Comparing whole lists also proves that a mapped text logs nothing and an unmapped one logs a
    // single line.
    EXPECT_EQ(console.lines, c.unmappedLine ? QStringList{"loc unmapped: " + c.in} : QStringList{});
  }
}

TEST(AccountErrorTexts, LocFailMinutes) {
  // Seconds become whole minutes, rounded down but never below 1: 30 gives 0 and is raised to 1,
  // 119 gives 1, 150 gives 2. A missing wait counts as 1 minute.
  const std::pair<std::optional<qint64>, int> cases[] = {
      {std::nullopt, 1}, {0, 1}, {30, 1}, {59, 1}, {60, 1}, {119, 1}, {150, 2}, {300, 5}, {600, 10}};
  for (const auto& [retryAfter, minutes] : cases) {
    app::account::LoginFail fail;
    fail.error = "too many attempts, retry later";
    fail.retryAfter = retryAfter;
    EXPECT_EQ(locFail(fail), QStringLiteral("尝试次数过多，请%1分钟后再试").arg(minutes)) << retryAfter.value_or(-1);
  }
  // The wait matters only for the "too many attempts" error. Here 600 seconds would read as 10
  // minutes, but the text must stay the plain mapped one.
  app::account::LoginFail other;
  other.error = "invalid credentials";
  other.retryAfter = 600;
  EXPECT_EQ(locFail(other), "邮箱或密码错误");
}

TEST(AccountErrorTexts, ErrMsgAndCleanErrMsg) {
  ConsoleCapture console;
  // The no-answer exception already carries a Chinese text, so it passes through the same mapping
  // unchanged and leaves an unmapped line behind.
  EXPECT_EQ(errMsg(std::make_exception_ptr(ApiException::noAnswer())), "连接服务器失败");
  EXPECT_EQ(console.lines, QStringList{"loc unmapped: 连接服务器失败"});
  console.lines.clear();
  // For an exception that is not an ApiException the user sees only the general text; the detail
  // goes to the console.
  EXPECT_EQ(errMsg(plainError("disk gone")), "操作失败");
  EXPECT_EQ(console.lines, QStringList{"errMsg non-api: disk gone"});

  struct Case {
    std::exception_ptr error;
    QString text;
  };
  // cleanErrMsg does not translate: an API error keeps its raw server text. It trims, then strips
  // a single leading prefix, so "  Error: Exception: y " becomes "Exception: y" and not "y". A
  // blank text gets the retry message.
  const Case cases[] = {
      {plainError("邮箱格式不正确"), "邮箱格式不正确"},
      {apiError("too many attempts, retry later", 429), "too many attempts, retry later"},
      {apiError("   "), "操作失败，请稍后重试"},
      {plainError("Exception: 原邮箱格式不正确"), "原邮箱格式不正确"},
      {plainError("_Exception: x"), "x"},
      {plainError("  Error: Exception: y "), "Exception: y"},
      {plainError("   "), "操作失败，请稍后重试"},
  };
  for (const Case& c : cases) EXPECT_EQ(cleanErrMsg(c.error), c.text);
  // What a screen shows for a failure that is no server answer: its own text.
  EXPECT_EQ(shownError(plainError("取本地库密钥失败：服务端未配置密钥")), "取本地库密钥失败：服务端未配置密钥");
  // Unlike cleanErrMsg, shownError does send a server answer through the mapping, so the raw
  // English text must not appear.
  EXPECT_EQ(shownError(apiError("wrong password")), "原密码错误");
}

TEST(AccountErrorTexts, EmailCheck) {
  // Outer blanks and tabs are ignored, but whitespace inside the address, a newline included, is
  // refused. There must be exactly one @ with something before it, and the part after it needs a
  // dot with text behind it.
  const std::pair<const char*, bool> cases[] = {
      {"a@b.cn", true},           {"  ann@example.com \t", true}, {"a@mail.example.com", true},
      {"a@b", false},             {"a@@b.cn", false},             {"a@b@c.cn", false},
      {"an n@b.cn", false},       {"", false},                     {"@b.cn", false},
      {"a@b.", false},            {"a\n@b.cn", false},
  };
  for (const auto& [text, valid] : cases) EXPECT_EQ(isValidEmail(QString::fromUtf8(text)), valid) << text;
}

TEST(AccountErrorTexts, TimeTextAndPlatforms) {
  // The test program runs in Asia/Shanghai (UTC+8).
  EXPECT_EQ(fmtTime(std::nullopt), "—");
  // Zero and negative values count as "no time", just like a missing value, so the first second
  // that is shown as a date is 1.
  EXPECT_EQ(fmtTime(0), "—");
  EXPECT_EQ(fmtTime(-5), "—");
  EXPECT_EQ(fmtTime(1), "1970-01-01 08:00:01");
  // 1709600822 is 01:07:02 UTC, which is 09:07:02 at UTC+8. The month, day, hour, minute and
  // second here are all below 10, so the case also checks zero padding.
  EXPECT_EQ(fmtTime(1709600822), "2024-03-05 09:07:02");

  // An unknown code is shown as it came. A null string inside the optional and an absent optional
  // are separate inputs that must give the same "unknown system" text.
  const std::pair<std::optional<QString>, QString> names[] = {
      {"windows", "Windows"}, {"macos", "macOS"}, {"linux", "Linux"},       {"android", "Android"},
      {"ios", "iOS"},         {"beos", "beos"},   {QString(), "未知系统"}, {std::nullopt, "未知系统"}};
  for (const auto& [code, name] : names) EXPECT_EQ(platformName(code), name);
}

TEST(AccountFormWidgets, BusyButtonIgnoresPressesAndCancelStaysEnabled) {
  ActionBar bar("取消", "保存");
  int confirms = 0, cancels = 0;
  QObject::connect(bar.confirmButton(), &QPushButton::clicked, [&] { ++confirms; });
  QObject::connect(bar.cancelButton(), &QPushButton::clicked, [&] { ++cancels; });
  bar.resize(300, 40);
  bar.show();
  bar.setBusy(true);
  // The click goes to the confirm button while the bar is busy; the cancel click after it shows
  // that only confirm is blocked, so a user can still back out of a running action.
  QTest::mouseClick(bar.confirmButton(), Qt::LeftButton);
  QTest::mouseClick(bar.cancelButton(), Qt::LeftButton);
  EXPECT_EQ(confirms, 0);
  EXPECT_EQ(cancels, 1);
  EXPECT_TRUE(bar.cancelButton()->isEnabled());
  bar.setBusy(false);
  QTest::mouseClick(bar.confirmButton(), Qt::LeftButton);
  // A count of exactly 1 also shows that the press made while busy was dropped and not delivered
  // later.
  EXPECT_EQ(confirms, 1);
  EXPECT_GE(bar.confirmButton()->height(), 32);
  EXPECT_GE(bar.cancelButton()->width(), 72);
}

TEST(AccountFormWidgets, BarrierClickKeepsTheDialogAndTheCloseGlyphEndsIt) {
  QWidget window;
  window.resize(900, 700);
  window.show();
  auto* dialog = new AccountDialog("用户资料", 400);
  // The dialog is expected to be deleted after it closes, so the raw pointer must not be used to
  // find out; the QPointer turns null by itself.
  QPointer<AccountDialog> watch(dialog);
  auto result = openDialog(&window, dialog);
  auto* overlay = overlayOf(dialog);
  ASSERT_NE(overlay, nullptr);
  EXPECT_EQ(dialog->width(), 400);
  QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(5, 5));
  // A wrong close could arrive through queued events, so these are run before the future is
  // checked for being unfinished.
  testutil::drainEvents();
  EXPECT_FALSE(result.isFinished());
  ASSERT_TRUE(watch);
  QTest::mouseClick(dialog->header()->closeGlyph(), Qt::LeftButton);
  ASSERT_TRUE(testutil::waitUntil([&] { return result.isFinished(); }));
  // Ending the dialog by its close glyph finishes the future with an empty optional, which callers
  // can tell from a real answer.
  EXPECT_FALSE(result.result().has_value());
  EXPECT_SOON_GONE(watch.isNull());

  // A dialog opened to close on an outside click does.
  auto* second = new AccountDialog("编辑昵称", 360);
  auto secondResult = openDialog(&window, second, OpenOptions{true});
  QTest::mouseClick(overlayOf(second), Qt::LeftButton, {}, QPoint(5, 5));
  ASSERT_TRUE(testutil::waitUntil([&] { return secondResult.isFinished(); }));
  EXPECT_FALSE(secondResult.result().has_value());
}

// Searches all descendants of the window and gives null when no hint is open, so callers have to
// check the result.
app::widgets::HintDialog* openHint(QWidget& window) {
  return window.findChild<app::widgets::HintDialog*>();
}

// Joins every label of the open hint so that a test can search for a text without knowing which
// label holds it. No hint gives an empty string, which is how a test proves that nothing was
// shown.
QString hintText(QWidget& window) {
  auto* hint = openHint(window);
  if (!hint) return {};
  QStringList texts;
  for (auto* label : hint->findChildren<QLabel*>()) texts << label->text();
  return texts.join('|');
}

void closeHint(QWidget& window) {
  if (auto* hint = openHint(window)) {
    hint->confirmButton()->click();
    testutil::drainEvents();
  }
}

// Drives a CodeRow with two callbacks: the first refuses an address by throwing, the second starts
// a send and returns a future the test settles by hand. Both read the fixture when the button is
// pressed, so email must be set before the click.
class CodeRowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window.resize(600, 400);
    row = new CodeRow(
        [this] {
          if (!isValidEmail(email)) throw std::runtime_error("邮箱格式不正确");
        },
        [this] {
          ++sends;
          // Each send replaces the promise, so a test has to settle the current one before it
          // triggers the next, or it loses its handle on the first.
          promise = vorlenta::futures::makePromise<void>();
          return promise->future();
        },
        &window);
    row->setTickIntervalMs(3'600'000);  // ticks come from the test
    row->setGeometry(10, 10, 400, 40);
    window.show();
  }

  QWidget window;
  CodeRow* row = nullptr;
  QString email;
  int sends = 0;
  vorlenta::futures::PromisePtr<void> promise;
};

TEST_F(CodeRowTest, BadAddressShowsTheHintAndStartsNothing) {
  email = "not-an-address";
  EXPECT_EQ(row->buttonLabel(), "获取验证码");
  row->button()->click();
  EXPECT_SOON(hintText(window).contains("邮箱格式不正确"));
  // Gives a send that was wrongly queued behind the hint the chance to run before the counters are
  // checked.
  testutil::drainEvents();
  EXPECT_EQ(sends, 0);
  EXPECT_EQ(row->remaining(), 0);
  EXPECT_FALSE(row->countdownRunning());
  // The label is still the first-time one: a refused address does not count as a send and must not
  // turn it into the resend text.
  EXPECT_EQ(row->button()->text(), "获取验证码");
  EXPECT_TRUE(row->button()->isEnabled());
  closeHint(window);
}

TEST_F(CodeRowTest, CountsDownFromSixtyAfterASend) {
  email = "ann@example.com";
  row->button()->click();
  EXPECT_EQ(sends, 1);
  EXPECT_TRUE(row->sending());
  vorlenta::futures::resolve(promise);
  EXPECT_SOON(!row->sending());
  // The label is checked before each tick, so the loop sees 60 down to 1. The 60th tick brings the
  // count to 0, which enables the button and switches it to the resend text.
  for (int left = 60; left >= 1; --left) {
    ASSERT_EQ(row->button()->text(), QStringLiteral("重发验证码（%1）").arg(left));
    ASSERT_FALSE(row->button()->isEnabled());
    row->tick();
  }
  EXPECT_EQ(row->button()->text(), "重发验证码");
  EXPECT_TRUE(row->button()->isEnabled());
  EXPECT_FALSE(row->countdownRunning());
  EXPECT_TRUE(hintText(window).isEmpty());
}

TEST_F(CodeRowTest, FailedSendShowsItsTextAndKeepsCounting) {
  email = "ann@example.com";
  row->button()->click();
  // The countdown starts with the click and not with the server's answer, so ticks count while the
  // send is still open: 60 - 5 = 55 remain when it fails. The failure shows the raw server text
  // and does not reset the count.
  for (int i = 0; i < 5; ++i) row->tick();
  vorlenta::futures::rejectWith(promise, ApiException(429, "too many attempts, retry later"));
  EXPECT_SOON(hintText(window).contains("too many attempts, retry later"));
  EXPECT_EQ(row->remaining(), 55);
  EXPECT_TRUE(row->countdownRunning());
  row->tick();
  EXPECT_EQ(row->button()->text(), "重发验证码（54）");
  closeHint(window);
  EXPECT_FALSE(row->sending());
}

TEST_F(CodeRowTest, NoSecondRequestWhileOneIsInFlight) {
  email = "ann@example.com";
  row->button()->click();
  for (int i = 0; i < 60; ++i) row->tick();  // the button is back before the answer
  ASSERT_TRUE(row->button()->isEnabled());
  // The countdown has run out but the first send is unanswered. An enabled button is therefore not
  // enough: the row must also refuse a press while sending() is true.
  row->button()->click();
  EXPECT_EQ(sends, 1);
  vorlenta::futures::resolve(promise);
  ASSERT_TRUE(testutil::waitUntil([&] { return !row->sending(); }));
  row->button()->click();
  EXPECT_EQ(sends, 2);
  // Settles the second send too, so no request is left open when the fixture is torn down.
  vorlenta::futures::resolve(promise);
  testutil::drainEvents();
}

}  // namespace
