/*
 * Stacks the editor and the parts around it from top to bottom, and builds those parts from the
 * services it is given. Construction takes over the editor first, then makeMediaParts() creates
 * the objects in dependency order and hands the visible ones to the same setters a caller can use.
 * The part setters, resizing, showing and watched child events lead to layoutParts(), which works
 * from size hints and the stored attachment height. measureAttachments() updates that height, so
 * it has to run before the layout. paintEvent() relies on the toolbar edge that layoutParts()
 * stored.
 */
#include "app/widgets/editor/editor_frame.h"

#include <QEvent>
#include <QPainter>
#include <QTextBlock>
#include <cmath>

#include "app/core/clipboard/clipboard_client.h"
#include "app/core/richdoc/rich_doc.h"
#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/editor/attachments/attachment_section.h"
#include "app/widgets/editor/editor_toolbar.h"
#include "app/widgets/editor/emoji_picker/editor_emoji.h"
#include "app/widgets/editor/menu_action_bridge.h"
#include "app/widgets/editor/media/editor_media.h"
#include "app/widgets/editor/media/find_replace.h"
#include "app/widgets/editor/media/image_picker.h"
#include "app/widgets/editor/media/image_ref_holder.h"
#include "app/widgets/editor/media/image_toolbar.h"
#include "app/widgets/editor/media/inline_image_object.h"
#include "app/widgets/editor/rich_doc_adapter.h"
#include "app/widgets/editor/rich_text_editor.h"
#include "app/widgets/editor/text_style_commands.h"
#include "app/widgets/popup/anchored_popup_store.h"

