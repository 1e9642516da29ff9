#pragma once
// The editor's reactions to typed text. Each runs right after the character that
// triggers it was inserted and is one undoable step of its own, so one undo gives back
// the text as typed:
// - a paragraph consisting of one to six "#" and a space becomes a heading of that level;
// - "*", "•" or "-" and a space at the start of a paragraph make it a bullet item, digits
//   with "." or ")" and a space an ordered item;
// - a paragraph consisting of ">" and a space becomes a quote;
// - "---" and a space at the start of a paragraph become a divider line before the rest;
// - a "-" typed directly after a "-" turns the pair into "—";
// - a web address ended by a space or Enter becomes a link (http, https, or "www."
//   with https). The address is not fetched.
// Code blocks, list items, tasks and blocks without text have no reactions (a dash
// pair and a link also work in list items and tasks). Styles at the caret carry over to
// new text by the text edit itself.

#include <QString>

class QTextEdit;

namespace app::widgets::editor {

// After `typed` was inserted at the caret: applies the reaction it triggers, if any.
// True when the document changed.
bool reactToTypedText(QTextEdit& editor, const QString& typed);

// Before a line break at the caret: the web address that ends there becomes a link.
// True when the document changed.
bool linkAddressBeforeCaret(QTextEdit& editor);

}  // namespace app::widgets::editor
