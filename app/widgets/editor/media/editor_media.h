#pragma once
// The media side of a rich-text editor: draws its inline and block images, selects an
// image with a click (an inline image shows four resize handles at its corners; a double
// click opens the viewer), resizes an inline image by dragging a handle, changes its
// properties as undoable edits, inserts images at the caret, and opens links with a click
// or from the menu shown while the pointer rests on a link (only http, https and mailto
// ever open).
//
// An inline image is named by "<block number>#<offset in the block>"; the name keeps its
// offset when text before it changes, and every edit checks that an image still stands
// there. A block image is named by its block number alone (no "#"). Block images can be
// selected and viewed, but are never resized or edited.

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QTextCursor>
#include <QTimer>
#include <QUrl>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

#include "app/core/richdoc/rich_doc.h"

#include <QTextEdit>
class QTextBlock;
class QWidget;

namespace app::widgets::editor {

class InlineImageObject;
class BlockImageObject;
class LinkHoverMenu;
class ImageHandles;
class InlineCaptionEditor;

class EditorMedia : public QObject {
  Q_OBJECT
 public:
  explicit EditorMedia(QTextEdit* editor);
  ~EditorMedia() override;

  QTextEdit* editor() const { return editor_; }
  InlineImageObject* images() const { return images_; }
  // The clock a double click on an image is measured with (milliseconds); the wall
  // clock unless replaced.
  void setClock(std::function<qint64()> nowMs) { nowMs_ = std::move(nowMs); }

  // ---- images ----
  QString selectedImageId() const { return selectedId_; }
  // The image at a viewport point: an inline image ("<block>#<offset>") whose picture or
  // caption line holds the point, or a block image ("<block>") whose picture or caption
  // line holds it; empty when none.
  QString imageIdAt(const QPointF& viewportPoint) const;
  // The picture's rectangle (frame included, caption excluded) in viewport coordinates.
  std::optional<QRectF> imageBoxRect(const QString& id) const;
  // Whether the id has the form of a block image's name.
  static bool isBlockImageId(const QString& id);
  void selectImage(const QString& id);
  void deselectImage();
  // The image's properties ("ulmImageWidth", "ulmImageRotation", "ulmImageStyle",
  // "ulmImageCaption", "ulmImageAlign"); none when the id names no image.
  std::optional<QVariantMap> imageProperties(const QString& id) const;
  // One undoable edit of an inline image; "ulmImageAlign" aligns the image's whole
  // paragraph and nothing else of the changes is applied then. False, changing nothing,
  // when the id names no inline image (block images are not edited). Values the image
  // has already change nothing, so choosing them again is no edit to save.
  bool setImageProperties(const QString& id, const QVariantMap& changes);
  // The width fraction the image is shown at now.
  double imageWidthFraction(const QString& id) const;
  // The picture's own size in pixels, when known.
  std::optional<QSizeF> imageNaturalSize(const QString& id) const;
  // The resize drag: each step is one undoable width change.
  void beginResize(const QString& id);
  void resizeBy(double dx);
  void endResize();
  bool resizing() const { return !dragId_.isEmpty(); }
  // Inserts an image at the caret when the caret is in a paragraph (not in a list item,
  // task or code-less block); one undo step, caret after the image. False otherwise.
  bool insertImageAtCaret(richdoc::InlineImagePlaceholder image);
  // Opens the viewer for the image (nothing for an image that does not decode, nor for an
  // address that is no data URI: addresses are never fetched).
  void viewImage(const QString& id);
  // The caption line of an image with a caption, in viewport coordinates.
  std::optional<QRectF> captionRect(const QString& id) const;
  // Edits the caption in place (an image with a caption only); Enter or a click elsewhere
  // stores it, an empty text removes the caption line.
  void editCaption(const QString& id);
  QString editingCaptionId() const { return captionId_; }
  InlineCaptionEditor* captionEditor() const;

  // ---- links ----
  // How an allowed link is opened (QDesktopServices by default).
  void setLinkOpener(std::function<void(const QUrl&)> opener) { opener_ = std::move(opener); }
  // Opens what the address names when it is allowed; false when nothing was opened.
  bool openLinkSafely(const QString& address);
  // The link at a viewport point: its address and character range in the document.
  struct LinkSpan {
    QString address;
    int start = 0;
    int end = 0;
  };
  std::optional<LinkSpan> linkAt(const QPointF& viewportPoint) const;
  std::optional<LinkSpan> shownLink() const { return shownLink_; }
  void showLinkMenu(const LinkSpan& link);
  void hideLinkMenu();
  LinkHoverMenu* linkMenu() const { return linkMenu_; }
  // Removes the link from its range; the text stays.
  void removeLink(const LinkSpan& link);
  // Inserts `text` linked to `url`: over the selection when it lies in one block,
  // at the caret when nothing is selected; a selection over several blocks is linked
  // as it stands and the text is not used.
  void insertLinkText(const QString& text, const QString& url);
  // The link input popup anchored at a widget; the text field holds the selected text
  // (or "链接"). Confirmed with the text and address the selection already has, it
  // changes nothing.
  void showLinkInput(QWidget* anchor, const QString& initialUrl = {});

 private:
  // Whether inserting `text` linked to `url` over the selection would leave it as it is.
  bool linkStandsAs(const QTextCursor& selection, const QString& text, const QString& url) const;

 signals:
  void imageSelectionChanged(const QString& id);
  // A property of the image changed (a resize step included).
  void imageChanged(const QString& id);
  void viewerOpened(const QString& id);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  int imagePosition(const QString& id) const;  // document position of the object char, -1: none
  int blockImagePosition(const QString& id) const;  // the same for a block image
  int anyImagePosition(const QString& id) const;    // either of the two
  // A block image's picture and caption line in viewport coordinates.
  struct BlockImagePlace {
    QRectF picture;
    std::optional<QRectF> caption;
  };
  std::optional<BlockImagePlace> blockImagePlace(const QString& id) const;
  void updateAvailableSize();
  void updateHandles();
  void onLinkHover(const std::optional<LinkSpan>& link);
  void scheduleMenuHide();

  QPointer<QTextEdit> editor_;
  QObject* viewport_ = nullptr;  // only compared with, never called
  bool dying_ = false;
  InlineImageObject* images_ = nullptr;
  BlockImageObject* blocks_ = nullptr;
  std::unique_ptr<ImageHandles> handles_;
  LinkHoverMenu* linkMenu_ = nullptr;
  QString selectedId_;
  QString captionId_;
  QPointer<InlineCaptionEditor> captionEditor_;
  QString lastClickId_;
  std::optional<qint64> lastClickMs_;
  std::function<qint64()> nowMs_ = [] { return QDateTime::currentMSecsSinceEpoch(); };
  QString dragId_;
  double dragStart_ = 0;
  double dragMovement_ = 0;
  std::optional<LinkSpan> shownLink_;
  bool menuHovered_ = false;
  QTimer hideTimer_;
  std::function<void(const QUrl&)> opener_;
};

// The picture box (frame included, caption excluded) of the inline image whose object
// character stands at `position`, in the editor's viewport coordinates.
std::optional<QRectF> inlineImageBox(const QTextEdit& editor, InlineImageObject& images, int position);

}  // namespace app::widgets::editor
