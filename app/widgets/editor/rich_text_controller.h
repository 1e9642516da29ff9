#pragma once
// The object through which the owner of a rich-text editor reads the current text of a
// detail whenever it saves. It outlives the editor: after the editor is gone it
// answers the text the editor left behind.

#include <QObject>
#include <QPointer>
#include <QString>

namespace app::widgets::editor {

class RichTextEditor;

class RichTextController : public QObject {
  Q_OBJECT
 public:
  // `loadedText`: the text the owner loaded; "[]" when there is none yet.
  explicit RichTextController(QString loadedText = QStringLiteral("[]"), QObject* parent = nullptr);

  // The attached editor's current text; without one (or when it cannot give one), the
  // last text.
  QString currentDeltaJson() const;

  QString lastText() const { return lastText_; }
  void setLastText(const QString& text) { lastText_ = text; }
  RichTextEditor* attachedEditor() const { return editor_; }

 private:
  friend class RichTextEditor;
  QPointer<RichTextEditor> editor_;
  QString lastText_;
};

}  // namespace app::widgets::editor
