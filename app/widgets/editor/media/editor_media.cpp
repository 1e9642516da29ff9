/*
 * Handles images and links inside a text editor: finding them under the pointer, selecting,
 * resizing, captioning and viewing images, and opening, editing and removing links. Viewport
 * events enter through eventFilter, which turns a point into a link span or an image id and passes
 * it to the matching method; changes go back into the document as formats set through cursors. An
 * image id says where an image stands, so methods look its position up again and give up when no
 * image is there. Picture sizes come from one picture object shared by inline and block images.
 */
#include "app/widgets/editor/media/editor_media.h"

#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QDateTime>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>

#include <algorithm>
#include <vector>

#include "app/core/editor/media/image_metrics.h"
#include "app/core/editor/media/image_size_probe.h"
#include "app/core/editor/media/link_target.h"
#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/editor/media/block_image_object.h"
#include "app/widgets/editor/media/image_caption_editor.h"
#include "app/widgets/editor/media/image_handles.h"
#include "app/widgets/editor/media/image_viewer.h"
#include "app/widgets/editor/media/inline_image_object.h"
#include "app/widgets/editor/media/link_widgets.h"
#include "app/widgets/editor/rich_doc_adapter.h"

namespace app::widgets::editor {

using namespace app::editor;
using namespace app::richdoc;

namespace {

// Within this time the pointer can travel from the link to the menu, since entering the menu stops
// the timer.
constexpr int kMenuHideMs = 200;
// The text column is the viewport less the blocks' side margins.
constexpr double kSideMargins = 20;

bool isImageFormat(const QTextCharFormat& f) { return f.objectType() == imageObjectType; }

// The node kind of a block, read without the rest of its node.
NodeKind kindOf(const QTextBlock& block) {
  // A block without a kind reads as 0 and other numbers are clamped, so the cast gives a value
  // from 0 to file.
  return static_cast<NodeKind>(std::clamp(block.blockFormat().intProperty(prop::kind), 0, int(NodeKind::file)));
}

bool isTextKind(NodeKind kind) {
  return kind == NodeKind::paragraph || kind == NodeKind::listItem || kind == NodeKind::task;
}

// The char format of the character at `pos`.
QTextCharFormat formatAt(const QTextDocument& doc, int pos) {
  QTextCursor c(const_cast<QTextDocument*>(&doc));
  // A cursor reports the format of the character before it, so it has to stand one past `pos`. The
  // position must be that of a character inside a block, not of the block's end.
  c.setPosition(pos + 1);
  return c.charFormat();
}

// Document coordinates less this offset are viewport coordinates; a viewport point plus this
// offset is a document point.
QPointF scrollOffset(const QTextEdit& e) {
  return {double(e.horizontalScrollBar()->value()), double(e.verticalScrollBar()->value())};
}

// A new char format for the characters from..to.
struct FormatEdit {
  int from = 0;
  int to = 0;
  QTextCharFormat format;
};

// Replaces the formats whole instead of merging them, so a property missing from the new format,
// such as a removed link, really goes. The text keeps its length, so the positions of later edits
// stay valid.
void applyFormatEdits(QTextDocument& doc, const std::vector<FormatEdit>& edits) {
  for (const FormatEdit& e : edits) {
    QTextCursor range(&doc);
    range.setPosition(e.from);
    range.setPosition(e.to, QTextCursor::KeepAnchor);
    range.setCharFormat(e.format);
  }
}

}  // namespace

EditorMedia::EditorMedia(QTextEdit* editor) : QObject(editor), editor_(editor), viewport_(editor->viewport()) {
  images_ = new InlineImageObject(editor->document());
  // Block images use the same picture object, so it has to be created first.
  blocks_ = new BlockImageObject(editor->document(), images_);
  images_->setDark(isDark(themeOf(editor)));
  images_->setDevicePixelRatio(editor->devicePixelRatioF());
  handles_ = std::make_unique<ImageHandles>(editor->viewport());
  for (ImageHandle* h : handles_->all()) {
    // The handles stand on the selected image, so a drag starts from whichever image is selected
    // at that moment.
    h->onBegin = [this] { beginResize(selectedId_); };
    h->onMove = [this](double dx) { resizeBy(dx); };
    h->onEnd = [this] { endResize(); };
  }
  linkMenu_ = new LinkHoverMenu(editor->viewport());
  connect(linkMenu_, &LinkHoverMenu::hovered, this, [this](bool inside) {
    menuHovered_ = inside;
    if (inside) hideTimer_.stop();
    else scheduleMenuHide();
  });
  connect(linkMenu_, &LinkHoverMenu::openRequested, this, [this] {
    if (shownLink_) openLinkSafely(shownLink_->address);
  });
  connect(linkMenu_, &LinkHoverMenu::copyRequested, this, [this] {
    if (shownLink_) QGuiApplication::clipboard()->setText(shownLink_->address);
  });
  connect(linkMenu_, &LinkHoverMenu::removeRequested, this, [this] {
    if (!shownLink_) return;
    removeLink(*shownLink_);
    hideLinkMenu();
  });
  connect(linkMenu_, &LinkHoverMenu::editRequested, this, [this] {
    if (!shownLink_ || !editor_) return;
    // The whole link is selected before the input opens, because showLinkInput takes its text and
    // its target from the editor's cursor.
    QTextCursor c = editor_->textCursor();
    c.setPosition(shownLink_->start);
    c.setPosition(shownLink_->end, QTextCursor::KeepAnchor);
    editor_->setTextCursor(c);
    showLinkInput(linkMenu_, shownLink_->address);
  });
  hideTimer_.setSingleShot(true);
  hideTimer_.setInterval(kMenuHideMs);
  connect(&hideTimer_, &QTimer::timeout, this, [this] {
    if (shownLink_ && !menuHovered_) hideLinkMenu();
  });
  opener_ = [](const QUrl& url) { QDesktopServices::openUrl(url); };

  // While the editor is being taken apart (its viewport goes before its document) nothing
  // here may touch either.
  connect(editor->viewport(), &QObject::destroyed, this, [this] { dying_ = true; });
  connect(editor->document(), &QObject::destroyed, this, [this] { dying_ = true; });
  editor->viewport()->installEventFilter(this);
  // Without tracking, move events arrive only while a button is held, and links would not react to
  // hovering.
  editor->viewport()->setMouseTracking(true);
  connect(images_, &InlineImageObject::pictureReady, this, [this](bool) {
    if (dying_ || !editor_) return;
    editor_->viewport()->update();
    updateHandles();
  });
  connect(editor->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
    // Handles and the caption field follow the text, but the menu was placed for one scroll
    // position and is closed instead.
    if (dying_) return;
    updateHandles();
    if (shownLink_) hideLinkMenu();
  });
  // Edits elsewhere in the text can move an image, so the handles and an open caption field are
  // placed again when the layout reports a change.
  connect(editor->document()->documentLayout(), &QAbstractTextDocumentLayout::update, this,
          [this] { updateHandles(); });
  updateAvailableSize();
}

