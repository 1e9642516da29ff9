#pragma once
// What the editor's header and the quick-add bar share: the chips (a glyph, 4 px and a
// label) and the bodies of the category and group menus.
//
// Chip looks:
//  - header: 28 px high, a filled box (corner radius 6) that lightens under the pointer;
//    the glyph 14 px and the label in the widget's font;
//  - quick: 24 px high, an outlined box (corner radius 6), the glyph 12 px and the label
//    in 12 px; highlighted, the box, its border, the glyph and the label take the accent.

#include "app/core/database/tables.h"
#include "app/modules/docs/editor/doc_editor_logic.h"
#include "app/widgets/controls/category_glyph.h"
#include "app/widgets/popup/show_anchored_popup.h"

#include <QPushButton>
#include <QString>

#include <optional>
#include <vector>

namespace app::docs {

// The values the category and group menus close with, besides ids.
inline constexpr const char* kNewMenuEntry = "__new__";
inline constexpr const char* kUngroupedMenuEntry = "__ungrouped__";

// The group icon (an SVG drawn in one colour).
QString groupIconPath();

// The glyph of a document category: its emoji, or its built-in drawing, by its id.
widgets::CategoryGlyph::Options docCategoryGlyph(const QString& categoryId, const std::vector<db::DocCategory>& categories,
                                                 qreal size);

// The glyph before a chip's label: a category's glyph, an SVG in one colour, or a text.
struct ChipGlyph {
  std::optional<widgets::CategoryGlyph::Options> category;
  QString svg;
  QString text;
};

class DocChip : public QPushButton {
  Q_OBJECT

 public:
  enum class Look { header, quick };

  explicit DocChip(Look look, QWidget* parent = nullptr);

  // The label is the button's text; an empty label leaves the glyph alone.
  void setContent(ChipGlyph glyph, const QString& label, bool highlighted = false);
  const ChipGlyph& glyph() const { return glyph_; }
  bool highlighted() const { return highlighted_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  qreal glyphSize() const;
  int glyphWidth() const;
  QFont labelFont() const;

  Look look_;
  ChipGlyph glyph_;
  bool highlighted_ = false;
};

// The category menu: one row per entry with its glyph (13 px), its name on one line and
// a check mark on `current`; with `withCreate`, a divider and "新建分类" after them.
// Closes with the category id, or kNewMenuEntry.
QWidget* categoryMenuBody(QWidget* parent, const widgets::PopupClose& close,
                          const std::vector<db::DocCategory>& entries, const std::optional<QString>& current,
                          bool withCreate);

// The group menu: "未分组" (checked when `current` is none), then the groups indented
// 18 px per level, the current one checked, then a divider and "新建分组…". With
// `pinnedCreate` the divider and "新建分组…" (in the primary colour) stay below the
// scrolling part; else they are its last rows. Closes with kUngroupedMenuEntry, a group
// id, or kNewMenuEntry.
QWidget* groupMenuBody(QWidget* parent, const widgets::PopupClose& close, const std::vector<GroupMenuEntry>& entries,
                       const std::optional<QString>& current, bool pinnedCreate);

}  // namespace app::docs
