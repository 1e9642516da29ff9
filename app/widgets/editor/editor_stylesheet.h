#pragma once
// The restyle pass: after a command changed a block's kind or inline styles, the look
// of the blocks around it is computed again from their properties (the rules live in
// styleBlockFormat and styleCharFormat). Spacing depends on the block before (a
// paragraph right after a heading has no space above; the space below a block is
// added to the top of the next one because Qt collapses neighbouring margins), so the
// block after the changed range is restyled too. Every change goes through the given
// cursor, so it joins the caller's edit block and is undone with it.

#include <QFont>
#include <QStringList>
#include <QTextBlock>
#include <QTextCursor>

namespace app::widgets::editor {

// Restyles the blocks from `first` to `last` (both included, in document order), their
// characters, and the block after `last`.
void restyleBlocks(QTextCursor& cursor, const QTextBlock& first, const QTextBlock& last, bool dark);

// Only the characters of one block (after its inline styles or its kind changed).
void restyleBlockCharacters(QTextCursor& cursor, const QTextBlock& block, bool dark);

// After an edit the user made (typing, Enter, Delete, a paste, an undo): restyles the
// blocks that meet the document positions from..to and the block after them, joined
// with the last undo step so that undo takes the edit and its new look back together.
// The edit must have been one edit block (the text edit makes Enter, pastes and
// replacements one; the editor makes deletions that join lines one): the document joins
// a change only to such a step. Text typed inside a line needs no restyle.
// When nothing needs a change the document is not touched, so no undo step is added;
// while there is something to redo nothing is changed either. Answers whether anything
// changed.
bool restyleAfterEdit(QTextDocument& document, int from, int to, bool dark);

// The whole document (a theme change).
void restyleDocument(QTextDocument& document, bool dark);

// The family that draws emoji in colour.
inline constexpr char kColourEmojiFamily[] = "Noto Color Emoji";

// A text's own families with the colour emoji family last, for the emoji they lack.
// Empty when none of them is installed: the toolkit would then set the whole text in the
// first family it has, the emoji family, which also holds digits, '#' and '*'.
QStringList familiesWithColourEmoji(const QStringList& families);

// The editor's body text font (every editor's document default): 15 px in the app's
// text families (after the system's default family when none of them is installed),
// then the colour emoji family. An emoji the text families lack is then drawn in colour
// rather than by a monochrome system fallback. The emoji family never comes first: it
// also holds digits, '#' and '*', which text draws in the text font.
QFont editorBodyFont(const QStringList& appFamilies);

// The layout leaves out the top margin of the first block of a frame: the document's
// root frame takes the first block's top inset instead, on top of the document margin.
// Call it right after a load, while the undo history is off (a frame format change is an
// undo step).
void applyFirstBlockInset(QTextDocument& document);

}  // namespace app::widgets::editor
