#pragma once
// The frame around the editor: the toolbar on top with a thin border below it, the find
// bar while it is open, the document area, and the attachment section at the bottom,
// whose measured height is kept free below the document. It records the room it was
// given (400 × 400 until it is laid out) for sizing pictures.
//
// Made with EditorFrameServices, the frame also creates the editor's media parts: the
// toolbar with its emoji, link, image, attachment and find entries, the images (drawing,
// selection, resizing, the image toolbar), links, the find bar, image-first paste, the
// image file picker and the attachment section.

#include <QFuture>
#include <QList>
#include <QPointer>
#include <QSizeF>
#include <QWidget>
#include <memory>
#include <optional>

#include "app/core/media/attachment_item.h"
#include "app/widgets/editor/attachments/editor_attachments.h"
#include "app/widgets/editor/editor_app_services.h"
#include "app/widgets/editor/media/image_paste.h"

namespace app::emoji {
class RecentEmojiStore;
}
namespace app::richdoc {
class DeltaImageStore;
}
namespace app::widgets {
class AnchoredPopupStore;
}

namespace app::widgets::editor {

class RichTextEditor;
class EditorToolbar;
class EditorMedia;
class FindReplaceBar;
class ImageToolbar;
class ImageFilePicker;
class AttachmentSection;

struct EditorFrameServices {
  // The page's popup list (drawn by its AnchoredPopupLayer): toolbar menus, the emoji
  // picker, the image toolbar and the chip menu. None: no toolbar is made.
  AnchoredPopupStore* popups = nullptr;
  app::emoji::RecentEmojiStore* recentEmojis = nullptr;
  // Where pasted and picked images are stored; none: image paste and picking are off.
  std::shared_ptr<app::richdoc::DeltaImageStore> images;
  // The host's clipboard picture ("readImagePng"); none: only clipboard payloads.
  ImagePaste::PngReader readClipboardPng;
  // The detail's attachments; none: no attachment section and no "插入附件".
  std::optional<QList<app::media::AttachmentItem>> attachments;
  // Its own `allows` and `allowedExtensions` win over the engine's attachment types.
  AttachmentServices attachmentServices;
  // The engine's recent colours (to the toolbar), menu-command bridge (the editor is
  // attached to it) and attachment types.
  EditorAppServices app;
};

class EditorFrame : public QWidget {
  Q_OBJECT
 public:
  explicit EditorFrame(RichTextEditor* editor, QWidget* parent = nullptr);
  EditorFrame(RichTextEditor* editor, EditorFrameServices services, QWidget* parent = nullptr);

  RichTextEditor* editor() const { return editor_; }
  // The parts made from the services (null when not made).
  EditorToolbar* toolbar() const { return editorToolbar_; }
  EditorMedia* media() const { return media_; }
  FindReplaceBar* findBar() const { return findReplace_; }
  ImagePaste* imagePaste() const { return imagePaste_; }
  ImageFilePicker* imagePicker() const { return imagePicker_; }
  ImageToolbar* imageToolbar() const { return imageToolbar_; }
  EditorAttachments* attachments() const { return attachmentList_; }
  AttachmentSection* attachmentSection() const { return attachmentSection_; }
  // Opens the find bar with its old texts.
  void openFindBar();
  // Every emission of the media reference table: chips and image badges follow it.
  void setMediaRows(const QList<MediaStatusRow>& rows);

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
  void makeMediaParts(EditorFrameServices services);

  RichTextEditor* editor_;
  EditorToolbar* editorToolbar_ = nullptr;
  EditorMedia* media_ = nullptr;
  FindReplaceBar* findReplace_ = nullptr;
  ImagePaste* imagePaste_ = nullptr;
  ImageFilePicker* imagePicker_ = nullptr;
  ImageToolbar* imageToolbar_ = nullptr;
  EditorAttachments* attachmentList_ = nullptr;
  AttachmentSection* attachmentSection_ = nullptr;
  QPointer<QWidget> toolbar_;
  QPointer<QWidget> findBar_;
  QPointer<QWidget> attachments_;
  bool findBarOpen_ = false;
  QSizeF available_{400, 400};
  qreal reservedAttachmentHeight_ = 0;
  int toolbarBottom_ = 0;
};

}  // namespace app::widgets::editor
