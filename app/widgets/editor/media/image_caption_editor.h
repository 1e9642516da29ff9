#pragma once
// The in-place editor of an inline image's caption: a borderless one-line field over the
// caption line, in the caption's font and colour, centred, with the caret at the end and
// the keyboard focus. Enter, or the focus leaving it (a click anywhere else), commits the
// text trimmed of blanks at both ends, once.

#include <QLineEdit>
#include <functional>

namespace app::widgets::editor {

class InlineCaptionEditor : public QLineEdit {
  Q_OBJECT
 public:
  InlineCaptionEditor(const QString& text, bool dark, std::function<void(const QString&)> onCommit,
                      QWidget* parent);
  // Commits now (nothing when it has already committed).
  void commit();
  bool committed() const { return committed_; }

 private:
  std::function<void(const QString&)> onCommit_;
  bool committed_ = false;
};

}  // namespace app::widgets::editor
