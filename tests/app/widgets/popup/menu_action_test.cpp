// The run of a menu entry's action: every kind of failure is printed with the caller's
// tag, the error and the stack, goes no further, and the menu closes afterwards while
// its owner lives.
#include <gtest/gtest.h>

#include <QObject>
#include <stdexcept>

#include "app/widgets/popup/menu_action.h"
#include "common/futures.h"
#include "support/debug_console.h"
#include "support/qt_test_util.h"

namespace {

using app::widgets::runMenuAction;
namespace fut = vorlenta::futures;

struct Failure {
  const char* what;
  std::function<QFuture<void>()> action;
  const char* error;  // as printed
};

const Failure kFailures[] = {
    {"throws a std::exception", []() -> QFuture<void> { throw std::runtime_error("磁盘已满"); },
     "std::runtime_error: 磁盘已满"},
    {"throws something else", []() -> QFuture<void> { throw 42; }, "int"},
    {"answers a future failed with a std::exception",
     [] { return fut::settledFuture<void>([] { throw std::logic_error("行已锁定"); }); }, "std::logic_error: 行已锁定"},
    {"answers a future failed with something else", [] { return fut::settledFuture<void>([] { throw 7; }); }, "int"},
    {"answers a future that fails later",
     [] {
       auto p = fut::makePromise<void>();
       QMetaObject::invokeMethod(
           qApp, [p] { fut::rejectWith(p, std::runtime_error("网络断开")); }, Qt::QueuedConnection);
       return p->future();
     },
     "std::runtime_error: 网络断开"},
};

TEST(MenuAction, EveryFailureIsPrintedWithTheCallersTagAndTheMenuStillCloses) {
  for (const char* tag : {"[菜单动作]", "[DocMenuPanel]"}) {
    for (const Failure& f : kFailures) {
      SCOPED_TRACE(std::string(tag) + " " + f.what);
      testutil::DebugConsole console;
      QObject owner;
      int closed = 0;
      const QFuture<void> run = runMenuAction(QString::fromUtf8(tag), f.action, &owner, [&] { ++closed; });
      ASSERT_TRUE(testutil::waitUntil([&] { return run.isFinished(); }));
      EXPECT_NO_THROW(QFuture<void>(run).waitForFinished()) << "the failure goes no further";
      EXPECT_EQ(closed, 1);
      const QString printed = console.text();
      const QString head = QString::fromUtf8(tag) + QStringLiteral(" 异常: ") + QString::fromUtf8(f.error) +
                           QStringLiteral("\n#0 ");
      EXPECT_TRUE(printed.startsWith(head)) << printed.toStdString();
      EXPECT_GT(printed.count(QStringLiteral("\n#")), 1) << "frames of the stack follow";
    }
  }
}

TEST(MenuAction, SuccessPrintsNothingAndAGoneOwnerIsNotClosed) {
  testutil::DebugConsole console;
  int closed = 0;
  {
    QObject owner;
    const QFuture<void> run = runMenuAction(QStringLiteral("[菜单动作]"), [] { return QtFuture::makeReadyFuture(); },
                                            &owner, [&] { ++closed; });
    ASSERT_TRUE(testutil::waitUntil([&] { return run.isFinished(); }));
    EXPECT_EQ(closed, 1);
  }
  EXPECT_TRUE(console.text().isEmpty()) << console.text().toStdString();
  auto pending = fut::makePromise<void>();
  auto owner = std::make_unique<QObject>();
  const QFuture<void> run =
      runMenuAction(QStringLiteral("[菜单动作]"), [&] { return pending->future(); }, owner.get(), [&] { ++closed; });
  owner.reset();
  fut::rejectWith(pending, std::runtime_error("迟到的失败"));
  ASSERT_TRUE(testutil::waitUntil([&] { return run.isFinished(); }));
  EXPECT_EQ(closed, 1) << "the owner went first: nothing is closed";
  EXPECT_TRUE(console.text().startsWith(QStringLiteral("[菜单动作] 异常: std::runtime_error: 迟到的失败\n")))
      << "still printed";
  // No guard: the close runs in any case.
  const QFuture<void> unguarded =
      runMenuAction(QStringLiteral("[菜单动作]"), [] { return QtFuture::makeReadyFuture(); }, nullptr, [&] { ++closed; });
  ASSERT_TRUE(testutil::waitUntil([&] { return unguarded.isFinished(); }));
  EXPECT_EQ(closed, 2);
}

}  // namespace
