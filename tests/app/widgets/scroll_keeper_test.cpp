// The scroll keeper: a place the bar's range cannot hold yet is reached once the range
// grows (asked anew each time), and given up when the user acts first.
#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include <algorithm>
#include <functional>
#include <memory>

#include "app/widgets/controls/scroll_keeper.h"
#include "support/qt_test_util.h"

namespace app::widgets {
namespace {

struct Area {
  std::unique_ptr<QAbstractScrollArea> area = std::make_unique<QAbstractScrollArea>();
  QScrollBar* bar = area->verticalScrollBar();
  ScrollKeeper* keeper = new ScrollKeeper(area.get());

  Area() {
    area->resize(200, 200);
    area->setFocusPolicy(Qt::StrongFocus);
    bar->setRange(0, 100);
    area->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(area.get()));
    area->setFocus();
  }
};

TEST(ScrollKeeper, APlaceTheRangeCannotHoldYetIsReachedWhenTheRangeGrows) {
  Area a;
  int wanted = 300;
  a.keeper->keep([&] { return wanted; });
  EXPECT_EQ(a.bar->value(), 100) << "as far as the old range goes";
  EXPECT_TRUE(a.keeper->pending());
  // The layout moved the place meanwhile: it is asked anew.
  wanted = 320;
  a.bar->setRange(0, 250);
  EXPECT_EQ(a.bar->value(), 250);
  a.bar->setRange(0, 500);
  EXPECT_EQ(a.bar->value(), 320);
  EXPECT_FALSE(a.keeper->pending());
  // Reached: a later range change leaves the bar to the user.
  wanted = 10;
  a.bar->setRange(0, 600);
  EXPECT_EQ(a.bar->value(), 320);

  // A place the range holds is reached at once; one above the top ends at the top.
  for (const int place : {40, -30}) {
    a.keeper->keep([place] { return place; });
    EXPECT_EQ(a.bar->value(), std::max(place, 0));
    EXPECT_FALSE(a.keeper->pending()) << place;
  }
}

TEST(ScrollKeeper, TheUserActingFirstDropsThePlace) {
  const struct {
    const char* name;
    std::function<void(Area&)> act;
  } cases[] = {
      {"the wheel",
       [](Area& a) {
         QWheelEvent wheel(QPointF(50, 50), a.area->viewport()->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, -120),
                           Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
         QCoreApplication::sendEvent(a.area->viewport(), &wheel);
       }},
      {"a click on the bar", [](Area& a) { a.bar->triggerAction(QAbstractSlider::SliderPageStepSub); }},
      {"a key", [](Area& a) { QTest::keyClick(a.area.get(), Qt::Key_Up); }},
      {"a click in the view", [](Area& a) { QTest::mouseClick(a.area->viewport(), Qt::LeftButton, {}, QPoint(20, 20)); }},
      {"the owner", [](Area& a) { a.keeper->drop(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Area a;
    a.keeper->keep([] { return 300; });
    ASSERT_TRUE(a.keeper->pending());
    c.act(a);
    EXPECT_FALSE(a.keeper->pending());
    const int shown = a.bar->value();
    a.bar->setRange(0, 500);
    EXPECT_EQ(a.bar->value(), shown) << "the bar stays where the user left it";
  }
}

}  // namespace
}  // namespace app::widgets
