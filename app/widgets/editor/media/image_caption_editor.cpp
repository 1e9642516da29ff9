#include "app/widgets/editor/media/image_caption_editor.h"

#include "app/widgets/theme/theme_colors.h"

namespace app::widgets::editor {

InlineCaptionEditor::InlineCaptionEditor(const QString& text, bool dark, std::function<void(const QString&)> onCommit,
                                         QWidget* parent)
    : QLineEdit(text, parent), onCommit_(std::move(onCommit)) {
  setFrame(false);
  setAlignment(Qt::AlignCenter);
  setTextMargins(0, 0, 0, 0);
  QFont f = font();
  f.setPixelSize(15);
  setFont(f);
  setStyleSheet(QStringLiteral("QLineEdit{background:transparent;border:none;padding:0;color:%1;}")
                    .arg(ThemeColors::of(dark ? Brightness::dark : Brightness::light).textSecondary.name().toUpper()));
  connect(this, &QLineEdit::editingFinished, this, &InlineCaptionEditor::commit);
}

void InlineCaptionEditor::commit() {
  if (committed_) return;
  committed_ = true;
  if (onCommit_) onCommit_(text().trimmed());
}

}  // namespace app::widgets::editor
