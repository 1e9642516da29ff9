#pragma once
// Resizing an editor's host so that its toolbar row passes every width at which it shows
// one entry more or less, and checking that the row settles each time and then stays
// idle (no layout while nothing changes).

#include <gtest/gtest.h>

#include <QTimer>
#include <QWidget>
#include <functional>
#include <vector>

#include "app/core/editor/toolbar_layout.h"
#include "app/widgets/editor/editor_toolbar.h"
#include "support/qt_test_util.h"

namespace testutil {

// The row widths at which `toolbar` shows one more entry: the widths of the entries
// before it and the 40 px of the "more" button.
inline std::vector<int> toolbarBreakpoints(const app::widgets::editor::EditorToolbar& toolbar) {
  std::vector<int> out;
  int sum = int(app::editor::kMoreButtonReserve);
  for (int i = 0; i < int(app::editor::toolbarEntries().size()); ++i) {
    sum += toolbar.entryWidth(i);
    out.push_back(sum);
  }
  return out;
}

// Lets `turns` turns of the event loop pass (each a zero timer after the one before).
inline void passEventLoopTurns(int turns) {
  int done = 0;
  std::function<void()> tick = [&] {
    if (++done < turns) QTimer::singleShot(0, tick);
  };
  QTimer::singleShot(0, tick);
  waitUntil([&] { return done >= turns; });
}

// The row after a resize: it settles (no measurement left pending), shows what fits with
// the "more" button and no room for the next entry, and then lays itself out no more.
inline void expectSettledToolbar(const app::widgets::editor::EditorToolbar& toolbar) {
  const int width = toolbar.width();
  ASSERT_TRUE(waitUntil([&] { return !toolbar.layoutPending(); })) << "still laying out at " << width;
  const int passes = toolbar.layoutPasses();
  passEventLoopTurns(5);
  EXPECT_EQ(toolbar.layoutPasses(), passes) << "laid out again while idle at " << width;
  int used = 0;
  for (int i = 0; i < toolbar.visibleCount(); ++i) used += toolbar.entryView(i)->width();
  const int count = int(app::editor::toolbarEntries().size());
  const int room = width - int(app::editor::kMoreButtonReserve);
  if (toolbar.visibleCount() < count) {
    EXPECT_LE(used, room) << width;
    EXPECT_GT(used + toolbar.entryWidth(toolbar.visibleCount()), room) << "room for one more at " << width;
    EXPECT_TRUE(toolbar.moreButtonShown()) << width;
  } else {
    EXPECT_FALSE(toolbar.moreButtonShown()) << width;
  }
}

// Resizes `host` (to `height` high) so that `toolbar` is each breakpoint's width and the
// `around` pixels either side of it; widths the host cannot give its toolbar are
// skipped. Returns how many breakpoints were reached.
inline int sweepToolbarBreakpoints(QWidget& host, const app::widgets::editor::EditorToolbar& toolbar, int height,
                                   int around = 2) {
  // The host laid out first: the toolbar as wide as the frame that holds it.
  EXPECT_TRUE(waitUntil([&] {
    const QWidget* frame = toolbar.parentWidget();
    return toolbar.isVisible() && frame && toolbar.width() == frame->width() && frame->width() > 200;
  })) << "the toolbar never took its frame's width";
  expectSettledToolbar(toolbar);
  const int offset = host.width() - toolbar.width();
  int reached = 0;
  for (int breakpoint : toolbarBreakpoints(toolbar)) {
    bool hit = false;
    for (int width = breakpoint - around; width <= breakpoint + around; ++width) {
      host.resize(width + offset, height);
      if (host.width() != width + offset) continue;  // narrower than the host can be
      if (!waitUntil([&] { return toolbar.width() == width; })) {
        ADD_FAILURE() << "the toolbar does not follow its host to " << width;
        continue;
      }
      hit = hit || width == breakpoint;
      expectSettledToolbar(toolbar);
      if (::testing::Test::HasFatalFailure()) return reached;
    }
    if (hit) ++reached;
  }
  return reached;
}

}  // namespace testutil
