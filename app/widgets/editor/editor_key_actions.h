#pragma once
// The keys the rich-text editor handles before the text edit's own handling: Tab and
// Shift+Tab (indent at the start of a block, otherwise two ideographic spaces), and the
// undo and redo shortcuts guarded by whether anything can be undone or redone. Each
// action answers whether the key is consumed (halt) or passed on (continue).

#include <QKeyEvent>
#include <functional>

namespace app::widgets::editor {

enum class KeyResult { continueHandling, halt };

// A key event as the actions see it: key-down and key-repeat events are presses.
struct KeyInput {
  int key = 0;
  Qt::KeyboardModifiers modifiers;
  bool press = true;

  static KeyInput of(const QKeyEvent& event);
};

// Ctrl+Z without Shift.
bool isUndoShortcut(const KeyInput& key);
// Ctrl+Y without Shift, or Ctrl+Shift+Z.
bool isRedoShortcut(const KeyInput& key);

// A shortcut calls its callback only when it can, and is consumed either way.
KeyResult undoWhenShortcutIsPressed(const std::function<void()>& undo, bool canUndo, const KeyInput& key);
KeyResult redoWhenShortcutIsPressed(const std::function<void()>& redo, bool canRedo, const KeyInput& key);

// Ctrl+V (Shift and Alt not looked at) with a caret: logs, starts the "paste" command
// without waiting for it and is consumed, so the text edit never pastes a second time.
KeyResult pasteImageFirstWhenCmdVIsPressed(const std::function<void(const QString&)>& command, bool hasSelection,
                                           const KeyInput& key);

// Tab at the start of a block indents (Shift: unindents); inside a line it inserts
// "　　" (Shift: passed on).
KeyResult handleTabIndentOrInsertSpaces(const std::function<void()>& indent,
                                        const std::function<void(const QString&)>& insertText, bool atLineStart,
                                        const KeyInput& key, bool hasSelection,
                                        const std::function<void()>& unindent);

}  // namespace app::widgets::editor
