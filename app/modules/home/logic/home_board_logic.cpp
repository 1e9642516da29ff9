/*
 * Turns sizes, positions and row counts into the numbers the home board and its menus are laid out
 * with. Card positions are counted from inside the canvas margin, so canvasGridFor runs first and
 * its result bounds newCardPosition, while deleteBadgePosition adds the margin back. The menu
 * functions supply rows and sort fields, and the popup functions keep panels 8 px from the edges
 * where there is room. Nothing is stored between calls.
 */
#include "app/modules/home/logic/home_board_logic.h"

#include "app/widgets/popup/anchored_popup_data.h"

#include <algorithm>
#include <cmath>

namespace app::home {

namespace {

// Limits v to lo .. hi; the lower bound wins when the bounds cross.
double clampLoWins(double v, double lo, double hi) { return std::max(lo, std::min(v, hi)); }

}  // namespace

CanvasGrid canvasGridFor(double width, double height) {
  CanvasGrid g;
  // The margin comes off both sides before rounding down to tens: a width of 1000 gives 968 usable
  // and 960 of grid. A canvas under 32 px gives negative sizes, which newCardPosition has to
  // absorb.
  g.usableWidth = width - 2 * kCanvasMargin;
  g.usableHeight = height - 2 * kCanvasMargin;
  g.gridWidth = std::floor(g.usableWidth / 10) * 10;
  g.gridHeight = std::floor(g.usableHeight / 10) * 10;
  return g;
}

QPointF newCardPosition(const std::optional<QPointF>& requested, const CanvasGrid& grid) {
  // With 968 usable, the centred x is (968 - 300) / 2 = 334, which the next step floors to 330. On
  // a canvas smaller than the card the centre is negative and ends up at 0.
  const QPointF p = requested.value_or(
      QPointF((grid.usableWidth - kNewCardWidth) / 2, (grid.usableHeight - kNewCardHeight) / 2));
  // Both bounds are multiples of 10, so clamping after the floor can't push the card off the grid.
  // The inner max stops a narrow grid from giving a negative upper bound.
  const double x = clampLoWins(std::floor(p.x() / 10) * 10, 0, std::max(0.0, grid.gridWidth - kNewCardWidth));
  const double y = clampLoWins(std::floor(p.y() / 10) * 10, 0, std::max(0.0, grid.gridHeight - kNewCardHeight));
  return {x, y};
}

QPointF deleteBadgePosition(double x, double y, double w) {
  // Card coordinates start inside the margin, so 16 is added to reach canvas coordinates. A 300
  // wide card at (0, 0) gets its badge at (308, 8).
  return {x + kCanvasMargin + w - 8, y + kCanvasMargin - 8};
}

ToolsGridSpacing toolsGridSpacing(int entryCount, double bodyHeight) {
  // Four entries to a row, rounded up: 12 entries give 15 / 4 = 3 rows, 13 give 4.
  const int rows = (entryCount + 3) / 4;
  ToolsGridSpacing s;
  // A single row has no gap and would divide by zero here. Three rows in a body of 400 give (400 -
  // 246) / 2 - 40 = 37, and the top offset is then (400 - 320) / 2 = 40.
  if (rows >= 2) s.rowSpacing = std::clamp((bodyHeight - 82.0 * rows) / (rows - 1) - 40, 8.0, 64.0);
  s.topOffset = std::clamp((bodyHeight - (82.0 * rows + (rows - 1) * s.rowSpacing)) / 2, 0.0, 60.0);
  return s;
}

std::vector<HomeMenuRowSpec> homeBlankMenuRows() {
  return {{QStringLiteral("添加新卡片"), QStringLiteral("add_card")},
          {QStringLiteral("编辑首页"), QStringLiteral("edit_home")},
          {QString(), QString()},
          {QStringLiteral("恢复默认布局"), QStringLiteral("restore_default")}};
}

std::vector<HomeMenuRowSpec> homeCardMenuRows(bool editable) {
  std::vector<HomeMenuRowSpec> rows{{QStringLiteral("添加新卡片"), QStringLiteral("add_card")}};
  if (editable) rows.push_back({QStringLiteral("编辑卡片"), QStringLiteral("edit_card")});
  rows.push_back({QStringLiteral("删除卡片"), QStringLiteral("delete_card")});
  return rows;
}

double homeMenuDeclaredHeight(const std::vector<HomeMenuRowSpec>& rows) {
  int values = 0;
  // A flag rather than a count: the 5 px are added once however many dividers there are. The blank
  // menu comes to 3 x 30 + 5 + 2 = 97.
  bool divider = false;
  for (const auto& r : rows) {
    if (r.value.isEmpty()) divider = true;
    else ++values;
  }
  return values * 30 + (divider ? 5 : 0) + 2;
}

std::vector<HomeSortField> homeSortFields(HomeSource source) {
  auto f = [](const char* id, const char* label) { return HomeSortField{QString::fromLatin1(id), QString::fromUtf8(label)}; };
  switch (source) {
    case HomeSource::desktop:
    case HomeSource::folder:
      return {f("name", "名称"), f("size", "大小"), f("mtime", "修改时间"), f("type", "类型")};
    case HomeSource::schedule:
      return {f("fireTime", "提醒时间"), f("updatedAt", "修改时间"), f("createdAt", "创建时间"), f("title", "标题首字"),
              f("priority", "优先级")};
    case HomeSource::doc:
      return {f("updatedAt", "修改时间"), f("createdAt", "创建时间"), f("title", "标题首字"), f("priority", "优先级")};
    case HomeSource::phrase:
      return {f("useCount", "使用次数"), f("updatedAt", "修改时间"), f("createdAt", "创建时间"), f("firstChar", "首字"),
              f("priority", "优先级")};
    case HomeSource::tools: return {};
  }
  return {};
}

HomeSortField homeSortCurrentField(HomeSource source, const QString& id) {
  const auto fields = homeSortFields(source);
  for (const auto& field : fields)
    if (field.id == id) return field;
  // Reached when the id belongs to another source, such as "fireTime" on a document card.
  const QString def = HomeSortDefaults::of(source).sortBy;
  for (const auto& field : fields)
    if (field.id == def) return field;
  return fields.empty() ? HomeSortField{} : fields.front();
}

bool homeSortMenuOpensRight(double anchorLeft, double screenWidth) {
  // The menu needs 385 px to the right of the anchor: on a screen 1000 wide it opens right up to
  // an anchor of 607.
  return anchorLeft + 180 + 5 + 200 <= screenWidth - 8;
}

double homeSortSubPanelTop(double rowTop, double panelGlobalTop, double screenHeight, double subPanelHeight) {
  // The largest top, measured from the panel, that still leaves 8 px below. With a screen of 800,
  // a panel at 500 and a sub-panel of 200, room is 92, so a row at 120 is lifted to 92. Negative
  // room gives 0, and the sub-panel then reaches past that limit.
  const double room = screenHeight - 8 - panelGlobalTop - subPanelHeight;
  return rowTop > room ? std::max(room, 0.0) : rowTop;
}

QRectF homePopupPlacement(const widgets::AnchoredPopupData& entry, const QSizeF& layerSize, const QPointF& layerOrigin,
                          const QSizeF& popupSize) {
  const double w = layerSize.width(), h = layerSize.height();
  // The anchor is given in global coordinates; everything below works in the layer's own.
  const double ax = entry.anchorOffset.x() - layerOrigin.x();
  const double ay = entry.anchorOffset.y() - layerOrigin.y();
  const double pw = entry.popupWidth;
  const double ph = entry.popupHeight;
  double left = 0;
  if (entry.alignRight) {
    // This is the inset from the layer's right edge, not an x. It is limited with the declared
    // width but turned back into a left edge with the actual popup size, so the right edge stays
    // put when the two differ.
    double right = w - (ax + entry.anchorWidth);
    if (pw > 0) right = std::min(right, w - 8 - pw);
    right = clampLoWins(right, 8, w - 8);
    left = w - right - popupSize.width();
  } else {
    left = ax;
    if (pw > 0 && left > w - 8 - pw) left = w - 8 - pw;
    left = clampLoWins(left, 8, std::max(w - 8 - pw, 8.0));
  }
  double top = entry.above ? ay - ph - 5 : ay + entry.anchorHeight + 5;
  // Subtracting moves the popup up whether it opens above or below the anchor.
  top -= entry.verticalCorrection + entry.extraLift;
  top = clampLoWins(top, 8, h - 8);
  // The clamp before only keeps the top edge inside the layer. In a layer 600 high, a popup of 200
  // at 500 would end at 700, so it moves to 392. One too tall to fit keeps its clamped top.
  if (ph > 0 && top + ph > h - 8 && h - 8 - ph >= 8) top = h - 8 - ph;
  return {left, top, popupSize.width(), popupSize.height()};
}

}  // namespace app::home
