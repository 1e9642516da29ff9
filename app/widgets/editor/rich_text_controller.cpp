/*
 * Asks the attached editor first, because lastText_ can trail its edits until the 800 ms change
 * timer fires.
 */
#include "app/widgets/editor/rich_text_controller.h"

#include "app/widgets/editor/rich_text_editor.h"

namespace app::widgets::editor {

RichTextController::RichTextController(QString loadedText, QObject* parent)
    : QObject(parent), lastText_(std::move(loadedText)) {}

QString RichTextController::currentDeltaJson() const {
  if (editor_) {
    // Only nullopt falls through to lastText_; an empty string is still returned.
    if (std::optional<QString> text = editor_->currentDeltaJson()) return *text;
  }
  return lastText_;
}

}  // namespace app::widgets::editor
