#pragma once
// The in-place name field of a folder icon: centred text that wraps onto as many lines
// as it needs, line breaks filtered out of typed and pasted text, Escape cancels,
// Enter (either one) commits. Filled (white, near-black in the dark theme) inside a
// rounded accent border.

#include <QPlainTextEdit>

namespace app::home {

class RenameField : public QPlainTextEdit {
  Q_OBJECT
 public:
  explicit RenameField(QWidget* parent = nullptr);
  // Sets the text, selects all of it and applies the theme's fill.
  void begin(const QString& text, bool dark);
  QString text() const { return toPlainText(); }
  // The height the field needs at its current width.
  int neededHeight() const;

 signals:
  void committed();
  void cancelled();
  void heightChanged();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void insertFromMimeData(const QMimeData* source) override;
  bool canInsertFromMimeData(const QMimeData* source) const override;
};

}  // namespace app::home
