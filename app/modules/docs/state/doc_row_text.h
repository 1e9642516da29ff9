#pragma once
// The texts of a document search-result row: its title, its subtitle (where the
// document lives, its priority and, in the recent view, its pin) and the spans of its
// snippet line with the searched text marked.

#include "app/core/database/tables.h"

#include <QString>

#include <optional>
#include <vector>

namespace app::docs {

inline constexpr const char* kUntitledDocument = "未命名文档";
inline constexpr const char* kNoDocumentIcon = "📄";
inline constexpr const char* kPinnedMark = "📌置顶";
inline constexpr const char* kSearchHint = "搜索标题+正文";

// The title shown for a document: its title, or "未命名文档" when empty.
QString docRowTitle(const db::Document& doc);
// The row's icon: the document's, or "📄".
QString docRowIcon(const db::Document& doc);
// The parts joined by " · ": the category's name (left out when the category is not
// loaded), the group's name or "未分组", the priority's glyph and text when not none,
// and "📌置顶" when `showPinned` and the document is pinned.
QString docRowSubtitle(const db::Document& doc, const std::vector<db::DocCategory>& categories,
                       const std::vector<db::DocGroup>& groups, bool showPinned);

struct SnippetSpans {
  QString before;  // secondary colour
  QString hit;     // marked: red, weight 600; empty when there is no hit
  QString after;   // secondary colour
  friend bool operator==(const SnippetSpans&, const SnippetSpans&) = default;
};
// The snippet line: around the first hit of the trimmed, lower-cased query, up to 30
// characters before and after it; without a hit the first 40 characters. A cut never
// falls inside a character made of two UTF-16 units.
SnippetSpans snippetSpans(const QString& snippet, const QString& query);

}  // namespace app::docs
