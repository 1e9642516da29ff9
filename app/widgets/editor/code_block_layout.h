#pragma once
// Where a code block's parts sit. A code block is a run of neighbouring code lines (one
// QTextBlock per line). Its frame is drawn over the margins of those lines: the first
// line's top margin holds the 36 px header and the body's top inset, every line's left
// margin holds the line-number gutter, and the space below the last line belongs to the
// block after it (or to the last line's bottom margin at the end of the document).

#include <QFont>
#include <QString>
#include <QTextBlock>
#include <QTextBlockFormat>
#include <optional>

class QTextDocument;

namespace app::widgets::editor {

inline constexpr qreal kCodeHeaderHeight = 36;
inline constexpr qreal kCodeHeaderInset = 8;   // left and right in the header, left in the body
inline constexpr qreal kCodeBodyInset = 12;    // top, right and bottom of the body
inline constexpr qreal kCodeGutterGap = 20;    // between the numbers and the text
inline constexpr qreal kCodeFrameSide = 10;    // the frame's distance from the editor's edges
inline constexpr qreal kCodeNumberSlot = 21;   // a line's number slot before it is laid out

// The line numbers' font: "Menlo", then "monospace" and "Courier New", 15 px.
QFont lineNumberFont();
// The width of `lineCount` written in decimal in the line-number font.
qreal lineNumberWidth(int lineCount);
// The gutter: the number column (number width + 5) and the gap to the text.
qreal codeGutterWidth(int lineCount);

// The title the header shows: the title when present and not empty, else "代码块".
QString codeBlockDisplayTitle(const std::optional<QString>& title);

// A block's code-line test and the code block (run of code lines) around a line.
bool isCodeLine(const QTextBlock& block);
QTextBlock codeBlockFirstLine(QTextBlock line);
QTextBlock codeBlockLastLine(QTextBlock line);
int codeBlockLineCount(const QTextBlock& firstLine);
std::optional<QString> codeBlockTitle(const QTextBlock& line);

// The margins of a code line (the rest of the format is the stylesheet's): `firstLine`
// adds the header and the top inset to the stylesheet's top margin `top`; the left margin
// holds the gutter for `lineCount` lines after the paragraph indent `indent`.
void applyCodeLineMargins(QTextBlockFormat& format, qreal top, bool firstLine, int lineCount, int indent);

// Corrects the margins of the code lines of every code block that meets the positions
// from..to, and the top margin of the block after each, after an edit split, joined or
// retyped lines (a new first line, a tenth line that widens the gutter). With `join` the
// corrections join the last undo step, so undoing the edit undoes them too. Returns
// whether anything changed.
bool fixCodeBlockLayout(QTextDocument& document, int from, int to, bool dark, bool join);

}  // namespace app::widgets::editor