namespace app::widgets::editor {

namespace {

// A side of zero or less counts as unknown, so a frame of 600 × 0 gives 600 × 400 and picture
// sizing never works with an empty room.
qreal roomOf(int side) { return side > 0 ? qreal(side) : 400; }

// A part's height: its size hint within its own minimum and maximum.
int heightOf(const QWidget* part) {
  // The maximum is applied last. A hint of 30 with a minimum of 36 gives 36.
  return part->sizeHint().expandedTo(part->minimumSize()).boundedTo(part->maximumSize()).height();
}

}  // namespace

// The frame becomes the editor's parent and so its owner. Reparenting a widget hides it, which is
// why show() follows.
EditorFrame::EditorFrame(RichTextEditor* editor, QWidget* parent) : QWidget(parent), editor_(editor) {
  editor_->setParent(this);
  editor_->show();
}

// The delegated constructor has already set and adopted the editor, which makeMediaParts() needs
// from its first line.
EditorFrame::EditorFrame(RichTextEditor* editor, EditorFrameServices services, QWidget* parent)
    : EditorFrame(editor, parent) {
  makeMediaParts(std::move(services));
}

// The order matters: the status lookup needs the images and the attachment list, and the toolbar
// hooks need the picker and the list. `services` is the frame's own copy, so its members can be
// filled in and moved from along the way.
void EditorFrame::makeMediaParts(EditorFrameServices services) {
  // The media parts belong to the editor (they go with it).
  media_ = new EditorMedia(editor_);

  findReplace_ = new FindReplaceBar(editor_);
  connect(findReplace_, &FindReplaceBar::closeRequested, this, [this] { setFindBarOpen(false); });
  setFindBar(findReplace_);

  // The host's clipboard picture comes from the engine's clipboard when the page names
  // no reader of its own: every editor with an image store pastes another program's
  // picture.
  if (!services.readClipboardPng && services.app.clipboard) {
    // The reader is stored and may run after the clipboard client is gone, so it holds a QPointer
    // and then answers with a finished, empty result.
    QPointer<app::clipboard::ClipboardClient> clipboard = services.app.clipboard;
    services.readClipboardPng = [clipboard]() -> QFuture<std::optional<QByteArray>> {
      if (!clipboard) return QtFuture::makeReadyFuture(std::optional<QByteArray>());
      return clipboard->readImagePng();
    };
  }
  // Without an image store neither paste nor picker is made, and the image hook further down stays
  // unset.
  if (services.images) {
    // The pictures it has shown stay while the editor lives (its undo can bring them back).
    if (auto holds = services.images->holds()) new ImageRefHolder(editor_, std::move(holds));
    imagePaste_ = new ImagePaste(media_, services.images, services.readClipboardPng);
    imagePicker_ = new ImageFilePicker(media_, imagePaste_);
    QPointer<ImagePaste> paste = imagePaste_;
    // A finished `false` tells the editor that no picture was pasted once the paste object is
    // gone.
    editor_->setImagePaste([paste](const QString& clipboardText) -> QFuture<bool> {
      if (!paste) return QtFuture::makeReadyFuture(false);
      return paste->pasteImage(clipboardText);
    });
  }
  if (services.app.clipboard) {
    QPointer<app::clipboard::ClipboardClient> clipboard = services.app.clipboard;
    editor_->setClipboardTextReader([clipboard]() -> QFuture<std::optional<QString>> {
      if (!clipboard) return QtFuture::makeReadyFuture(std::optional<QString>());
      return clipboard->readText();
    });
  }

  if (services.app.menuBridge) attachMenuActionBridge(*services.app.menuBridge, editor_);
  if (services.app.attachmentTypes) {
    AttachmentServices fromTypes;
    fromTypes.useTypes(*services.app.attachmentTypes);
    // Each rule is filled in separately, so a page may give its own `allows` and still take the
    // extensions from the engine's types.
    if (!services.attachmentServices.allows) services.attachmentServices.allows = std::move(fromTypes.allows);
    if (!services.attachmentServices.allowedExtensions)
      services.attachmentServices.allowedExtensions = std::move(fromTypes.allowedExtensions);
  }

  // Remembers whether a list was given at all: an empty list still makes a section, a missing one
  // does not. The EditorAttachments object is made in both cases, because image badges and
  // setMediaRows() go through it.
  const bool withAttachments = services.attachments.has_value();
  attachmentList_ = new EditorAttachments(editor_, services.attachments.value_or(QList<app::media::AttachmentItem>()),
                                          std::move(services.attachmentServices), this);
  QPointer<EditorAttachments> statuses = attachmentList_;
  // Image badges ask the attachment list for their state by reference. An unknown reference gives
  // nothing, while a known one without a server reference or fail reason gives empty strings for
  // these.
  media_->images()->setStatusLookup([statuses](const QString& ref) -> std::optional<ImageMediaStatus> {
    if (!statuses) return std::nullopt;
    const std::optional<MediaStatus> status = statuses->mediaStatusOf(ref);
    if (!status) return std::nullopt;
    return ImageMediaStatus{status->serverRef.value_or(QString()), status->failReason.value_or(QString())};
  });
  if (withAttachments) {
    attachmentSection_ = new AttachmentSection(attachmentList_, services.popups, this);
    setAttachmentSection(attachmentSection_);
    // This has to come after setAttachmentSection(), which shows the section it is given.
    attachmentSection_->setVisible(!attachmentList_->items().isEmpty());  // shown only with attachments
    (void)attachmentList_->loadInitialData();
  }

  // The image toolbar and the editor toolbar both open popups, so neither is made without the
  // popup list.
  if (services.popups) {
    imageToolbar_ = new ImageToolbar(media_, services.popups);
    QPointer<AnchoredPopupStore> popupList = services.popups;
    imageToolbar_->setBeforeAction([popupList] {
      if (popupList) popupList->removeFromLastTag(QStringLiteral("contextMenu"));  // the chip menu
    });
    editorToolbar_ = new EditorToolbar(editor_, services.popups, this);
    editorToolbar_->setRecentColors(services.app.recentColors);
    ToolbarHooks hooks;
    QPointer<RichTextEditor> editor = editor_;
    AnchoredPopupStore* popups = services.popups;
    app::emoji::RecentEmojiStore* recent = services.recentEmojis;
    hooks.openEmoji = [editor, popups, recent](QWidget* anchor) {
      if (editor) (void)insertEmojiFromPicker(editor, anchor, popups, recent);
    };
    QPointer<EditorMedia> media = media_;
    hooks.openLink = [media](QWidget* anchor) {
      if (media) media->showLinkInput(anchor);
    };
    // The hook is set just when a picker exists, so the toolbar can tell that image insertion is
    // not offered.
    if (imagePicker_) {
      QPointer<ImageFilePicker> picker = imagePicker_;
      hooks.insertImage = [picker] {
        if (picker) picker->pick();
      };
    }
    if (withAttachments) {
      QPointer<EditorAttachments> list = attachmentList_;
      hooks.insertAttachment = [list] {
        if (list) (void)list->pickAttachment();
      };
    }
    QPointer<EditorFrame> self = this;
    hooks.openFind = [self] {
      if (self) self->openFindBar();
    };
    // The hooks are moved into the toolbar here, so all of them must be filled in before this
    // call.
    editorToolbar_->setHooks(std::move(hooks));
    setToolbar(editorToolbar_);
  }
}

void EditorFrame::openFindBar() {
  // A frame made without services has no find bar of its own, and the call then does nothing.
  if (!findReplace_) return;
  setFindBarOpen(true);
  findReplace_->open();
}

void EditorFrame::setMediaRows(const QList<MediaStatusRow>& rows) {
  if (attachmentList_) attachmentList_->setMediaRows(rows);
  // The repaint is needed even without an attachment change, because the badges are not widgets
  // that would update themselves.
  editor_->viewport()->update();  // image badges read the new state when drawn
}

void EditorFrame::setToolbar(QWidget* toolbar) {
  // Events of the replaced toolbar must no longer trigger a layout. It is neither hidden nor
  // deleted here; that is left to the caller.
  if (toolbar_) toolbar_->removeEventFilter(this);
  toolbar_ = toolbar;
  if (toolbar_) {
    toolbar_->setParent(this);
    toolbar_->installEventFilter(this);
    toolbar_->show();
  }
  layoutParts();
}

void EditorFrame::setFindBar(QWidget* findBar) {
  findBar_ = findBar;
  if (findBar_) {
    findBar_->setParent(this);
    // A bar set while the find bar is closed stays hidden, and one set while it is open appears at
    // once. It gets no event filter, so a change of its height takes effect at the next layout.
    findBar_->setVisible(findBarOpen_);
  }
  layoutParts();
}

void EditorFrame::setFindBarOpen(bool open) {
  // The state is kept even when there is no bar yet; setFindBar() applies it later.
  findBarOpen_ = open;
  if (findBar_) findBar_->setVisible(open);
  layoutParts();
}

void EditorFrame::setAttachmentSection(QWidget* section) {
  if (attachments_) attachments_->removeEventFilter(this);
  attachments_ = section;
  if (attachments_) {
    attachments_->setParent(this);
    attachments_->installEventFilter(this);
    attachments_->show();
  }
  // Measured first, since layoutParts() uses the stored height and does not ask the section
  // itself.
  measureAttachments();
  layoutParts();
}

// The full qualification reaches the free function, which the member of the same name would
// otherwise hide.
void EditorFrame::ensureSelection() { app::widgets::editor::ensureSelection(*editor_); }

void EditorFrame::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // This is the room of the whole frame, not the smaller area left for the document.
  available_ = QSizeF(roomOf(width()), roomOf(height()));
  layoutParts();
}

