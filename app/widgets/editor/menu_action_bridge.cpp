/*
 * Routes a menu command to the focused rich-text editor and falls back to the plain edit of
 * whatever text field has the focus. An attached editor owns a registration object whose event
 * filter fills the bridge's single slot on focus-in and empties it on focus-out or destruction.
 * The registration's own address serves as the owner, so a late focus-out of one editor can't
 * remove the function another has put there since. The registration checks the bridge's lifetime
 * token before it touches the bridge.
 */
#include "app/widgets/editor/menu_action_bridge.h"

#include <QApplication>
#include <QEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>

#include "app/widgets/editor/rich_text_editor.h"
#include "common/futures.h"

namespace app::widgets::editor {

void MenuActionBridge::setHandler(const void* owner, Handler handler) {
  owner_ = owner;
  handler_ = std::move(handler);
}

void MenuActionBridge::clearHandler(const void* owner) {
  if (owner_ != owner) return;
  owner_ = nullptr;
  handler_ = nullptr;
}

QFuture<bool> MenuActionBridge::dispatch(const QString& command) {
  if (!handler_) return QtFuture::makeReadyFuture(runTextFieldCommand(QApplication::focusWidget(), command));
  // The focus widget is read inside the continuation, so the fallback edits the field that has the
  // focus when the answer comes. The command is captured by value because the caller's string may
  // be gone by then.
  return handler_(command) | vorlenta::futures::then([command](bool handled) {
    return handled || runTextFieldCommand(QApplication::focusWidget(), command);
  });
}

namespace {
template <typename Field>
bool runOn(Field* field, const QString& command) {
  if (command == QLatin1String("paste")) field->paste();
  else if (command == QLatin1String("copy")) field->copy();
  else if (command == QLatin1String("cut")) field->cut();
  else if (command == QLatin1String("selectAll")) field->selectAll();
  else if (command == QLatin1String("undo")) field->undo();
  else if (command == QLatin1String("redo")) field->redo();
  else return false;
  // True means the command was known, not that it changed anything: "undo" with an empty history
  // still answers true.
  return true;
}
}  // namespace

bool runTextFieldCommand(QWidget* focused, const QString& command) {
  // qobject_cast gives null for a null widget, so having no focus widget ends in false.
  if (auto* line = qobject_cast<QLineEdit*>(focused)) return runOn(line, command);
  if (auto* text = qobject_cast<QTextEdit*>(focused)) return runOn(text, command);
  if (auto* plain = qobject_cast<QPlainTextEdit*>(focused)) return runOn(plain, command);
  return false;
}

namespace {

// Follows the editor's focus; its destruction (with the editor) empties the slot when
// it still holds this editor's function. A bridge that has gone is not touched.
class BridgeRegistration : public QObject {
 public:
  BridgeRegistration(MenuActionBridge& bridge, RichTextEditor* editor)
      : QObject(editor), bridge_(bridge), bridgeAlive_(bridge.lifetime()), editor_(editor) {
    editor->installEventFilter(this);
    if (editor->hasFocus()) register_();  // attached while already focused
  }
  // The editor deletes this child from its base destructor, when its derived part is already gone,
  // so clear() must not use editor_.
  ~BridgeRegistration() override { clear(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == editor_) {
      if (event->type() == QEvent::FocusIn) register_();
      else if (event->type() == QEvent::FocusOut) clear();
    }
    // False lets the editor go on to handle its own focus event.
    return false;
  }

 private:
  void register_() {
    if (bridgeAlive_.expired()) return;
    QPointer<RichTextEditor> editor = editor_;
    bridge_.setHandler(this, [editor](const QString& command) {
      // The false answer sends the command on to the focused text field in dispatch().
      if (!editor) return QtFuture::makeReadyFuture(false);
      return editor->clipboardOp(command);
    });
  }
  void clear() {
    if (!bridgeAlive_.expired()) bridge_.clearHandler(this);
  }
  MenuActionBridge& bridge_;
  std::weak_ptr<const void> bridgeAlive_;
  RichTextEditor* editor_;
};

}  // namespace

void attachMenuActionBridge(MenuActionBridge& bridge, RichTextEditor* editor) {
  // The editor is the parent and deletes the registration; a null editor is ignored.
  if (editor) new BridgeRegistration(bridge, editor);
}

}  // namespace app::widgets::editor