EditorMedia::~EditorMedia() = default;

void EditorMedia::updateAvailableSize() {
  if (!editor_) return;
  const QWidget* vp = editor_->viewport();
  // A viewport 500 wide leaves 480 for pictures; one narrower than the margins gives 0 and not a
  // negative width.
  const double w = std::max(0.0, vp->width() - kSideMargins);
  if (w == images_->availableWidth() && vp->height() == images_->availableHeight()) return;
  images_->setAvailableSize(w, vp->height());
  // The width change lays the whole document out again anyway.
}

// ---- images ----------------------------------------------------------------------

int EditorMedia::imagePosition(const QString& id) const {
  // Resolves an inline id, made of a block number and an offset in that block, to a document
  // position, or gives -1. Text typed before the image shifts it away from its offset, so an id
  // kept for later may stop matching.
  if (dying_ || !editor_) return -1;
  const std::optional<InlineImageId> parsed = parseInlineImageId(id);
  if (!parsed) return -1;
  bool ok = false;
  const int number = parsed->block.toInt(&ok);
  if (!ok) return -1;
  const QTextDocument& doc = *editor_->document();
  const QTextBlock block = doc.findBlockByNumber(number);
  // The length of a block counts its closing separator. Two letters and an image give length 4, so
  // offsets 0 to 2 are accepted.
  if (!block.isValid() || parsed->offset < 0 || parsed->offset >= block.length() - 1) return -1;
  const int pos = block.position() + parsed->offset;
  // Other embedded objects use the same replacement character, so the format's object type decides
  // on the next line.
  if (doc.characterAt(pos) != QChar::ObjectReplacementCharacter) return -1;
  return isImageFormat(formatAt(doc, pos)) ? pos : -1;
}

