/*
 * A line edit that hands its result over through a callback. Qt's editingFinished, raised by Enter
 * and by focus loss, leads to commit(), which passes on the trimmed text, or nullopt when it
 * equals the trimmed opening text.
 */
#include "app/widgets/editor/media/image_caption_editor.h"

#include "app/widgets/theme/theme_colors.h"

#include <QKeyEvent>

namespace app::widgets::editor {

InlineCaptionEditor::InlineCaptionEditor(const QString& text, bool dark,
                                         std::function<void(const std::optional<QString>&)> onCommit, QWidget* parent)
    : QLineEdit(text, parent), opened_(text.trimmed()), onCommit_(std::move(onCommit)) {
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

void InlineCaptionEditor::keyPressEvent(QKeyEvent* event) {
  QLineEdit::keyPressEvent(event);  // emits editingFinished for Enter
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) event->accept();
}

void InlineCaptionEditor::commit() {
  // Enter may be followed by a focus loss, for instance when the callback hides this field. The
  // flag is set before the callback runs, so such a nested call ends here.
  if (committed_) return;
  committed_ = true;
  const QString now = text().trimmed();
  if (onCommit_) onCommit_(now == opened_ ? std::nullopt : std::optional<QString>(now));
}

}  // namespace app::widgets::editor
