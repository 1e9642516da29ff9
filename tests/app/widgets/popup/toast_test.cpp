/*
 * Tests a short message shown over a window: where its centre goes, when it appears and how long
 * it stays. The position function is checked with plain numbers. The fixture tests then show real
 * toasts in a 1366 x 768 window and look for them among its visible children. A toast appears only
 * after the current event, so the tests wait for it before they read its geometry.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <algorithm>
#include <QPointer>
#include <QWidget>

#include "app/widgets/toast/center_toast.h"
#include "support/qt_test_util.h"

namespace app::widgets {
namespace {

TEST(CenterToastPosition, HeldAwayFromTheEdgesOrCentred) {
  const QSizeF overlay(1366, 768);
  // The result is the anchor less the origin, held 218 from the left and right edges and 68 from
  // the top and bottom. So (1360, 760) becomes (1366 - 218, 768 - 68) = (1148, 700), and (650,
  // 440) less (50, 40) is (600, 400). Without an anchor it is half the overlay's size, and the
  // origin plays no part.
  const struct { std::optional<QPointF> anchor; QPointF origin; QPointF expected; } cases[] = {
      {QPointF(10, 10), {0, 0}, {218, 68}},
      {QPointF(1360, 760), {0, 0}, {1148, 700}},
      {QPointF(600, 400), {0, 0}, {600, 400}},
      {QPointF(650, 440), {50, 40}, {600, 400}},
      {std::nullopt, {0, 0}, {683, 384}},
      {std::nullopt, {50, 40}, {683, 384}},
  };
  for (const auto& c : cases) EXPECT_EQ(centerToastPosition(c.anchor, c.origin, overlay), c.expected);
}

QList<CenterToast*> shownToasts(QWidget& window) {
  QList<CenterToast*> out;
  // The toasts come in the order of the window's children, and the stacking test relies on the
  // newest being last.
  for (CenterToast* t : window.findChildren<CenterToast*>()) {
    if (t->isVisible()) out.append(t);
  }
  return out;
}

class CenterToastTest : public testing::Test {
 protected:
  void SetUp() override {
    window.resize(1366, 768);
    corner = new QWidget(&window);
    // Its centre is (10, 10), which the position rule moves to (218, 68).
    corner->setGeometry(0, 0, 20, 20);
    window.show();
  }
  QWidget window;
  QWidget* corner = nullptr;
};

TEST_F(CenterToastTest, ShownAfterTheCurrentEventAtTheClampedCentreOfItsContext) {
  showCenterToast(corner, QStringLiteral("已复制"));
  EXPECT_TRUE(shownToasts(window).isEmpty());
  ASSERT_TRUE(testutil::waitUntil([&] { return shownToasts(window).size() == 1; })) << shownToasts(window).size();
  const QList<CenterToast*> toasts = shownToasts(window);
  EXPECT_EQ(toasts.first()->message(), QStringLiteral("已复制"));
  // QRect::center() rounds to whole pixels, so the centre is taken from a QRectF. The tolerance of
  // 1 allows for a toast whose own geometry is in whole pixels.
  const QPointF c = QRectF(toasts.first()->geometry()).center();
  EXPECT_NEAR(c.x(), 218, 1);
  EXPECT_NEAR(c.y(), 68, 1);
  EXPECT_TRUE(toasts.first()->testAttribute(Qt::WA_TransparentForMouseEvents));
}

TEST_F(CenterToastTest, ContextWithoutABoxIsCentredInTheWindow) {
  QWidget loose;  // never shown
  auto* hidden = new QWidget(&window);
  hidden->hide();
  EXPECT_EQ(centerToastAnchorOf(&loose), std::nullopt);
  showCenterToast(hidden, QStringLiteral("x"));  // its window has a box: the window's centre
  ASSERT_TRUE(testutil::waitUntil([&] { return shownToasts(window).size() == 1; })) << shownToasts(window).size();
  const QPointF c = QRectF(shownToasts(window).first()->geometry()).center();
  EXPECT_NEAR(c.x(), 683, 1);
  EXPECT_NEAR(c.y(), 384, 1);
}

TEST_F(CenterToastTest, ExplicitAnchorAndLongMessagesWrapWithinTheWindow) {
  // The given point wins over the corner widget, whose held centre would have been at x = 218.
  showCenterToast(corner, QString(400, QChar(0x5B57)), QPointF(700, 300));
  ASSERT_TRUE(testutil::waitUntil([&] { return shownToasts(window).size() == 1; })) << shownToasts(window).size();
  const QRect g = shownToasts(window).first()->geometry();
  EXPECT_LE(g.width(), 1366);
  EXPECT_GT(g.height(), 2 * 12 + 20);  // several lines
  EXPECT_NEAR(QRectF(g).center().x(), 700, 1);
}

TEST_F(CenterToastTest, EachToastGoesTwoSecondsAfterItsOwnCall) {
  // Two at once are drawn on top of each other at the same place, the newest on top.
  showCenterToast(corner, QStringLiteral("under"));
  showCenterToast(corner, QStringLiteral("over"));
  ASSERT_TRUE(testutil::waitUntil([&] { return shownToasts(window).size() == 2; })) << shownToasts(window).size();
  EXPECT_EQ(QRectF(shownToasts(window).first()->geometry()).center(),
            QRectF(shownToasts(window).last()->geometry()).center());
  EXPECT_EQ(shownToasts(window).last()->message(), QStringLiteral("over"));
  // Qt paints later siblings over earlier ones, so standing directly after the first toast means
  // being drawn on top of it.
  EXPECT_EQ(window.children().indexOf(shownToasts(window).last()),
            window.children().indexOf(shownToasts(window).first()) + 1);
  ASSERT_TRUE(testutil::waitUntil([&] { return shownToasts(window).isEmpty(); }));

  // Half a second apart: each goes no earlier than two seconds after its own call (a busy
  // machine only makes them go later).
  const auto shown = [&](const QString& message) {
    // Fetched anew on each poll, so no pointer to a toast that has gone is kept.
    const QList<CenterToast*> toasts = shownToasts(window);
    return std::any_of(toasts.begin(), toasts.end(), [&](CenterToast* t) { return t->message() == message; });
  };
  QElapsedTimer clock;
  // Started before the call, so the elapsed time is never less than the toast's age and the lower
  // bounds below hold on a slow machine too. secondCall is read before its call for the same
  // reason.
  clock.start();
  showCenterToast(corner, QStringLiteral("first"));
  // The condition is never true, so this just keeps the event loop running for half a second.
  testutil::waitUntil([] { return false; }, 500);
  const qint64 secondCall = clock.elapsed();
  showCenterToast(corner, QStringLiteral("second"));
  ASSERT_TRUE(testutil::waitUntil([&] { return shown(QStringLiteral("second")); }));
  ASSERT_TRUE(testutil::waitUntil([&] { return !shown(QStringLiteral("first")); }));
  const qint64 firstGone = clock.elapsed();
  EXPECT_GE(firstGone, kCenterToastDurationMs);
  ASSERT_TRUE(testutil::waitUntil([&] { return !shown(QStringLiteral("second")); }));
  EXPECT_GE(clock.elapsed(), secondCall + kCenterToastDurationMs);
}

}  // namespace
}  // namespace app::widgets