// Tells block image ids, which are a plain block number, from inline ids. Nine digits at most keep
// the later toInt in range, as 999999999 still fits a 32 bit int.
bool EditorMedia::isBlockImageId(const QString& id) {
  if (id.isEmpty() || id.size() > 9) return false;
  return std::all_of(id.begin(), id.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

int EditorMedia::blockImagePosition(const QString& id) const {
  if (dying_ || !editor_ || !isBlockImageId(id)) return -1;
  const QTextDocument& doc = *editor_->document();
  const QTextBlock block = doc.findBlockByNumber(id.toInt());
  if (!block.isValid() || kindOf(block) != NodeKind::blockImage) return -1;
  // A block image is looked for as the first character of its block.
  const int pos = block.position();
  if (doc.characterAt(pos) != QChar::ObjectReplacementCharacter) return -1;
  return formatAt(doc, pos).objectType() == blockImageObjectType ? pos : -1;
}

// Takes both forms of id, for work that is the same on inline and block images: selecting, natural
// size and viewing.
int EditorMedia::anyImagePosition(const QString& id) const {
  const int pos = imagePosition(id);
  return pos >= 0 ? pos : blockImagePosition(id);
}

// Gives the picture and its caption in viewport coordinates, or none when the id does not match or
// the block has no laid out line yet.
std::optional<EditorMedia::BlockImagePlace> EditorMedia::blockImagePlace(const QString& id) const {
  const int pos = blockImagePosition(id);
  if (pos < 0 || !blocks_) return std::nullopt;
  const QTextDocument& doc = *editor_->document();
  QTextLayout* layout = doc.findBlock(pos).layout();
  if (!layout) return std::nullopt;
  const QTextLine line = layout->lineForTextPosition(0);
  if (!line.isValid()) return std::nullopt;
  // The same computation as the drawing uses, so these rectangles match what is painted. With a
  // line at y 0, an ascent of 310 and a total height of 300, the object begins 10 below the top of
  // the line.
  const BlockImageLayout l = blocks_->layoutOf(doc, formatAt(doc, pos));
  // The object stands on the line's baseline, as tall as its picture and caption.
  const QPointF origin = layout->position() - scrollOffset(*editor_) +
                         QPointF(line.cursorToX(0), line.y() + line.ascent() - l.total.height());
  BlockImagePlace place{l.picture.translated(origin), std::nullopt};
  if (l.caption) place.caption = l.caption->translated(origin);
  return place;
}

// The picture alone in viewport coordinates, without its caption line; captionRect and imageIdAt
// work the caption's place out from it.
std::optional<QRectF> EditorMedia::imageBoxRect(const QString& id) const {
  if (isBlockImageId(id)) {
    const std::optional<BlockImagePlace> place = blockImagePlace(id);
    if (!place) return std::nullopt;
    return place->picture;
  }
  const int pos = imagePosition(id);
  if (pos < 0) return std::nullopt;
  return inlineImageBox(*editor_, *images_, pos);
}

// Finds the picture of the inline image at `pos` in viewport coordinates. It needs a block that is
// laid out and gives none otherwise.
std::optional<QRectF> inlineImageBox(const QTextEdit& editor, InlineImageObject& images, int pos) {
  const QTextDocument& doc = *editor.document();
  const QTextBlock block = doc.findBlock(pos);
  QTextLayout* layout = block.layout();
  if (!layout) return std::nullopt;
  const int inBlock = pos - block.position();
  const QTextLine line = layout->lineForTextPosition(inBlock);
  if (!line.isValid()) return std::nullopt;
  const InlineImageView view = InlineImageView::of(doc, formatAt(doc, pos));
  const InlineImageObject::Geometry g = images.geometryOf(view);
  const QPointF origin = layout->position() - scrollOffset(editor);
  const double x = line.cursorToX(inBlock);
  const double baseline = line.y() + line.ascent();
  // The top lies above the baseline by the height divided by the line height factor, while the
  // rectangle keeps its full height. A total of 150 with factor 1.5 starts 100 above the baseline
  // and reaches 50 below it.
  const double reported = g.total.height() / lineHeightFactorAt(doc, pos);
  const QRectF total(origin.x() + x, origin.y() + baseline - reported, g.total.width(), g.total.height());
  // The total may be wider than the picture, which is centred in it: in a total of 200 a picture
  // of 120 starts 40 from the left.
  return QRectF(total.left() + (total.width() - g.box.width()) / 2, total.top(), g.box.width(), g.box.height());
}

QString EditorMedia::imageIdAt(const QPointF& point) const {
  if (!editor_) return {};
  const QTextDocument& doc = *editor_->document();
  // A fuzzy hit gives the nearest text position even for a point beside the text, so it merely
  // chooses the blocks to search. The rectangles below decide whether an image is really there.
  const int pos = doc.documentLayout()->hitTest(point + scrollOffset(*editor_), Qt::FuzzyHit);
  if (pos < 0) return {};
  // The images of the block at the point and of the block before it: a tall picture with
  // its caption may reach below its own line, where the layout finds the next block.
  const QTextBlock hit = doc.findBlock(pos);
  for (const QTextBlock& block : {hit, hit.previous()}) {
    if (!block.isValid()) continue;
    const NodeKind kind = kindOf(block);
    if (kind == NodeKind::blockImage) {
      // The picture and its caption line; the free space beside a narrow picture is not
      // the image.
      const QString id = QString::number(block.blockNumber());
      const std::optional<BlockImagePlace> place = blockImagePlace(id);
      if (place && (place->picture.contains(point) || (place->caption && place->caption->contains(point)))) return id;
      continue;
    }
    // Inline images are looked for in paragraphs, list items and tasks; blocks of other kinds are
    // passed over.
    if (!isTextKind(kind)) continue;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment f = it.fragment();
      if (!isImageFormat(f.charFormat())) continue;
      // Neighbouring images with equal formats share one fragment, so each of its characters is
      // tested as an image of its own.
      for (int i = 0; i < f.length(); ++i) {
        const QString id = inlineImageId(QString::number(block.blockNumber()), f.position() + i - block.position());
        const std::optional<QRectF> box = imageBoxRect(id);
        if (!box) continue;
        // The caption line belongs to the image as well.
        const InlineImageObject::Geometry g = images_->geometryOf(InlineImageView::of(doc, f.charFormat()));
        // Undoes the centring of inlineImageBox to get from the picture back to the full width:
        // with a total of 200 and a picture of 120, the left edge moves back by 40.
        const QRectF total(box->left() - (g.total.width() - g.box.width()) / 2, box->top(), g.total.width(),
                           g.total.height());
        if (total.contains(point)) return id;
      }
    }
  }
  return {};
}

// An id without an image leaves the present selection as it is. Selecting the same image again
// sends the signal again.
void EditorMedia::selectImage(const QString& id) {
  if (anyImagePosition(id) < 0) return;
  // Stored before updateHandles runs, which reads it to find the box.
  selectedId_ = id;
  updateHandles();
  emit imageSelectionChanged(id);
}

// The caption line of an inline image in viewport coordinates. Block images and images without a
// caption give none, so editCaption does nothing for them.
std::optional<QRectF> EditorMedia::captionRect(const QString& id) const {
  const int pos = imagePosition(id);
  if (pos < 0) return std::nullopt;
  const std::optional<QRectF> box = imageBoxRect(id);
  if (!box) return std::nullopt;
  const QTextDocument& doc = *editor_->document();
  const InlineImageView view = InlineImageView::of(doc, formatAt(doc, pos));
  if (view.caption.isEmpty()) return std::nullopt;
  const InlineImageObject::Geometry g = images_->geometryOf(view);
  const double left = box->left() - (g.total.width() - g.box.width()) / 2;
  // The line starts 3 below the picture, so a picture ending at 200 has its caption from 203,
  // across the full width of picture and caption.
  return QRectF(left, box->bottom() + 3, g.total.width(), images_->captionLineHeight());
}

InlineCaptionEditor* EditorMedia::captionEditor() const { return captionEditor_; }

void EditorMedia::editCaption(const QString& id) {
  // A second click on a caption being edited keeps the open field and the text typed so far.
  if (captionId_ == id && captionEditor_) return;
  const std::optional<QRectF> line = captionRect(id);
  if (!line) return;
  if (captionEditor_) captionEditor_->commit();  // at most one caption at a time
  // Read after the other caption was committed, because that may have changed the document.
  const std::optional<QVariantMap> props = imageProperties(id);
  captionId_ = id;
  // The field may report back when this object is already gone, so the callback holds a guarded
  // pointer and checks it first.
  QPointer<EditorMedia> self(this);
  auto* field = new InlineCaptionEditor(
      props ? props->value(QString::fromLatin1(kImageCaptionKey)).toString() : QString(), images_->dark(),
      [self, id](const std::optional<QString>& text) {
        if (!self) return;
        // The field goes once control is back in the event loop (it is still in its own handler).
        if (self->captionEditor_) self->captionEditor_->deleteLater();
        // The state is cleared before the caption is written below, because that write runs
        // updateHandles and sends imageChanged, and neither should find the closing field still
        // registered.
        self->captionEditor_ = nullptr;
        self->images_->setEditingCaptionAt(-1);
        if (self->editor_) self->editor_->viewport()->update();
        // Cleared only if it still names this image, so that the id of a caption opened since then
        // survives.
        if (self->captionId_ == id) self->captionId_.clear();
        // Left without a change: the document stays as it is (no edit to save).
        if (text) self->setImageProperties(id, {{QString::fromLatin1(kImageCaptionKey), *text}});
      },
      editor_->viewport());
  captionEditor_ = field;
  // Tells the picture object which image has its caption under the field; the callback above sets
  // this back to -1.
  images_->setEditingCaptionAt(imagePosition(id));
  editor_->viewport()->update();
  field->setGeometry(line->toAlignedRect());
  field->show();
  field->setCursorPosition(int(field->text().size()));
  field->setFocus(Qt::MouseFocusReason);
}

void EditorMedia::deselectImage() {
  // Comes before the check for a selection, because a click on a caption opens the field without
  // selecting the image.
  if (captionEditor_) captionEditor_->commit();
  if (selectedId_.isEmpty()) return;
  // Cleared before the signal, so a listener that asks for the selection finds none.
  selectedId_.clear();
  handles_->hide();
  emit imageSelectionChanged(QString());
}

// Places the caption field and the handles over their images again, after scrolling, resizing,
// layout changes and edits. It also ends a selection whose image can no longer be found.
void EditorMedia::updateHandles() {
  if (dying_) return;
  if (captionEditor_ && !captionEditor_->committed()) {
    // When the caption has no place at the moment, the field stays where it is.
    if (const std::optional<QRectF> line = captionRect(captionId_)) captionEditor_->setGeometry(line->toAlignedRect());
  }
  if (selectedId_.isEmpty()) return;
  const std::optional<QRectF> box = imageBoxRect(selectedId_);
  // While a resize is running the selection is kept even without a box, so the drag is not cut
  // off.
  if (!box) {
    // The image is gone (deleted, or text moved it away from its offset).
    if (!resizing()) deselectImage();
    return;
  }
  if (isBlockImageId(selectedId_)) {
    handles_->hide();  // block images are not resized
    return;
  }
  handles_->showAt(*box);
}

// Reads the image's values as a map. Rotation, styles and caption are present for every image
// found; width and alignment appear only when they are set. No image gives none, which differs
// from an image with default values.
std::optional<QVariantMap> EditorMedia::imageProperties(const QString& id) const {
  if (const int pos = blockImagePosition(id); pos >= 0) {
    // A block image's own metadata, read as its drawing reads it.
    const QTextCharFormat f = formatAt(*editor_->document(), pos);
    const InlineImageView v = InlineImageView::of(*editor_->document(), f);
    QVariantMap m;
    if (const std::optional<double> w = f.hasProperty(prop::imageWidth)
                                            ? readWidthPercent(f.property(prop::imageWidth))
                                            : std::nullopt) {
      m.insert(QString::fromLatin1(kImageWidthKey), *w);
    }
    m.insert(QString::fromLatin1(kImageRotationKey), v.rotationTurns);
    m.insert(QString::fromLatin1(kImageStyleKey), v.styles);
    m.insert(QString::fromLatin1(kImageCaptionKey), v.caption);
    // A block image stores its alignment as a number on its own character: below 0 is left, above
    // 0 is right, and 0, centred, is left out of the map.
    if (const int align = f.intProperty(prop::imageAlign); align != 0) {
      m.insert(QString::fromLatin1(kImageAlignKey), align < 0 ? QStringLiteral("left") : QStringLiteral("right"));
    }
    return m;
  }
  const int pos = imagePosition(id);
  if (pos < 0) return std::nullopt;
  const QTextDocument& doc = *editor_->document();
  const InlineImageView v = InlineImageView::of(doc, formatAt(doc, pos));
  QVariantMap m;
  if (v.widthPercent) m.insert(QString::fromLatin1(kImageWidthKey), *v.widthPercent);
  m.insert(QString::fromLatin1(kImageRotationKey), v.rotationTurns);
  m.insert(QString::fromLatin1(kImageStyleKey), v.styles);
  m.insert(QString::fromLatin1(kImageCaptionKey), v.caption);
  // An inline image has no alignment of its own, so the one of the block around it is reported.
  const DocNode node = nodeOf(doc.findBlock(pos).blockFormat());
  if (node.align != TextAlign::none) {
    m.insert(QString::fromLatin1(kImageAlignKey), QString::fromLatin1(textAlignName(node.align).data()));
  }
  return m;
}

// Changes the values named in the map and leaves the others alone. It works on inline images; a
// block image's id gives false.
bool EditorMedia::setImageProperties(const QString& id, const QVariantMap& changes) {
  const int pos = imagePosition(id);
  if (pos < 0) return false;
  QTextDocument& doc = *editor_->document();
  const QVariant align = changes.value(QString::fromLatin1(kImageAlignKey));
  // An alignment name is handled by itself: the call returns at the end of this branch and the
  // other keys of the map are not read.
  if (align.metaType().id() == QMetaType::QString) {
    const std::optional<TextAlign> a = textAlignFromName(align.toString().toStdString());
    QTextCursor c(&doc);
    // A picture in a quote or code block aligns all of its lines, as the block is stored.
    const QTextBlock first = nodeFirstLine(doc.findBlock(pos));
    const QTextBlock last = nodeLastLine(first);
    c.beginEditBlock();
    // The end is tested inside the loop, so the last line is aligned too and a node of a single
    // line runs through once.
    for (QTextBlock line = first;; line = line.next()) {
      QTextBlockFormat f = line.blockFormat();
      // The node's own alignment and the text layout's alignment are kept side by side and have to
      // change together. A name that yields no alignment counts as none and clears the latter.
      f.setProperty(prop::align, int(a.value_or(TextAlign::none)));
      switch (a.value_or(TextAlign::none)) {
        case TextAlign::none: f.clearProperty(QTextFormat::BlockAlignment); break;
        // The absolute flag keeps left on the left in right-to-left text, where Qt would otherwise
        // mirror it.
        case TextAlign::left: f.setAlignment(Qt::AlignLeft | Qt::AlignAbsolute); break;
        case TextAlign::center: f.setAlignment(Qt::AlignHCenter); break;
        case TextAlign::right: f.setAlignment(Qt::AlignRight | Qt::AlignAbsolute); break;
        case TextAlign::justify: f.setAlignment(Qt::AlignJustify); break;
      }
      // The alignment it has already is no edit.
      if (f != line.blockFormat()) {
        c.setPosition(line.position());
        c.setBlockFormat(f);
      }
      if (line == last) break;
    }
    c.endEditBlock();
    emit imageChanged(id);
    return true;
  }
  QTextCursor c(&doc);
  c.setPosition(pos);
  // Selects exactly the object character, so the format set below reaches no text beside the
  // image.
  c.setPosition(pos + 1, QTextCursor::KeepAnchor);
  // Starts from the format in place, so values not named in the map carry over.
  QTextCharFormat f = formatAt(doc, pos);
  const QVariant width = changes.value(QString::fromLatin1(kImageWidthKey));
  // A string also counts as convertible to double, so strings are refused by type.
  if (width.canConvert<double>() && width.metaType().id() != QMetaType::QString && width.isValid()) {
    f.setProperty(prop::imageWidth, width.toDouble());
  }
  const QVariant rotation = changes.value(QString::fromLatin1(kImageRotationKey));
  // Rotation is taken from integers; a value of another type leaves the turn as it was.
  if (rotation.metaType().id() == QMetaType::Int || rotation.metaType().id() == QMetaType::LongLong) {
    f.setProperty(prop::imageRotation, readRotationTurns(rotation));
  }
  const QVariant styles = changes.value(QString::fromLatin1(kImageStyleKey));
  if (styles.metaType().id() == QMetaType::QStringList || styles.metaType().id() == QMetaType::QVariantList) {
    const QStringList list = imageStyleList(styles);
    // Removing the property makes the format equal to one that never had styles, so clearing
    // styles that are not there is seen as no change below. The caption is treated the same way.
    if (list.isEmpty()) f.clearProperty(prop::imageStyles);
    else f.setProperty(prop::imageStyles, list);
  }
  const QVariant caption = changes.value(QString::fromLatin1(kImageCaptionKey));
  if (caption.metaType().id() == QMetaType::QString) {
    if (caption.toString().isEmpty()) f.clearProperty(prop::imageCaption);
    else f.setProperty(prop::imageCaption, caption.toString());
  }
  // Values it has already (the same width, caption or styles chosen again) are no edit.
  if (f != formatAt(doc, pos)) c.setCharFormat(f);
  updateHandles();
  // Sent even when the values were the same and nothing was written.
  emit imageChanged(id);
  return true;
}

std::optional<QSizeF> EditorMedia::imageNaturalSize(const QString& id) const {
  const int pos = anyImagePosition(id);
  if (pos < 0) return std::nullopt;
  const QTextDocument& doc = *editor_->document();
  return images_->naturalSizeOf(InlineImageView::of(doc, formatAt(doc, pos)));
}

// The width shown now as a share of the space, which a drag starts from. An id without an image
// gives 1.
double EditorMedia::imageWidthFraction(const QString& id) const {
  if (const int pos = blockImagePosition(id); pos >= 0 && blocks_) {
    const BlockImageLayout l = blocks_->layoutOf(*editor_->document(), formatAt(*editor_->document(), pos));
    // A picture 200 wide in a total of 800 gives 0.25. The result stays between 0.05 and 1, and a
    // total without width gives 1.
    return l.total.width() > 0 ? std::clamp(l.picture.width() / l.total.width(), 0.05, 1.0) : 1;
  }
  const int pos = imagePosition(id);
  if (pos < 0) return 1;
  const QTextDocument& doc = *editor_->document();
  const InlineImageView v = InlineImageView::of(doc, formatAt(doc, pos));
  return inlineWidthFraction(v.widthPercent, images_->naturalSizeOf(v), images_->availableWidth(),
                             images_->availableHeight());
}

// Starts a drag on an inline image. For another id dragId_ is not set, so the moves that follow
// are ignored.
void EditorMedia::beginResize(const QString& id) {
  const int pos = imagePosition(id);
  if (pos < 0) return;
  dragId_ = id;
  // The fraction at the start is kept for the whole drag, and resizeBy computes each step from it.
  // Building on the last result would lose movement wherever the fraction is limited.
  dragStart_ = imageWidthFraction(id);
  dragMovement_ = 0;
  const QTextDocument& doc = *editor_->document();
  images_->setDragDataUri(InlineImageView::of(doc, formatAt(doc, pos)).dataUri);
}

void EditorMedia::resizeBy(double dx) {
  if (dragId_.isEmpty()) return;
  // Each call brings the movement since the last one: steps of 10, 15 and -5 stand for 20 from the
  // start.
  dragMovement_ += dx;
  const double fraction = dragWidthFraction(dragStart_, dragMovement_, images_->availableWidth());
  // Each step is written into the document, so the text flows around the new size during the drag.
  setImageProperties(dragId_, {{QString::fromLatin1(kImageWidthKey), fraction}});
}

void EditorMedia::endResize() {
  // With no drag id, later calls of resizeBy do nothing.
  dragId_.clear();
  images_->setDragDataUri(QByteArray());
  updateHandles();
}

// Puts an image at the caret, and only in a plain paragraph; other blocks give false and stay
// unchanged.
bool EditorMedia::insertImageAtCaret(InlineImagePlaceholder image) {
  if (!editor_) return false;
  QTextDocument& doc = *editor_->document();
  // Just the caret's position is used, so selected text is not replaced by the image.
  const int at = editor_->textCursor().position();
  const QTextBlock block = doc.findBlock(at);
  if (!block.isValid() || nodeOf(block.blockFormat()).kind != NodeKind::paragraph) return false;
  if (!image.naturalWidth || !image.naturalHeight) {
    // The beginning of the data is enough to look for the size. If it cannot be decoded or shows
    // no usable size, the image is still inserted with the size fields as they came.
    if (const auto head = decodeDataUriPrefix(QByteArrayView(image.dataUri.data(), qsizetype(image.dataUri.size())), 256 * 1024)) {
      if (const std::optional<QSize> size = peekImageSize(*head); size && size->width() > 0 && size->height() > 0) {
        image.naturalWidth = size->width();
        image.naturalHeight = size->height();
      }
    }
  }
  QTextCursor c(&doc);
  c.setPosition(at);
  c.insertText(QString(QChar::ObjectReplacementCharacter), inlineImageFormat(doc, image));
  // The cursor now stands behind the new character, so typing goes on after the image.
  editor_->setTextCursor(c);
  return true;
}

// Opens an image in the viewer. No image, an address of another kind or bytes that do not decode
// end the call quietly, without the signal.
void EditorMedia::viewImage(const QString& id) {
  const int pos = anyImagePosition(id);
  if (pos < 0) return;
  const QTextDocument& doc = *editor_->document();
  const InlineImageView v = InlineImageView::of(doc, formatAt(doc, pos));
  if (!v.isDataUri()) return;  // an address is never fetched
  const std::optional<QByteArray> bytes = decodeDataUriImage(v.dataUri);
  if (!bytes) return;
  const QImage image = QImage::fromData(*bytes);
  if (image.isNull()) return;
  new ImageViewer(image, editor_->window());
  emit viewerOpened(id);
}

// ---- links -----------------------------------------------------------------------

bool EditorMedia::openLinkSafely(const QString& address) {
  // linkOpenTarget decides whether an address may be opened and as what URL. The result true means
  // that there was a target, not that opening it succeeded.
  const std::optional<QUrl> url = linkOpenTarget(address);
  if (!url) return false;
  if (opener_) opener_(*url);
  return true;
}

std::optional<EditorMedia::LinkSpan> EditorMedia::linkAt(const QPointF& point) const {
  if (!editor_) return std::nullopt;
  const QTextDocument& doc = *editor_->document();
  // An exact hit needs the point to lie on the text itself, so the space after a line does not
  // count as its last link.
  const int pos = doc.documentLayout()->hitTest(point + scrollOffset(*editor_), Qt::ExactHit);
  if (pos < 0) return std::nullopt;
  const QTextBlock block = doc.findBlock(pos);
  if (!nodeOf(block.blockFormat()).isText()) return std::nullopt;
  // Neighbouring fragments with the same address are one link.
  std::optional<LinkSpan> current;
  for (auto it = block.begin(); !it.atEnd(); ++it) {
    const QTextFragment f = it.fragment();
    const QTextCharFormat format = f.charFormat();
    const QString href = format.hasProperty(prop::link) ? format.stringProperty(prop::link) : QString();
    if (href.isEmpty()) {
      // A span is compared with the position once it is complete, which is when plain text or
      // another link follows it. The end is exclusive.
      if (current && pos >= current->start && pos < current->end) return current;
      current.reset();
      continue;
    }
    // A link that is partly bold comes in several fragments: 5 to 8 and 8 to 12 with one address
    // join to 5 to 12. The positions must touch, so two equal links with text between them stay
    // apart.
    if (current && current->address == href && current->end == f.position()) {
      current->end = f.position() + f.length();
    } else {
      if (current && pos >= current->start && pos < current->end) return current;
      current = LinkSpan{href, f.position(), f.position() + f.length()};
    }
  }
  // A link that reaches the end of the block has no fragment after it to close it, so it is
  // compared here.
  if (current && pos >= current->start && pos < current->end) return current;
  return std::nullopt;
}

void EditorMedia::showLinkMenu(const LinkSpan& link) {
  if (!editor_) return;
  shownLink_ = link;
  QTextCursor a(editor_->document());
  a.setPosition(link.start);
  QTextCursor b(editor_->document());
  b.setPosition(link.end);
  // Cursor rectangles are in viewport coordinates, as the menu is. For a link that wraps, the
  // united box covers the lines of both its ends.
  const QRectF box = QRectF(editor_->cursorRect(a)).united(QRectF(editor_->cursorRect(b)));
  const QRectF place = LinkHoverMenu::placement(box, QSizeF(editor_->viewport()->size()));
  linkMenu_->move(place.topLeft().toPoint());
  linkMenu_->show();
  linkMenu_->raise();
}

void EditorMedia::hideLinkMenu() {
  // Stopped even while the editor is being taken apart, since the timer belongs to this object and
  // must not fire later.
  hideTimer_.stop();
  if (dying_) return;
  // Reset before the menu is hidden, so a hover report caused by the hiding finds no shown link
  // and starts no timer.
  shownLink_.reset();
  menuHovered_ = false;
  linkMenu_->hide();
}

void EditorMedia::scheduleMenuHide() {
  if (shownLink_ && !menuHovered_) hideTimer_.start();
}

// Called for each pointer move without a button, with the link under the pointer or none. Stopping
// the timer first means that coming back to the link in time keeps the menu open.
void EditorMedia::onLinkHover(const std::optional<LinkSpan>& link) {
  hideTimer_.stop();
  if (link) {
    // The start is compared as well, because two links in the text can have the same address.
    if (shownLink_ && shownLink_->address == link->address && shownLink_->start == link->start) return;
    showLinkMenu(*link);
    return;
  }
  scheduleMenuHide();
}

void EditorMedia::removeLink(const LinkSpan& link) {
  if (!editor_) return;
  QTextDocument& doc = *editor_->document();
  const bool dark = isDark(themeOf(editor_));
  // The fragments are read first: a format change merges and splits fragments, which
  // leaves a running fragment iterator pointing at freed ones.
  std::vector<FormatEdit> edits;
  for (QTextBlock b = doc.findBlock(link.start); b.isValid() && b.position() < link.end; b = b.next()) {
    const DocNode node = nodeOf(b.blockFormat());
    for (auto it = b.begin(); !it.atEnd(); ++it) {
      const QTextFragment f = it.fragment();
      // The fragment is cut to the span, so a neighbouring part outside the link keeps its format.
      const int from = std::max(f.position(), link.start);
      const int to = std::min(f.position() + f.length(), link.end);
      if (from >= to) continue;
      QTextCharFormat format = f.charFormat();
      // Images keep their format, as do fragments that carry no link.
      if (isImageFormat(format) || !format.hasProperty(prop::link)) continue;
      // Only the link is taken out of the style; the look is then worked out again for the node
      // and the theme, so the colours of a link do not stay behind.
      TextStyle style = textStyleOf(format);
      style.link.reset();
      setTextStyle(format, style);
      styleCharFormat(format, node, dark);
      edits.push_back({from, to, format});
    }
  }
  QTextCursor c(&doc);
  // One edit block makes the removal a single undo step, however many fragments it changes.
  c.beginEditBlock();
  applyFormatEdits(doc, edits);
  c.endEditBlock();
}

// Works on the editor's present cursor in one of three ways: a selection across blocks keeps its
// text and gets the address, a selection in one block is replaced by `text`, and without a
// selection `text` is inserted at the caret.
void EditorMedia::insertLinkText(const QString& text, const QString& url) {
  if (!editor_) return;
  QTextDocument& doc = *editor_->document();
  const bool dark = isDark(themeOf(editor_));
  QTextCursor c = editor_->textCursor();
  const QTextBlock anchorBlock = doc.findBlock(c.anchor());
  const QTextBlock caretBlock = doc.findBlock(c.position());
  const DocNode node = nodeOf(caretBlock.blockFormat());
  if (c.hasSelection() && anchorBlock != caretBlock) {
    // Across blocks: the selected text becomes the link as it stands.
    const int from = c.selectionStart();
    const int to = c.selectionEnd();
    std::vector<FormatEdit> edits;  // read first, then changed (see removeLink)
    for (QTextBlock b = doc.findBlock(from); b.isValid() && b.position() < to; b = b.next()) {
      const DocNode n = nodeOf(b.blockFormat());
      if (!n.isText()) continue;
      for (auto it = b.begin(); !it.atEnd(); ++it) {
        const QTextFragment f = it.fragment();
        const int s = std::max(f.position(), from);
        const int e = std::min(f.position() + f.length(), to);
        QTextCharFormat format = f.charFormat();
        // Fragments outside the selection and images are passed over, so an image among the
        // selected text does not become a link.
        if (s >= e || isImageFormat(format)) continue;
        TextStyle style = textStyleOf(format);
        style.link = url.toStdString();
        setTextStyle(format, style);
        styleCharFormat(format, n, dark);
        edits.push_back({s, e, format});
      }
    }
    c.beginEditBlock();
    applyFormatEdits(doc, edits);
    c.endEditBlock();
    return;
  }
  if (!node.isText()) return;
  // The format is built from nothing, so text that is replaced loses the style it had and carries
  // the link alone.
  QTextCharFormat format;
  TextStyle style;
  style.link = url.toStdString();
  setTextStyle(format, style);
  styleCharFormat(format, node, dark);
  c.beginEditBlock();
  if (c.hasSelection()) c.removeSelectedText();
  c.insertText(text, format);
  c.endEditBlock();
  // Typing on after the link is plain text.
  QTextCharFormat plain;
  styleCharFormat(plain, node, dark);
  // Without a selection this sets the format for what is typed next and changes no text;
  // setTextCursor then hands it to the editor.
  c.setCharFormat(plain);
  editor_->setTextCursor(c);
}

// Tells whether confirming the input would change nothing, so that no edit is written. Without a
// selection there is always text to insert, so the answer is false.
bool EditorMedia::linkStandsAs(const QTextCursor& selection, const QString& text, const QString& url) const {
  if (!editor_ || !selection.hasSelection()) return false;
  QTextDocument& doc = *editor_->document();
  const int from = selection.selectionStart();
  const int to = selection.selectionEnd();
  // In one block the text replaces the selection; across blocks it is not used.
  if (doc.findBlock(from) == doc.findBlock(to) && selection.selectedText() != text) return false;
  for (QTextBlock b = doc.findBlock(from); b.isValid() && b.position() < to; b = b.next()) {
    if (!nodeOf(b.blockFormat()).isText()) continue;
    for (auto it = b.begin(); !it.atEnd(); ++it) {
      const QTextFragment f = it.fragment();
      // Fragments that merely touch the selection do not count: a selection from 5 to 8 ignores a
      // fragment starting at 8.
      if (std::max(f.position(), from) >= std::min(f.position() + f.length(), to)) continue;
      const QTextCharFormat format = f.charFormat();
      if (isImageFormat(format)) continue;
      // One selected piece without the link or with another address is enough to need the edit.
      if (!format.hasProperty(prop::link) || format.stringProperty(prop::link) != url) return false;
    }
  }
  return true;
}

void EditorMedia::showLinkInput(QWidget* anchor, const QString& initialUrl) {
  if (!editor_) return;
  // A copy of the cursor keeps the selection of this moment, whatever happens to the editor's own
  // cursor while the popup is open. It also follows edits made to the document meanwhile.
  const QTextCursor captured = editor_->textCursor();
  // This text is offered without a selection and also for one across blocks, where insertLinkText
  // does not use the text.
  QString text = QStringLiteral("链接");
  if (captured.hasSelection() &&
      editor_->document()->findBlock(captured.anchor()) == editor_->document()->findBlock(captured.position())) {
    const QString selected = captured.selectedText();
    if (!selected.isEmpty()) text = selected;
  }
  auto* popup = new LinkInputPopup(text, initialUrl, editor_);
  QPointer<QTextEdit> editor = editor_;
  connect(popup, &LinkInputPopup::accepted, this, [this, editor, captured](const QString& t, const QString& u) {
    if (!editor) return;
    // Put back before inserting, because insertLinkText works on the editor's cursor.
    editor->setTextCursor(captured);
    // A link confirmed as it stands is no edit: nothing is written.
    if (linkStandsAs(captured, t, u)) return;
    insertLinkText(t, u);
  });
  // The hover menu serves as the anchor when a link is edited from it, so it closes when the popup
  // is gone.
  connect(popup, &QObject::destroyed, this, [this, anchor] {
    if (anchor == linkMenu_ && shownLink_) hideLinkMenu();
  });
  popup->popupAt(anchor ? anchor : editor_->viewport());
}

// ---- events ----------------------------------------------------------------------

bool EditorMedia::eventFilter(QObject* watched, QEvent* event) {
  // Compared with the viewport kept at the start: while the editor is taken apart, its
  // viewport still gets events (the window's deactivation) when the editor's own parts
  // are already gone, and nothing of the editor may be called then.
  if (dying_ || watched != viewport_ || editor_.isNull()) return false;
  switch (event->type()) {
    case QEvent::Resize:
      // The available size comes first, since the boxes that the handles are placed on depend on
      // it.
      updateAvailableSize();
      updateHandles();
      break;
    // Qt sends a double click event in place of the second press, so both types run through here
    // and the pairing of clicks on images is done below by id and time.
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
      auto* e = static_cast<QMouseEvent*>(event);
      if (e->button() != Qt::LeftButton) break;
      const QPointF p = e->position();
      if (const std::optional<LinkSpan> link = linkAt(p)) {
        // Links come before images and text: a left click on one is consumed, so the caret does
        // not move there.
        openLinkSafely(link->address);
        return true;
      }
      const QString id = imageIdAt(p);
      // A click on the caption line edits the caption in place.
      if (const std::optional<QRectF> line = id.isEmpty() ? std::nullopt : captionRect(id);
          line && line->contains(p) && event->type() == QEvent::MouseButtonPress) {
        // Returns before the selection code, so a click on a caption neither selects the image nor
        // counts towards a double click.
        editCaption(id);
        return true;
      }
      if (id.isEmpty()) {
        // Forgets the last click, so clicking an image, then the text, then the image again is not
        // taken for a double click. The event goes on to the editor, which places the caret.
        lastClickMs_.reset();
        deselectImage();
        break;
      }
      // A press over a block image is never a press on the selected image: the selection
      // goes first, and the click then selects the block image again or, as the second of a
      // double click, only opens the viewer.
      if (isBlockImageId(id)) deselectImage();
      const qint64 now = nowMs_();
      // Compared before the new click is stored; otherwise the click would be matched with itself.
      const bool twice = isImageDoubleClick(lastClickId_, lastClickMs_, id, now);
      lastClickId_ = id;
      lastClickMs_ = now;
      if (twice) viewImage(id);
      else selectImage(id);
      return true;
    }
    case QEvent::MouseMove: {
      auto* e = static_cast<QMouseEvent*>(event);
      // A move with a button held is a text selection in progress, and the link menu stays out of
      // it.
      if (e->buttons() != Qt::NoButton) break;
      const std::optional<LinkSpan> link = linkAt(e->position());
      editor_->viewport()->setCursor(link ? Qt::PointingHandCursor : Qt::IBeamCursor);
      onLinkHover(link);
      break;
    }
    default:
      break;
  }
  return false;
}

}  // namespace app::widgets::editor
