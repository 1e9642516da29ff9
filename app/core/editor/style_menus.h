#pragma once
// The rows of the editor toolbar's style menus and the way the font-size box shows a
// size. Pure data.

#include <QString>
#include <vector>

namespace app::editor {

inline constexpr double kBodyFontSize = 15;

// The font sizes the font-size menu offers, in order.
const std::vector<double>& offeredFontSizes();
// "15px", "15.5px": no decimals for a whole number, else one.
QString fontSizeText(double size);

struct HeaderMenuRow {
  int level;         // 0: body text
  QString text;      // "正文", "标题1" ...
  int pixelSize;
  bool bold;
};
const std::vector<HeaderMenuRow>& headerMenuRows();
// The header box's text: "正文" at level 0, else "标题" and the level.
QString headerBoxText(int level);

struct ActionMenuRow {
  QString text;
  char16_t icon = 0;  // 0: no icon
  QString value;
};
// Further text styles: "上标" sup, "下标" sub, "行内代码" code.
const std::vector<ActionMenuRow>& moreTextStyleRows();
// Alignment: left, center, right, justify.
const std::vector<ActionMenuRow>& alignmentRows();
// Line height: "默认" (value "default"), then the factors as texts.
const std::vector<ActionMenuRow>& lineHeightRows();
// Indentation: "indent", "unindent".
const std::vector<ActionMenuRow>& indentRows();

}  // namespace app::editor
