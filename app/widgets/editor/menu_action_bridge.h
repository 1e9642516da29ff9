#pragma once
// The menu-command bridge: the slot for the command entry point of the rich-text editor
// that has the keyboard focus. The start-up makes one bridge for the engine and hands it
// to the editors it builds; an editor given none takes no menu commands. A menu command ("paste", "copy", "cut",
// "selectAll", "undo", "redo") goes to the function in the slot first; when there is
// none or it answers false, the command goes to the focused text field as the matching
// edit.

#include <QFuture>
#include <QString>
#include <functional>
#include <memory>

class QWidget;

namespace app::widgets::editor {

class RichTextEditor;

class MenuActionBridge {
 public:
  using Handler = std::function<QFuture<bool>(const QString& command)>;

  // Puts `handler` into the slot for `owner`, replacing whatever was there.
  void setHandler(const void* owner, Handler handler);
  // Empties the slot, but only while it holds `owner`'s function.
  void clearHandler(const void* owner);
  const void* currentOwner() const { return owner_; }

  // Runs a menu command; answers whether something handled it.
  QFuture<bool> dispatch(const QString& command);

  // Expires when the bridge goes: an editor's registration may outlive the bridge (a
  // dialog of the window is destroyed with the window, after the engine that made the
  // bridge) and then touches it no more.
  std::weak_ptr<const void> lifetime() const { return alive_; }

 private:
  const void* owner_ = nullptr;
  Handler handler_;
  std::shared_ptr<const void> alive_ = std::make_shared<int>(0);
};

// The focused text field's edit for a menu command; false when there is no text field
// with the focus or the command is unknown.
bool runTextFieldCommand(QWidget* focused, const QString& command);

// Registers the editor's command entry point in `bridge` while it has the keyboard
// focus (and takes it out when it loses the focus or goes away, unless another editor
// took the slot meanwhile). Once the bridge has gone the editor leaves it alone.
void attachMenuActionBridge(MenuActionBridge& bridge, RichTextEditor* editor);

}  // namespace app::widgets::editor
