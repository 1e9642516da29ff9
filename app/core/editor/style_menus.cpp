/*
 * Supplies the fixed rows of the style menus and the texts shown in the size and header boxes.
 * Each table is a static built on the first call and shared afterwards, so the returned references
 * stay valid and callers may keep them. In the action rows the text is the label and the value is
 * a separate key, so a label can be reworded without touching its value.
 */
#include "app/core/editor/style_menus.h"

#include <cmath>

namespace app::editor {

const std::vector<double>& offeredFontSizes() {
  static const std::vector<double> sizes = {12, 13, 14, 15, 16, 19, 22, 24, 29, 32, 40, 48};
  return sizes;
}

QString fontSizeText(double size) {
  // Only the exact value decides: 15 gives "15px", while 15.96 is not whole and rounds to
  // "16.0px".
  const bool whole = std::floor(size) == size;
  return QString::number(size, 'f', whole ? 0 : 1) + QStringLiteral("px");
}

// Rows are ordered by level from 0, so a row's index equals its level.
const std::vector<HeaderMenuRow>& headerMenuRows() {
  static const std::vector<HeaderMenuRow> rows = {
      {0, QStringLiteral("正文"), 14, false},  {1, QStringLiteral("标题1"), 30, true},
      {2, QStringLiteral("标题2"), 26, true},  {3, QStringLiteral("标题3"), 22, true},
      {4, QStringLiteral("标题4"), 19, true},  {5, QStringLiteral("标题5"), 17, true},
      {6, QStringLiteral("标题6"), 16, true},
  };
  return rows;
}

QString headerBoxText(int level) {
  // Levels below 0 also read as body text, and there is no upper limit. The wording repeats the
  // texts of headerMenuRows, so change both together.
  return level <= 0 ? QStringLiteral("正文") : QStringLiteral("标题%1").arg(level);
}

const std::vector<ActionMenuRow>& moreTextStyleRows() {
  static const std::vector<ActionMenuRow> rows = {
      {QStringLiteral("上标"), 0, QStringLiteral("sup")},
      {QStringLiteral("下标"), 0, QStringLiteral("sub")},
      {QStringLiteral("行内代码"), 0xE86F, QStringLiteral("code")},
  };
  return rows;
}

// The icon of the left row is also the one on the toolbar's alignment entry.
const std::vector<ActionMenuRow>& alignmentRows() {
  static const std::vector<ActionMenuRow> rows = {
      {QStringLiteral("左对齐"), 0xE236, QStringLiteral("left")},
      {QStringLiteral("居中对齐"), 0xE234, QStringLiteral("center")},
      {QStringLiteral("右对齐"), 0xE237, QStringLiteral("right")},
      {QStringLiteral("两端对齐"), 0xE235, QStringLiteral("justify")},
  };
  return rows;
}

// For the factors, label and value are the same text; only the first row differs, with a word as
// its value in place of a number.
const std::vector<ActionMenuRow>& lineHeightRows() {
  static const std::vector<ActionMenuRow> rows = {
      {QStringLiteral("默认"), 0, QStringLiteral("default")}, {QStringLiteral("1"), 0, QStringLiteral("1")},
      {QStringLiteral("1.15"), 0, QStringLiteral("1.15")},   {QStringLiteral("1.5"), 0, QStringLiteral("1.5")},
      {QStringLiteral("2"), 0, QStringLiteral("2")},         {QStringLiteral("2.5"), 0, QStringLiteral("2.5")},
      {QStringLiteral("3"), 0, QStringLiteral("3")},
  };
  return rows;
}

const std::vector<ActionMenuRow>& indentRows() {
  static const std::vector<ActionMenuRow> rows = {
      {QStringLiteral("增加缩进"), 0xE23E, QStringLiteral("indent")},
      {QStringLiteral("减少缩进"), 0xE23D, QStringLiteral("unindent")},
  };
  return rows;
}

}  // namespace app::editor
