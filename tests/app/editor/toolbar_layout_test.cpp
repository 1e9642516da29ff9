// The toolbar's visible count, its measurement rules and the overflow popup's controls.
#include "app/core/editor/toolbar_layout.h"

#include <gtest/gtest.h>

#include <QString>
#include <limits>
#include <numeric>

using namespace app::editor;

namespace {
std::vector<double> estimates() {
  std::vector<double> w;
  for (const ToolbarEntry& e : toolbarEntries()) w.push_back(e.width);
  return w;
}
double totalWidth() {
  const std::vector<double> w = estimates();
  return std::accumulate(w.begin(), w.end(), 0.0);
}
}  // namespace

TEST(ToolbarLayout, EntriesHaveTheFixedOrderAndEstimates) {
  const std::vector<double> expected = {48, 48, 48, 9, 88, 4, 92, 4, 48, 48, 48, 48, 48, 9, 48, 48,
                                        9,  48, 48, 48, 48, 48, 9, 48, 48, 48, 48, 48, 48, 48, 48};
  EXPECT_EQ(estimates(), expected);
  EXPECT_EQ(QString::fromStdU16String(std::u16string(toolbarEntries().front().label)), QStringLiteral("撤销"));
  EXPECT_EQ(QString::fromStdU16String(std::u16string(toolbarEntries().back().label)), QStringLiteral("查找替换"));
}

TEST(ToolbarLayout, VisibleCountKeepsFortyPixelsForTheMoreButton) {
  struct Case {
    double maxWidth;
    int count;
  } cases[] = {
      {400, 8},                   // 48+48+48+9+88+4 = 245; +92 = 337; +4 = 341 <= 360; +48 = 389
      {380, 7},                   // 337 <= 340 < 341
      {381, 8},                   // a sum equal to the room still fits
      {40 + 47.9, 0},             // narrower than 40 + the first entry: only the more button
      {40 + 48, 1},
      {totalWidth(), 30},         // exactly the sum of all widths still hides the last entry
      {totalWidth() + 40, 31},    // all of them only with 40 px to spare
      {1200, 27},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(visibleEntryCount(estimates(), c.maxWidth), c.count) << c.maxWidth;
  }
}

TEST(ToolbarLayout, MeasuredCountLivesUntilTheWidthChangesByMoreThanHalfAPixel) {
  ToolbarVisibleCount counter;
  EXPECT_EQ(counter.countFor(std::numeric_limits<double>::infinity(), estimates()), std::nullopt);
  EXPECT_EQ(counter.countFor(std::numeric_limits<double>::quiet_NaN(), estimates()), std::nullopt);
  EXPECT_EQ(counter.countFor(0, estimates()), std::nullopt);

  EXPECT_EQ(counter.countFor(400, estimates()), 8);
  // Laid out, the shown buttons are narrower than estimated: more fit.
  std::vector<double> measured = estimates();
  for (int i = 0; i < 8; ++i) measured[std::size_t(i)] = measured[std::size_t(i)] == 48 ? 30 : measured[std::size_t(i)];
  EXPECT_TRUE(counter.measured(400, measured));
  const int count = *counter.measuredCount();
  EXPECT_EQ(count, visibleEntryCount(measured, 400));
  EXPECT_EQ(count, 9);
  EXPECT_FALSE(counter.measured(400, measured)) << "the same measurement changes nothing";
  EXPECT_EQ(counter.countFor(400.5, estimates()), count) << "0.5 px keeps the measurement";
  EXPECT_EQ(counter.countFor(401.1, estimates()), 8) << "more than 0.5 px counts from the estimates again";
  EXPECT_FALSE(counter.measured(300, measured)) << "a measurement for another width is stale";
}

TEST(ToolbarLayout, OverflowPopupShowsOneDividerBetweenGroupsAndNoneAtTheEnds) {
  const std::vector<ToolbarEntry>& all = toolbarEntries();
  auto render = [](const std::vector<ToolbarEntry>& hidden) {
    QString out;
    for (const OverflowItem& item : overflowItems(hidden)) {
      out += item.isDivider() ? QStringLiteral("|")
                              : QString::fromStdU16String(std::u16string(hidden[std::size_t(item.hiddenIndex)].label)) +
                                    QStringLiteral(" ");
    }
    return out.trimmed();
  };
  // Everything hidden: every entry but the separators; spacers give no divider.
  const QString allHidden = render(all);
  EXPECT_TRUE(allHidden.startsWith(QStringLiteral("撤销 重做 清除格式 |标题 字号 加粗"))) << allHidden.toStdString();
  EXPECT_EQ(allHidden.count(QLatin1Char('|')), 4);
  // Hidden part starting with a divider (right after the visible part): none first.
  const std::vector<ToolbarEntry> fromDivider(all.begin() + 13, all.end());
  EXPECT_TRUE(render(fromDivider).startsWith(QStringLiteral("字体颜色"))) << render(fromDivider).toStdString();
  // Two dividers in a row give one line; a trailing divider gives none.
  const std::vector<ToolbarEntry> doubled = {all[0], all[3], all[3], all[1], all[3]};
  EXPECT_EQ(render(doubled), QStringLiteral("撤销 |重做"));
  EXPECT_TRUE(overflowItems({all[3], all[5]}).empty());
}

// The row measures the entries it shows at their laid-out widths and the hidden ones at
// their estimates; with an entry wider shown than estimated (the numbered-list split),
// showing it can make it no longer fit, and hiding it makes it fit again. Whatever the
// width, the measurements settle on a count at which everything shown fits.
TEST(ToolbarLayout, MeasurementsSettleWhenAnEntryIsWiderShownThanEstimated) {
  const std::vector<double> est = estimates();
  auto laidOut = [&](int shown) {
    std::vector<double> w = est;
    for (int i = 0; i < shown; ++i) {
      const ToolbarEntry& e = toolbarEntries()[std::size_t(i)];
      if (e.kind == ToolbarEntryKind::button || (e.kind == ToolbarEntryKind::dropdown && e.width == 48)) w[std::size_t(i)] = 40;
      if (e.kind == ToolbarEntryKind::splitButton) w[std::size_t(i)] = 52;
      if (e.command == ToolbarCommand::header) w[std::size_t(i)] = 84;
      if (e.command == ToolbarCommand::fontSize) w[std::size_t(i)] = 88;
    }
    return w;
  };
  int swinging = 0;  // widths at which the shown and the hidden split give different counts
  for (double maxWidth = 60; maxWidth <= totalWidth() + 60; maxWidth += 1) {
    ToolbarVisibleCount counter;
    int shown = *counter.countFor(maxWidth, est);
    int passes = 0;
    while (counter.measured(maxWidth, laidOut(shown))) {
      shown = *counter.countFor(maxWidth, est);
      ASSERT_LT(++passes, 4) << "no fixed point at " << maxWidth;
    }
    const std::vector<double> widths = laidOut(shown);
    EXPECT_GE(visibleEntryCount(widths, maxWidth), shown) << "what shows fits at " << maxWidth;
    EXPECT_FALSE(counter.measured(maxWidth, widths)) << maxWidth;
    if (visibleEntryCount(laidOut(20), maxWidth) < 20 && visibleEntryCount(laidOut(19), maxWidth) >= 20) ++swinging;
  }
  EXPECT_GT(swinging, 0) << "the sweep crosses the widths where the split swings";
}
