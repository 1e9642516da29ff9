#pragma once
// The rules of the phrases page that do not need a widget: the header's title, tabs and
// buttons, the grid's columns and cells, the sidebar's category lists and their new
// order after a drag or a move, the order written after a card drag, the fitting of the
// group tabs, and what a trash card and the restore conflict show.

#include "app/core/database/tables.h"
#include "app/modules/phrase/logic/phrase_view.h"

#include <QRectF>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace app::phrase::page {

// The search is active when the text, trimmed, is not empty.
bool searchActive(const QString& searchText);

// --- header ---------------------------------------------------------------------------

struct HeaderTitle {
  std::optional<QString> glyphIcon;
  std::optional<QString> glyphCategoryId;
  QString title;  // already cut to 12 characters
  friend bool operator==(const HeaderTitle&, const HeaderTitle&) = default;
};
HeaderTitle headerTitle(const std::optional<QString>& selected, const QString& searchText,
                        const std::vector<db::PhraseCategory>& categories);

// The width of the title block: header width − 370, never below 80.
qreal headerTitleWidth(qreal headerWidth);

struct HeaderTabs {
  std::vector<PhraseGroupTab> tabs;
  bool overflowAllowed = false;  // the "more" button (category views)
};
// The tabs handed to the bar, none when the bar is not shown.
std::optional<HeaderTabs> headerTabs(const std::optional<QString>& selected, const QString& searchText,
                                     const std::vector<PhraseGroupTab>& recentTabs,
                                     const std::vector<db::PhraseGroup>& categoryGroups);

// "＋ 添加常用语" and "分组管理" are offered unless the trash is selected.
bool headerShowsAddButtons(const std::optional<QString>& selected);

// What the body shows.
enum class BodyKind { trash, grid, empty };
BodyKind bodyKind(const std::optional<QString>& selected, const QString& searchText, bool listEmpty);
QString emptyListCaption(const QString& searchText);
inline constexpr const char* kEmptyTrashCaption = "回收站是空的";

// --- grid -----------------------------------------------------------------------------

inline constexpr qreal kCardHeight = 114;
inline constexpr qreal kTrashCardHeight = 132;
inline constexpr qreal kGridGap = 10;
inline constexpr qreal kGridSide = 16;
inline constexpr qreal kGridTop = 12;
inline constexpr qreal kGridBottom = 24;

// floor(width / 220), limited to 2..4.
int gridColumns(qreal width);
// The cell of item `index` in a grid of the given width and cell height.
QRectF gridCellRect(int index, int columns, qreal width, qreal cellHeight);
// The height of the whole grid (margins included).
qreal gridContentHeight(int count, int columns, qreal cellHeight);
// The item under a point of the content, or −1 (gaps and margins hit nothing).
int gridIndexAt(QPointF pos, int count, int columns, qreal width, qreal cellHeight);

// --- drag sorting -----------------------------------------------------------------------

// The ids after the item at `from` was dropped on position `to` (limited to the list).
QStringList idsAfterDrag(const QStringList& ids, int from, int to);

// The sort order a category view writes after a drag: when the listed phrases are only
// part of the category (a group tab is chosen), they are put back into the places they
// held in the category's whole manual order (`categoryIds`, by sort), so that the other
// phrases keep theirs; otherwise the listed order itself.
QStringList manualOrderToWrite(const QStringList& categoryIds, const QStringList& listedAfterDrag);

// --- sidebar ----------------------------------------------------------------------------

struct CategorySplit {
  std::vector<db::PhraseCategory> builtIn;  // the id "phrase_sys_default"
  std::vector<db::PhraseCategory> user;     // not marked system
};
CategorySplit splitCategories(const std::vector<db::PhraseCategory>& categories);

// The ids written after category `dragged` was dropped on the tile of `target`:
// "phrase_sys_default", then the user categories with the dragged one right before the
// target, then the other system categories. None when the drop is refused (same id,
// or the dragged one is not a user category).
std::optional<QStringList> categoryOrderAfterDrop(const std::vector<db::PhraseCategory>& categories,
                                                  const QString& dragged, const QString& target);
// The user categories' ids after moving one up (delta −1) or down (+1); none at an end.
std::optional<QStringList> categoryOrderAfterMove(const std::vector<db::PhraseCategory>& categories,
                                                  const QString& id, int delta);

struct CategoryMenuRows {
  bool up = false;
  bool down = false;
};
// "上移" for every user category but the first, "下移" for every one but the last.
CategoryMenuRows categoryMenuRows(const std::vector<db::PhraseCategory>& categories, const QString& id);

// --- group tabs ---------------------------------------------------------------------------

// W − 28 when the more button is allowed, else W.
qreal tabsUsableWidth(qreal width, bool overflowAllowed);
// How many leading tabs fit: widths are added in order while the sum stays ≤ available.
int fitTabs(const std::vector<qreal>& widths, qreal available);

// --- trash -----------------------------------------------------------------------------

// updated_at in local time as "yyyy-MM-dd HH:mm".
QString trashTimeText(int64_t seconds);

struct TrashCardContext {
  std::optional<db::PhraseGroup> group;
  std::optional<db::PhraseCategory> category;
};
// The live group of the phrase; its category: a grouped phrase's group's category
// (none when the group is gone), an ungrouped phrase's own (default when none).
TrashCardContext trashCardContext(const db::Phrase& phrase, const std::vector<db::PhraseGroup>& groups,
                                  const std::vector<db::PhraseCategory>& categories);
// The tab row of a trash card.
PhraseGroupTab trashCardTab(const db::Phrase& phrase, const TrashCardContext& context);
// The trashed phrases in the trash view's order.
std::vector<db::Phrase> sortedTrash(std::vector<db::Phrase> trashed, PhraseSortBy by, PhraseSortOrder order);

// The text of the restore conflict dialog.
QString restoreConflictText(const QString& shortcut, const QString& otherContent);

}  // namespace app::phrase::page