void EditorFrame::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  layoutParts();
}

void EditorFrame::measureAttachments() {
  // No section (or an empty one) keeps the band as it was last measured.
  if (!attachments_ || attachments_->isHidden()) return;
  const qreal h = heightOf(attachments_);
  // Heights are whole pixels, so 120 to 121 is stored and 120 again is not. A height of 0 is
  // ignored and the earlier one stays.
  if (h > 0 && std::abs(h - reservedAttachmentHeight_) > 0.5) reservedAttachmentHeight_ = h;
}

// For example, a frame of 800 × 600 with a toolbar of 40, an open find bar of 36 and a section of
// 100 puts the find bar at 41 and the editor at 77. The band is 104, so the editor is 419 high and
// ends at 496; the section starts at 500, after a gap of 4.
void EditorFrame::layoutParts() {
  int y = 0;
  // isHidden() is asked rather than isVisible(), which stays false until the frame itself is on
  // screen and would leave the toolbar out of earlier layouts.
  if (toolbar_ && !toolbar_->isHidden()) {
    const int h = heightOf(toolbar_);
    toolbar_->setGeometry(0, 0, width(), h);
    y = h + 1;  // the thin border below the toolbar
  }
  // Stays 0 without a toolbar, which tells paintEvent() to draw no border.
  toolbarBottom_ = y;
  if (findBar_ && findBarOpen_) {
    const int h = heightOf(findBar_);
    findBar_->setGeometry(0, y, width(), h);
    y += h;
  }
  const bool withAttachments = attachments_ && !attachments_->isHidden();
  const int band = withAttachments ? int(std::ceil(reservedAttachmentHeight_)) + 4 : 0;
  // In a frame too low for its bars the editor shrinks to height 0 instead of getting a negative
  // one.
  editor_->setGeometry(0, y, width(), std::max(0, height() - y - band));
  if (withAttachments) {
    const int h = int(std::ceil(reservedAttachmentHeight_));
    attachments_->setGeometry(0, height() - h, width(), h);
  }
  // The border is painted by the frame itself, so it has to be redrawn when the toolbar edge
  // moves.
  update();
}

void EditorFrame::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const AppTheme& theme = themeOf(this);
  painter.fillRect(rect(), theme.pageBackground);
  // With a toolbar 40 high the edge is 41, so the line fills pixel row 40, which layoutParts()
  // left free.
  if (toolbarBottom_ > 0) painter.fillRect(QRect(0, toolbarBottom_ - 1, width(), 1), theme.dividerColor);
}

// Lets the layout follow parts that change size or visibility on their own. The events are
// watched, not consumed, so the parts still handle them.
bool EditorFrame::eventFilter(QObject* watched, QEvent* event) {
  const bool part = watched == toolbar_ || watched == attachments_;
  if (part && (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Show ||
               event->type() == QEvent::Hide)) {
    if (watched == attachments_) measureAttachments();
    layoutParts();
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace app::widgets::editor
