#pragma once
// The state of the move-to picker: the tree of categories and nested groups, the
// search, the expanded and ever-toggled node ids and the picked target, and the rows
// that follow from them. Pure logic; MoveToDialog draws the rows and forwards clicks.

#include <QList>
#include <QSet>
#include <QString>
#include <optional>
#include <vector>

namespace app::widgets {

struct MoveGroupNode {
  QString id;
  QString name;
  QList<MoveGroupNode> children;
};

struct MoveCategoryNode {
  QString id;
  QString name;
  std::optional<QString> icon;
  QList<MoveGroupNode> groups;
};

// Where to move: a category itself, the ungrouped items of a category, or a group.
// Callers test groupId() first and use categoryId() only without a group id.
class MoveTarget {
 public:
  enum class Kind { category, ungrouped, group };
  static MoveTarget category(QString categoryId) { return {Kind::category, std::move(categoryId)}; }
  static MoveTarget ungrouped(QString categoryId) { return {Kind::ungrouped, std::move(categoryId)}; }
  static MoveTarget group(QString groupId) { return {Kind::group, std::move(groupId)}; }

  Kind kind() const { return kind_; }
  std::optional<QString> categoryId() const { return kind_ == Kind::group ? std::nullopt : std::optional(id_); }
  std::optional<QString> groupId() const { return kind_ == Kind::group ? std::optional(id_) : std::nullopt; }
  friend bool operator==(const MoveTarget&, const MoveTarget&) = default;

 private:
  MoveTarget(Kind kind, QString id) : kind_(kind), id_(std::move(id)) {}
  Kind kind_;
  QString id_;
};

struct MoveToInput {
  QList<MoveCategoryNode> categories;
  bool allowCategory = false;  // a category itself can be picked
  bool showUngrouped = false;  // each category gets a pickable "未分组" row
  QString itemName;
  std::optional<QString> itemIcon;
};

inline const QString kUngroupedLabel = QStringLiteral("未分组");

struct MoveRow {
  enum class Kind { category, ungrouped, group };
  Kind kind = Kind::category;
  QString id;          // the category's id (category and ungrouped rows) or the group's id
  QString label;
  std::optional<QString> icon;  // category rows
  int depth = 0;
  bool canExpand = false;
  bool expanded = false;
  bool picked = false;
};

class MoveToState {
 public:
  explicit MoveToState(MoveToInput input) : input_(std::move(input)) {}

  const MoveToInput& input() const { return input_; }

  void setSearch(const QString& text) { search_ = text; }
  const QString& search() const { return search_; }
  // Searching: the text is not empty after trimming.
  bool searching() const;

  // The categories shown for the current search, in input order.
  QList<const MoveCategoryNode*> visibleCategories() const;

  bool isExpanded(const QString& id) const;
  void toggle(const QString& id);

  // The rows shown, top to bottom.
  std::vector<MoveRow> rows() const;

  // A click on a row outside its arrow; a click on the arrow is toggle(row.id).
  void clickRow(const MoveRow& row);

  const std::optional<MoveTarget>& picked() const { return picked_; }
  bool canConfirm() const { return picked_.has_value(); }

 private:
  void appendGroups(std::vector<MoveRow>& rows, const QList<MoveGroupNode>& groups, int depth) const;

  MoveToInput input_;
  QString search_;
  QSet<QString> expanded_;
  QSet<QString> toggled_;
  std::optional<MoveTarget> picked_;
};

}  // namespace app::widgets
