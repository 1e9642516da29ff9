// The delayed tooltip, driven by real pointer moves: nothing shows before its delay,
// the tip shows after it (and before the toolkit's own, later wake-up would), and
// leaving the widget or pressing on it takes the tip away.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QWidget>

#include <memory>

#include "app/widgets/controls/delayed_tooltip.h"
#include "support/qt_test_util.h"

namespace app::widgets {
namespace {

// The toolkit wakes its own tooltips after about 700 ms.
constexpr int kToolkitDelayMs = 700;

struct Window {
  std::unique_ptr<QWidget> top = std::make_unique<QWidget>();
  QPushButton* button = new QPushButton(QStringLiteral("删除"), top.get());

  explicit Window(int delayMs) {
    top->resize(300, 200);
    button->setGeometry(100, 80, 60, 30);
    setDelayedToolTip(button, QStringLiteral("删除卡片"), delayMs);
    top->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(top.get()));
    QToolTip::hideText();
    QTest::mouseMove(top.get(), QPoint(10, 10));
    EXPECT_TRUE(testutil::waitUntil([&] { return !QToolTip::isVisible(); }));
  }
  bool tipShown() const { return QToolTip::isVisible() && QToolTip::text() == QStringLiteral("删除卡片"); }
};

TEST(DelayedToolTipTest, ShowsAfterItsOwnDelayAndBeforeTheToolkitsWakeUp) {
  for (int delay : {400, 500}) {
    SCOPED_TRACE(delay);
    Window w(delay);
    // Looked at between the delay and the toolkit's wake-up: the tip is already there.
    bool shownBeforeToolkitDelay = false;
    QElapsedTimer since;
    since.start();
    QTest::mouseMove(w.button, QPoint(30, 15));
    EXPECT_FALSE(w.tipShown()) << "not at once";
    bool looked = false;
    QTimer::singleShot((delay + kToolkitDelayMs) / 2, [&] {
      shownBeforeToolkitDelay = w.tipShown();
      looked = true;
    });
    ASSERT_TRUE(testutil::waitUntil([&] { return w.tipShown(); }));
    EXPECT_GE(since.elapsed(), delay) << "never before the delay";
    ASSERT_TRUE(testutil::waitUntil([&] { return looked; }));
    EXPECT_TRUE(shownBeforeToolkitDelay);

    QTest::mouseMove(w.top.get(), QPoint(10, 10));
    ASSERT_TRUE(testutil::waitUntil([&] { return !QToolTip::isVisible(); }));
  }
}

TEST(DelayedToolTipTest, LeavingOrPressingBeforeTheDelayShowsNothing) {
  const struct {
    const char* what;
    bool press;  // else leave
  } cases[] = {{"leave", false}, {"press", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Window w(400);
    QTest::mouseMove(w.button, QPoint(30, 15));
    if (c.press)
      QTest::mousePress(w.button, Qt::LeftButton, Qt::NoModifier, QPoint(30, 15));
    else
      QTest::mouseMove(w.top.get(), QPoint(10, 10));
    QTest::qWait(1200);
    EXPECT_FALSE(QToolTip::isVisible());
    if (c.press) QTest::mouseRelease(w.button, Qt::LeftButton, Qt::NoModifier, QPoint(30, 15));
  }
}

}  // namespace
}  // namespace app::widgets
