// The run of a menu entry's action: every kind of failure is printed with the caller's
// tag, the error and the stack (a write refused because its row went meanwhile as one
// plain line), goes no further, and the menu closes afterwards while its owner lives.
#include <gtest/gtest.h>

#include <QObject>
#include <stdexcept>

#include "app/core/database/write_refused.h"
#include "app/widgets/popup/menu_action.h"
#include "common/futures.h"
#include "support/debug_console.h"
#include "support/qt_test_util.h"

namespace {

using app::widgets::runMenuAction;
namespace fut = vorlenta::futures;

// One way for an action to go wrong, with the text expected for it. The action is a function
// rather than a ready future, so each run throws or builds its future anew; the table below is run
// once for each tag.
struct Failure {
  const char* what;
  std::function<QFuture<void>()> action;
  // For a std::exception this is the type, a colon and the message; for any other thrown value the
  // type alone, as "int" for 42. The refusals further down expect the bare message.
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
       // The rejection is queued, so the action returns a future that is still pending and the
       // failure arrives only when the event loop runs. The lambda holds its own copy of p, since
       // the local one is gone by then.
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
      // A new console for each case keeps the output of earlier runs out of the text compared
      // below.
      testutil::DebugConsole console;
      QObject owner;
      int closed = 0;
      const QFuture<void> run = runMenuAction(QString::fromUtf8(tag), f.action, &owner, [&] { ++closed; });
      ASSERT_TRUE(testutil::waitUntil([&] { return run.isFinished(); }));
      // waitForFinished rethrows an exception stored in the future, so this would throw if the
      // action's failure had been passed on. It is called on a copy, which shares the state of the
      // const run.
      EXPECT_NO_THROW(QFuture<void>(run).waitForFinished()) << "the failure goes no further";
      EXPECT_EQ(closed, 1);
      const QString printed = console.text();
      // For the thrown 42 this gives "[菜单动作] 异常: int", a line break and "#0 ": the stack must
      // start on the line right after the error.
      const QString head = QString::fromUtf8(tag) + QStringLiteral(" 异常: ") + QString::fromUtf8(f.error) +
                           QStringLiteral("\n#0 ");
      EXPECT_TRUE(printed.startsWith(head)) << printed.toStdString();
      // The "#0" line already counts as one, so at least one more frame has to follow it.
      EXPECT_GT(printed.count(QStringLiteral("\n#")), 1) << "frames of the stack follow";
    }
  }
}

// A module's own refusal (a move into a category deleted meanwhile).
class GoneCategory : public app::db::WriteRefused {
 public:
  using app::db::WriteRefused::WriteRefused;
};

TEST(MenuAction, ARefusedWriteIsPrintedAsOnePlainLine) {
  // The same three routes as for faults: thrown at once, a future already failed, and one that
  // fails later. Two of them use the derived GoneCategory, so a refusal must be recognised by its
  // base class and not by its exact type.
  const Failure refusals[] = {
      {"throws a refusal", []() -> QFuture<void> { throw app::db::WriteRefused("分组不存在"); }, "分组不存在"},
      {"answers a future refused by a module",
       [] { return fut::settledFuture<void>([] { throw GoneCategory("分类不存在"); }); }, "分类不存在"},
      {"answers a future refused later",
       [] {
         auto p = fut::makePromise<void>();
         QMetaObject::invokeMethod(
             qApp, [p] { fut::rejectWith(p, GoneCategory("文档分类不存在")); }, Qt::QueuedConnection);
         return p->future();
       },
       "文档分类不存在"},
  };
  for (const Failure& f : refusals) {
    SCOPED_TRACE(f.what);
    testutil::DebugConsole console;
    QObject owner;
    int closed = 0;
    const QFuture<void> run = runMenuAction(QStringLiteral("[菜单动作]"), f.action, &owner, [&] { ++closed; });
    ASSERT_TRUE(testutil::waitUntil([&] { return run.isFinished(); }));
    EXPECT_NO_THROW(QFuture<void>(run).waitForFinished());
    EXPECT_EQ(closed, 1);
    // The whole text is compared, not just its start, so a stack after the message would fail
    // here; trimmed only drops the line break at the end.
    EXPECT_EQ(console.text().trimmed(), QStringLiteral("[菜单动作] 未写入: ") + QString::fromUtf8(f.error))
        << "no stack";
  }
  // An invalid argument that is no refusal stays a fault, with its stack.
  testutil::DebugConsole console;
  // No owner and no close callback are given here: the failure has to be printed without either.
  const QFuture<void> run = runMenuAction(
      QStringLiteral("[菜单动作]"), []() -> QFuture<void> { throw std::invalid_argument("坏参数"); }, nullptr);
  ASSERT_TRUE(testutil::waitUntil([&] { return run.isFinished(); }));
  EXPECT_TRUE(console.text().startsWith(QStringLiteral("[菜单动作] 异常: std::invalid_argument: 坏参数\n#0 ")))
      << console.text().toStdString();
}

TEST(MenuAction, SuccessPrintsNothingAndAGoneOwnerIsNotClosed) {
  testutil::DebugConsole console;
  int closed = 0;
  {
    // This owner outlives its run, so the close callback is called once; the count of 1 is the
    // base for the checks below.
    QObject owner;
    const QFuture<void> run = runMenuAction(QStringLiteral("[菜单动作]"), [] { return QtFuture::makeReadyFuture(); },
                                            &owner, [&] { ++closed; });
    ASSERT_TRUE(testutil::waitUntil([&] { return run.isFinished(); }));
    EXPECT_EQ(closed, 1);
  }
  // The console is shared by all the runs of this test. It must be empty here for the later
  // startsWith to find the late failure at the very beginning.
  EXPECT_TRUE(console.text().isEmpty()) << console.text().toStdString();
  auto pending = fut::makePromise<void>();
  auto owner = std::make_unique<QObject>();
  const QFuture<void> run =
      runMenuAction(QStringLiteral("[菜单动作]"), [&] { return pending->future(); }, owner.get(), [&] { ++closed; });
  // The owner has to go while the action is still pending. Rejected first, the run could finish
  // with its owner alive and close the menu.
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
  // One close from the first run and one from this run; the run whose owner was destroyed added
  // none.
  EXPECT_EQ(closed, 2);
}

}  // namespace
