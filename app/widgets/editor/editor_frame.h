#pragma once
// The frame around the editor: the toolbar on top with a thin border below it, the find
// bar while it is open, the document area, and the attachment section at the bottom,
// whose measured height is kept free below the document. It records the room it was
// given (400 × 400 until it is laid out) for sizing pictures.

#include <QPointer>
#include <QSizeF>
#include <QWidget>

namespace app::widgets::editor {

class RichTextEditor;

class EditorFrame : public QWidget {
  Q_OBJECT
 public:
  explicit EditorFrame(RichTextEditor* editor, QWidget* parent = nullptr);

  RichTextEditor* editor() const { return editor_; }
  void setToolbar(QWidget* toolbar);
  void setFindBar(QWidget* findBar);
  void setFindBarOpen(bool open);
  bool isFindBarOpen() const { return findBarOpen_; }
  void setAttachmentSection(QWidget* section);

  // The last room the frame was laid out in; 400 for an unknown or empty side.
  QSizeF availableSize() const { return available_; }
  // The band kept free below the document for the attachment section.
  qreal reservedAttachmentHeight() const { return reservedAttachmentHeight_; }

  // The editor's `ensureSelection` (text_style_commands.h): what every command does
  // first on a freshly opened editor.
  void ensureSelection();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void layoutParts();
  void measureAttachments();

  RichTextEditor* editor_;
  QPointer<QWidget> toolbar_;
  QPointer<QWidget> findBar_;
  QPointer<QWidget> attachments_;
  bool findBarOpen_ = false;
  QSizeF available_{400, 400};
  qreal reservedAttachmentHeight_ = 0;
  int toolbarBottom_ = 0;
};

}  // namespace app::widgets::editor
