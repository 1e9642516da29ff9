#pragma once
// The in-place editor of an inline image's caption: a borderless one-line field over the
// caption line, in the caption's font and colour, centred, with the caret at the end and
// the keyboard focus. Enter, or the focus leaving it (a click anywhere else), commits the
// text trimmed of blanks at both ends, once; a text that is, trimmed, the one it opened
// with commits as none (nothing was changed, nothing is to be written).

#include <QLineEdit>
#include <functional>
#include <optional>

namespace app::widgets::editor {

class InlineCaptionEditor : public QLineEdit {
  Q_OBJECT
 public:
  InlineCaptionEditor(const QString& text, bool dark, std::function<void(const std::optional<QString>&)> onCommit,
                      QWidget* parent);
  // Commits now (nothing when it has already committed).
  void commit();
  bool committed() const { return committed_; }

 protected:
  // Enter ends the input here: it never reaches the editor below as a line break.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QString opened_;  // the text it opened with, trimmed
  std::function<void(const std::optional<QString>&)> onCommit_;
  bool committed_ = false;
};

}  // namespace app::widgets::editor
