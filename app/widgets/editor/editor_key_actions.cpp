/*
 * Decides, for one key press at a time, whether an editor command runs in place of the text edit's
 * default handling. KeyInput reduces a Qt event to plain values, and the actions are free
 * functions that keep no state: the caller passes in the callbacks and the editor's condition, and
 * acts on the returned KeyResult.
 */
#include "app/widgets/editor/editor_key_actions.h"

#include "app/core/foundation/debug_log.h"

namespace app::widgets::editor {

KeyInput KeyInput::of(const QKeyEvent& event) {
  // Other event types, such as a key release, become non-presses, which all the checks below
  // reject.
  return KeyInput{event.key(), event.modifiers(), event.type() == QEvent::KeyPress};
}

bool isUndoShortcut(const KeyInput& k) {
  return k.press && k.key == Qt::Key_Z && (k.modifiers & Qt::ControlModifier) && !(k.modifiers & Qt::ShiftModifier);
}

bool isRedoShortcut(const KeyInput& k) {
  if (!k.press || !(k.modifiers & Qt::ControlModifier)) return false;
  // Shift separates the two meanings of Ctrl+Z, so one key press can't match both undo and redo.
  const bool shift = k.modifiers & Qt::ShiftModifier;
  return (k.key == Qt::Key_Y && !shift) || (k.key == Qt::Key_Z && shift);
}

KeyResult undoWhenShortcutIsPressed(const std::function<void()>& undo, bool canUndo, const KeyInput& key) {
  if (!isUndoShortcut(key)) return KeyResult::continueHandling;
  // The key is halted even with nothing to undo, so the default handling can't run an undo of its
  // own.
  if (canUndo) undo();
  return KeyResult::halt;
}

KeyResult redoWhenShortcutIsPressed(const std::function<void()>& redo, bool canRedo, const KeyInput& key) {
  if (!isRedoShortcut(key)) return KeyResult::continueHandling;
  if (canRedo) redo();
  return KeyResult::halt;
}

KeyResult pasteImageFirstWhenCmdVIsPressed(const std::function<void(const QString&)>& command, bool hasSelection,
                                           const KeyInput& key) {
  if (!key.press || key.key != Qt::Key_V || !(key.modifiers & Qt::ControlModifier)) return KeyResult::continueHandling;
  // Without a selection or caret there is nowhere to paste, and the key is left to the default
  // handling.
  if (!hasSelection) return KeyResult::continueHandling;
  app::dlog("[EDITOR] ctrl+V → 图片优先粘贴（halt 默认粘贴，防 Windows 双粘 ✓）");
  command(QStringLiteral("paste"));
  return KeyResult::halt;
}

KeyResult handleTabIndentOrInsertSpaces(const std::function<void()>& indent,
                                        const std::function<void(const QString&)>& insertText, bool atLineStart,
                                        const KeyInput& key, bool hasSelection,
                                        const std::function<void()>& unindent) {
  // Shift+Tab arrives as Backtab.
  if (!key.press || (key.key != Qt::Key_Tab && key.key != Qt::Key_Backtab)) return KeyResult::continueHandling;
  if (!hasSelection) return KeyResult::continueHandling;
  // Backtab counts as Shift+Tab even when the event carries no Shift modifier.
  const bool shift = key.key == Qt::Key_Backtab || (key.modifiers & Qt::ShiftModifier);
  if (atLineStart) {
    if (shift) unindent();
    else indent();
    return KeyResult::halt;
  }
  if (shift) return KeyResult::continueHandling;
  // Inside a line plain Tab becomes text, so no tab character enters the document.
  insertText(QStringLiteral("\u3000\u3000"));
  return KeyResult::halt;
}

}  // namespace app::widgets::editor
