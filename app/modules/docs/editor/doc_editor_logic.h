#pragma once
// The document editor's header rules, without widgets: chip labels, the category and
// group names it shows, and the entries of its category and group menus.

#include "app/core/database/tables.h"

#include <QString>

#include <optional>
#include <vector>

namespace app::docs {

inline constexpr const char* kTitlePlaceholder = "点击输入标题";
inline constexpr const char* kTitleHint = "文档标题";
inline constexpr const char* kBodyPlaceholder = "文档正文";
inline constexpr const char* kDefaultCategoryName = "默认分类";
inline constexpr const char* kUngroupedLabel = "未分组";
inline constexpr const char* kNewCategory = "新建分类";
inline constexpr const char* kCategoryNameHint = "分类名称";
inline constexpr const char* kNewGroupEntry = "新建分组…";
inline constexpr const char* kNewGroupTitle = "新建分组";
inline constexpr const char* kGroupNameHint = "分组名称";
inline constexpr const char* kFullscreenLabel = "文档编辑";
inline constexpr const char* kCancel = "取消";
inline constexpr const char* kSave = "保存";
// Full screen's "保存" that did not store everything: the editor stays open with it.
inline constexpr const char* kSaveFailed = "保存失败，请重试";
inline constexpr const char* kNoIcon = "😊";

// The label of a chip: its first 8 characters followed by "…" when longer (a
// character is what the user sees as one: a flag or a joined emoji is never cut apart).
QString chipLabel(const QString& text);
// The category's name, or "默认分类" when it is not among the live categories.
QString categoryLabel(const QString& categoryId, const std::vector<db::DocCategory>& categories);
// The group's name, or "未分组" for none or a group that is not live.
QString groupLabel(const std::optional<QString>& groupId, const std::vector<db::DocGroup>& groups);

// The most the header row may be high in an editor `editorHeight` high: 40 % of it, but
// never less than 120 px; a taller header scrolls.
int headerMaxHeight(int editorHeight);

// The category menu: the live categories that are not built in, plus "doc_sys_default", in order.
std::vector<db::DocCategory> categoryMenuEntries(const std::vector<db::DocCategory>& categories);

struct GroupMenuEntry {
  QString id;
  QString name;
  int depth = 0;  // indented 18 px per level
};
// The group menu below "未分组": the live groups of the category without the anchor
// group, depth first from the top level, each level by sort; a group whose parent is
// not a live group of the category is left out with its subtree. Cycles end the walk.
std::vector<GroupMenuEntry> groupMenuEntries(const QString& categoryId, const std::vector<db::DocGroup>& groups);

}  // namespace app::docs
