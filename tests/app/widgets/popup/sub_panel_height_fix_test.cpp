/*
 * Tests the height given to a sub panel, which is an estimate until a taller measurement replaces
 * it. Measuring happens after the frame and calls the rebuild callback when the height has grown;
 * a reset goes back to the estimate. The first test feeds heights in by hand, the others use real
 * widgets and the event loop.
 */
#include <gtest/gtest.h>

#include <QWidget>

#include "app/widgets/popup/sub_panel_height_fix.h"
#include "support/qt_test_util.h"

namespace app::widgets {
namespace {

TEST(SubPanelHeightFix, EstimateThenTheTallestMeasurementUntilReset) {
  // The estimate is 14 plus 48 for each one counted: 14 + 5 * 48 = 254 and 14 + 2 * 48 = 110.
  EXPECT_EQ(SubPanelHeightFix::subPanelEstH(5), 254);
  EXPECT_EQ(SubPanelHeightFix::subPanelEstH(2), 110);
  EXPECT_EQ(SubPanelHeightFix::subPanelEstH(0), 14);

  SubPanelHeightFix fix(nullptr, nullptr);
  EXPECT_EQ(fix.subPanelH(5), 254);
  // The steps share one object, so their order counts. 300.4 is not stored, so 300.6 is compared
  // with 300 and passes by 0.6.
  const struct { qreal measured; bool stored; qreal h5; } steps[] = {
      {100, true, 254},    // first measurement after a reset is stored, the estimate still wins
      {99, false, 254},
      {300, true, 300},
      {300.4, false, 300},  // not more than 0.5 taller
      {300.6, true, 300.6},
      {200, false, 300.6},  // only grows
  };
  for (const auto& s : steps) {
    EXPECT_EQ(fix.takeMeasurement(s.measured), s.stored) << s.measured;
    EXPECT_DOUBLE_EQ(fix.subPanelH(5), s.h5) << s.measured;
  }
  fix.resetSubPanelMeasure();
  EXPECT_EQ(fix.measuredSubPanelH(), 0);
  EXPECT_EQ(fix.subPanelH(5), 254);
}

TEST(SubPanelHeightFix, MeasuresTheOpenSubPanelAfterTheFrame) {
  QWidget panel;
  auto* sub = new QWidget(&panel);
  sub->setGeometry(0, 0, 200, 320);
  panel.show();
  int rebuilds = 0;
  SubPanelHeightFix fix(&panel, [&]() { ++rebuilds; });
  fix.setSubPanel(sub);
  fix.measureSubPanel();
  EXPECT_EQ(fix.measuredSubPanelH(), 0);  // not yet
  EXPECT_SOON_EQ(fix.measuredSubPanelH(), 320);
  EXPECT_SOON_EQ(rebuilds, 1);
  fix.measureSubPanel();  // same height: no rebuild
  testutil::drainEvents();
  EXPECT_EQ(rebuilds, 1);

  sub->hide();  // not laid out: nothing measured
  // Without the reset the earlier 320 would remain and hide whether the hidden panel was measured.
  fix.resetSubPanelMeasure();
  fix.measureSubPanel();
  testutil::drainEvents();
  EXPECT_EQ(fix.measuredSubPanelH(), 0);
}

TEST(SubPanelHeightFix, NoCallbackAfterThePanelIsGone) {
  int rebuilds = 0;
  auto* panel = new QWidget;
  auto* sub = new QWidget(panel);
  sub->resize(100, 100);
  panel->show();
  auto fix = std::make_unique<SubPanelHeightFix>(panel, [&]() { ++rebuilds; });
  fix->setSubPanel(sub);
  fix->measureSubPanel();
  // The measurement asked for above is still waiting when the panel and its child go, and the fix
  // object outlives both.
  delete panel;
  testutil::drainEvents();
  EXPECT_EQ(rebuilds, 0);
}

}  // namespace
}  // namespace app::widgets
