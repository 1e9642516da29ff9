/*
 * Holds the decisions of the phrases page as functions over plain values, with no widgets and no
 * store access. The page calls them from refresh for title, tabs, captions and trash cards; the
 * tree uses the category functions to build its entries and to turn a move or drop into an order
 * to store. An empty optional means there is nothing to show or nothing to write. The grid
 * functions share one geometry, so the hit test agrees with the cell rectangles.
 */
#include "app/modules/phrase/page/phrase_page_logic.h"

#include "app/core/foundation/text_cut.h"
#include "app/modules/phrase/logic/phrase_ids.h"
#include "app/modules/phrase/logic/shortcut.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>

namespace app::phrase::page {

namespace {

// Built once on first use and returned by reference, so comparisons in loops do not convert the
// constant again.
const QString& sysDefault() {
  static const QString id = QString::fromLatin1(kSysDefaultCategory);
  return id;
}

bool isUserCategory(const db::PhraseCategory& c) { return !c.isSystem; }

}  // namespace

// Spaces alone do not start a search, so the selected entry stays in view until a visible
// character is typed.
bool searchActive(const QString& searchText) { return !searchText.trimmed().isEmpty(); }

// Search comes first, then the two virtual entries, then the categories. With no selection, or an
// id that is not in the list, the general title remains and both glyph fields stay empty.
HeaderTitle headerTitle(const std::optional<QString>& selected, const QString& searchText,
                        const std::vector<db::PhraseCategory>& categories) {
  HeaderTitle t;
  if (searchActive(searchText)) {
    t = {QStringLiteral("🔍"), QString::fromLatin1(kVirtualSearchResults), QStringLiteral("搜索结果")};
  } else if (selected == QLatin1String(kVirtualRecent)) {
    t = {QStringLiteral("📅"), QString::fromLatin1(kVirtualRecent), QStringLiteral("近期常用")};
  } else if (selected == QLatin1String(kVirtualDeleted)) {
    t = {QStringLiteral("🗑️"), QString::fromLatin1(kVirtualDeleted), QStringLiteral("回收站")};
  } else {
    t.title = QStringLiteral("常用语");
    if (selected) {
      for (const auto& c : categories) {
        if (c.id != *selected) continue;
        t = {c.icon, c.id, c.name};
        break;
      }
    }
  }
  // Done last so that it also limits category names, which the user can choose freely.
  t.title = cutText(t.title, 12);
  return t;
}

// Keeps 370 of the header for everything beside the title: 700 gives 330, while 420 would leave 50
// and is raised to 80.
qreal headerTitleWidth(qreal headerWidth) { return std::max<qreal>(80, headerWidth - 370); }

std::optional<HeaderTabs> headerTabs(const std::optional<QString>& selected, const QString& searchText,
                                     const std::vector<PhraseGroupTab>& recentTabs,
                                     const std::vector<db::PhraseGroup>& categoryGroups) {
  // Without a value the page hides the tab bar and shows its spacer instead.
  if (searchActive(searchText) || !selected) return std::nullopt;
  PhraseGroupTab all;
  all.id = QString::fromLatin1(kGroupAll);
  all.label = QStringLiteral("全部分组");
  HeaderTabs out;
  if (*selected == QLatin1String(kVirtualRecent)) {
    if (recentTabs.empty()) return std::nullopt;
    out.tabs.push_back(all);
    out.tabs.insert(out.tabs.end(), recentTabs.begin(), recentTabs.end());
    return out;
  }
  // The remaining virtual entries have no group tabs, and a category without groups would offer
  // nothing to choose between.
  if (isVirtualPhraseEntry(selected) || categoryGroups.empty()) return std::nullopt;
  PhraseGroupTab ungrouped;
  ungrouped.id = QString::fromLatin1(kGroupUngrouped);
  ungrouped.label = QString::fromUtf8(kUngroupedLabel);
  // Fixed tabs first, then the groups in the order given: a category with two groups gets four
  // tabs.
  out.tabs = {all, ungrouped};
  for (const auto& g : categoryGroups) {
    PhraseGroupTab t;
    t.id = g.id;
    t.label = g.name;
    t.icon = g.icon;
    out.tabs.push_back(t);
  }
  out.overflowAllowed = true;
  return out;
}

// An empty optional differs from any value, so the buttons also show while nothing is selected.
bool headerShowsAddButtons(const std::optional<QString>& selected) { return selected != QLatin1String(kVirtualDeleted); }

BodyKind bodyKind(const std::optional<QString>& selected, const QString& searchText, bool listEmpty) {
  // Returned whatever listEmpty says, so a caller has to handle an empty trash itself.
  if (!searchActive(searchText) && selected == QLatin1String(kVirtualDeleted)) return BodyKind::trash;
  return listEmpty ? BodyKind::empty : BodyKind::grid;
}

QString emptyListCaption(const QString& searchText) {
  return searchText.isEmpty() ? QStringLiteral("暂无常用语，点击右上角「＋ 添加」") : QStringLiteral("未找到匹配的常用语");
}

// --- grid ---------------------------------------------------------------------------------

int gridColumns(qreal width) { return std::clamp(int(std::floor(width / 220)), 2, 4); }

QRectF gridCellRect(int index, int columns, qreal width, qreal cellHeight) {
  // columns must be at least 1. The lower bound of 0 keeps cells from getting a negative width
  // when the grid is narrower than its margins and gaps.
  const qreal cellW = std::max<qreal>(0, (width - 2 * kGridSide - (columns - 1) * kGridGap) / columns);
  const int row = index / columns;
  const int col = index % columns;
  return {kGridSide + col * (cellW + kGridGap), kGridTop + row * (cellHeight + kGridGap), cellW, cellHeight};
}

qreal gridContentHeight(int count, int columns, qreal cellHeight) {
  // Rounds up, so 7 cards in 3 columns take 3 rows.
  const int rows = (count + columns - 1) / columns;
  // With no rows, the formula below would subtract a gap from the margins.
  if (rows == 0) return kGridTop + kGridBottom;
  return kGridTop + rows * cellHeight + (rows - 1) * kGridGap + kGridBottom;
}

int gridIndexAt(QPointF pos, int count, int columns, qreal width, qreal cellHeight) {
  // Conversion to int cuts toward zero, so a point slightly above or left of the cells would
  // otherwise be counted in row or column 0.
  if (pos.y() < kGridTop || pos.x() < kGridSide) return -1;
  const int row = int((pos.y() - kGridTop) / (cellHeight + kGridGap));
  // Cells share one width, so the first cell of the row is enough to find the column.
  const QRectF first = gridCellRect(row * columns, columns, width, cellHeight);
  const int col = int((pos.x() - kGridSide) / (first.width() + kGridGap));
  if (col >= columns) return -1;
  const int index = row * columns + col;
  if (index >= count) return -1;
  // The divisions above count each gap with the cell before it; this last test turns a point in a
  // gap into -1.
  return gridCellRect(index, columns, width, cellHeight).contains(pos) ? index : -1;
}

// --- drag sorting ----------------------------------------------------------------------------

QStringList idsAfterDrag(const QStringList& ids, int from, int to) {
  QStringList out = ids;
  if (from < 0 || from >= out.size()) return out;
  // The entry is taken out first, so to counts in the shortened list. Moving a in a, b, c, d from
  // 0 to 2 gives b, c, a, d. A target beyond the end is clamped and appends.
  const QString moved = out.takeAt(from);
  out.insert(std::clamp(to, 0, int(out.size())), moved);
  return out;
}

// Reorders the listed ids within the places they already hold and leaves the others where they
// are. With a, b, c, d, e in the category and d, b listed after the drag, places 1 and 3 are
// refilled and the result is a, d, c, b, e.
QStringList manualOrderToWrite(const QStringList& categoryIds, const QStringList& listedAfterDrag) {
  QStringList out = categoryIds;
  QList<int> places;
  for (int i = 0; i < out.size(); ++i)
    if (listedAfterDrag.contains(out[i])) places << i;
  // Anything listed that the category does not hold (it is changing): the listed order alone.
  if (places.size() != listedAfterDrag.size()) return listedAfterDrag;
  for (int k = 0; k < places.size(); ++k) out[places[k]] = listedAfterDrag[k];
  return out;
}

// --- sidebar ----------------------------------------------------------------------------------

CategorySplit splitCategories(const std::vector<db::PhraseCategory>& categories) {
  CategorySplit s;
  for (const auto& c : categories) {
    // A system category other than the default one lands in neither list and so gets no tile in
    // the tree.
    if (c.id == sysDefault()) s.builtIn.push_back(c);
    else if (isUserCategory(c)) s.user.push_back(c);
  }
  return s;
}

std::optional<QStringList> categoryOrderAfterDrop(const std::vector<db::PhraseCategory>& categories,
                                                  const QString& dragged, const QString& target) {
  if (dragged == target) return std::nullopt;
  const auto d = std::find_if(categories.begin(), categories.end(),
                              [&](const db::PhraseCategory& c) { return c.id == dragged && isUserCategory(c); });
  if (d == categories.end()) return std::nullopt;
  QStringList list;
  for (const auto& c : categories)
    if (isUserCategory(c) && c.id != dragged) list << c.id;
  // The dragged id is already out of the list and goes in before the target. With A, B, C,
  // dropping C on A gives C, A, B, and dropping A on C gives B, A, C. A target that is not a user
  // category puts it at the end.
  const qsizetype i = list.indexOf(target);
  list.insert(i < 0 ? list.size() : i, dragged);
  // The full order is put together again around the user's part: the default category first, other
  // system categories last.
  QStringList order;
  for (const auto& c : categories)
    if (c.id == sysDefault()) order << c.id;
  order << list;
  for (const auto& c : categories)
    if (c.isSystem && c.id != sysDefault()) order << c.id;
  return order;
}

std::optional<QStringList> categoryOrderAfterMove(const std::vector<db::PhraseCategory>& categories,
                                                  const QString& id, int delta) {
  QStringList users;
  for (const auto& c : splitCategories(categories).user) users << c.id;
  const qsizetype i = users.indexOf(id);
  const qsizetype j = i + delta;
  // An unknown id or a step past either end gives no order. With A, B, C, moving B by -1 exchanges
  // it with A and returns B, A, C, the user's ids alone.
  if (i < 0 || j < 0 || j >= users.size()) return std::nullopt;
  users.swapItemsAt(i, j);
  return users;
}

CategoryMenuRows categoryMenuRows(const std::vector<db::PhraseCategory>& categories, const QString& id) {
  const auto users = splitCategories(categories).user;
  // The first of three categories can only move down, the last only up, and a single one neither
  // way.
  for (size_t i = 0; i < users.size(); ++i)
    if (users[i].id == id) return {i > 0, i + 1 < users.size()};
  return {};
}

// --- group tabs ----------------------------------------------------------------------------------

qreal tabsUsableWidth(qreal width, bool overflowAllowed) { return overflowAllowed ? width - 28 : width; }

int fitTabs(const std::vector<qreal>& widths, qreal available) {
  int n = 0;
  qreal sum = 0;
  for (qreal w : widths) {
    // Stops at the first tab that does not fit, even if a later one is narrower, so the count
    // describes a leading run. Widths 50, 60, 70 in 120 give 2.
    if (sum + w > available) break;
    sum += w;
    ++n;
  }
  return n;
}

// --- trash ----------------------------------------------------------------------------------------

QString trashTimeText(int64_t seconds) {
  // The seconds are shown in the local time zone, the default of fromSecsSinceEpoch.
  return QDateTime::fromSecsSinceEpoch(seconds).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

TrashCardContext trashCardContext(const db::Phrase& phrase, const std::vector<db::PhraseGroup>& groups,
                                  const std::vector<db::PhraseCategory>& categories) {
  TrashCardContext ctx;
  auto categoryById = [&](const QString& id) -> std::optional<db::PhraseCategory> {
    for (const auto& c : categories)
      if (c.id == id) return c;
    return std::nullopt;
  };
  // A group decides the category, and the phrase's own categoryId is then ignored. If the group is
  // no longer in the list, both fields stay empty. Without a group the phrase's category counts,
  // or the default one if it has none.
  if (phrase.groupId) {
    for (const auto& g : groups)
      if (g.id == *phrase.groupId) ctx.group = g;
    if (ctx.group) ctx.category = categoryById(ctx.group->categoryId);
  } else {
    ctx.category = categoryById(phrase.categoryId.value_or(sysDefault()));
  }
  return ctx;
}

PhraseGroupTab trashCardTab(const db::Phrase& phrase, const TrashCardContext& context) {
  PhraseGroupTab t;
  // The tab carries the phrase's id, not the group's; a missing group shows as ungrouped.
  t.id = phrase.id;
  t.label = context.group ? context.group->name : QString::fromUtf8(kUngroupedLabel);
  if (context.group) t.icon = context.group->icon;
  if (context.category) {
    t.categoryName = context.category->name;
    t.categoryIcon = context.category->icon;
    t.categoryId = context.category->id;
  }
  return t;
}

std::vector<db::Phrase> sortedTrash(std::vector<db::Phrase> trashed, PhraseSortBy by, PhraseSortOrder order) {
  // Sorts the by-value copy, so the caller's list keeps its order. Note that applyPhraseSort takes
  // the order before the sort key, the reverse of this function.
  applyPhraseSort(trashed, order, by);
  return trashed;
}

QString restoreConflictText(const QString& shortcut, const QString& otherContent) {
  // The other phrase's text is trimmed before it is cut, so leading blanks do not use up the short
  // excerpt.
  return QStringLiteral("回收站与现有常用语快捷键冲突！\n「") + shortcutDisplayLabel(shortcut) + QStringLiteral("」同时被「") +
         cutText(otherContent.trimmed(), 8) + QStringLiteral("」使用。");
}

}  // namespace app::phrase::page
