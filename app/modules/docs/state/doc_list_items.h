#pragma once
// The flat item list of the document list pane: which headers, document rows,
// search-result rows and the inline title field it shows, in display order, for the
// documents of a view (or the search results). Only the rows near the viewport are
// ever painted; this list is what they are painted from.
//
// Layouts:
//   - the recent view (no search): every document as a search-result row with its pin;
//   - grouping none, the trash and search: the pinned section, then the others;
//   - grouping by group name: the pinned section, then the category's blocks (the
//     "未分组" block and the top-level groups, by sort; nested groups inside their
//     parent);
//   - grouping by priority or creation day: the pinned section, then one section per
//     run of neighbouring documents with the same key.

#include "app/core/database/tables.h"
#include "app/modules/docs/state/doc_view.h"

#include <QDate>
#include <QSet>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace app::docs {

inline constexpr const char* kPinnedCollapseKey = "docpin:pinned";
inline constexpr const char* kInlineUngroupedTarget = "__ungrouped__";

enum class DocListItemKind { header, docRow, searchRow, inlineInput };
enum class DocHeaderKind { pinned, group, ungrouped, section };

struct DocListItem {
  DocListItemKind kind = DocListItemKind::docRow;
  int depth = 0;
  // Headers.
  DocHeaderKind header = DocHeaderKind::section;
  QString label;
  QString emoji;        // drawn before the label; empty for none
  QString collapseKey;  // what folding the header adds to the collapse set
  int count = 0;        // 0 shows no count
  bool collapsed = false;
  QString groupId;     // group headers
  QString categoryId;  // group and ungrouped headers
  // Rows: index into the input documents.
  int doc = -1;
  bool inTrash = false;     // document rows
  bool showPinned = false;  // search-result rows
  // Inline field: the group id or "__ungrouped__".
  QString inlineTarget;
  // The key a row is found by: "doc:" + id, "grp:" + id, "inline"; others empty.
  QString key;
  friend bool operator==(const DocListItem&, const DocListItem&) = default;
};

struct DocListInput {
  const std::vector<db::Document>* docs = nullptr;  // the view's documents or the search results, in order
  std::optional<QString> selection;
  bool searching = false;
  DocGroupBy groupBy = DocGroupBy::groupName;
  const std::vector<db::DocGroup>* groups = nullptr;  // live groups of every category
  const QSet<QString>* collapsed = nullptr;
  std::optional<QString> inlineTarget;
  QDate today;  // local
};

// True exactly for "__doc_recent__" and "__doc_trashed__".
bool isVirtualDocEntry(const std::optional<QString>& id);

// The section key of a creation time: local "y-M-d" without leading zeros.
QString docDayKey(int64_t epochSeconds);
// "今天", "昨天", else "M月d日", by local calendar days from `today`.
QString docDayLabel(int64_t epochSeconds, const QDate& today);

// Whether an empty category still lists its group headers: a real category, no
// search, grouping by group name, and a group of the category other than its anchor.
bool docHasGroupShell(const std::optional<QString>& selection, bool searching, DocGroupBy groupBy,
                      const std::vector<db::DocGroup>& groups);
// The centred caption of an empty list.
QString docEmptyHint(const std::optional<QString>& selection, bool searching);

// The header line of the pane: its title, emoji and glyph id.
struct DocViewTitle {
  QString title;
  QString emoji;
  QString glyphId;
  friend bool operator==(const DocViewTitle&, const DocViewTitle&) = default;
};
DocViewTitle docViewTitle(const std::optional<QString>& selection, bool searching,
                          const std::vector<db::DocCategory>& categories);

// The grouping the list uses: none while searching and in the trash.
DocGroupBy effectiveDocGroupBy(const std::optional<QString>& selection, bool searching, DocGroupBy groupBy);

std::vector<DocListItem> buildDocListItems(const DocListInput& in);

}  // namespace app::docs
