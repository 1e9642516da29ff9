/*
 * Runs the phrase content box: it turns stored text and a picture reference into an editor
 * document and turns edits back into reports. setContent() decides whether load() is needed;
 * load() reads the picture asynchronously, fills the editor and records the baseline report. Later
 * edits go through onEdited(), which queues one extract() and emits changed(). Pasting and
 * deleting change the document directly and reach the dialog by that same path. currentRef_ links
 * them all, as the reference used when the picture in the document carries none. Asynchronous
 * callbacks check that the widget still exists before touching it.
 */
#include "app/modules/phrase/editing/phrase_editor.h"

#include "app/core/foundation/debug_log.h"
#include "app/core/editor/media/image_size_probe.h"
#include "app/modules/phrase/data/phrase_media.h"
#include "app/modules/phrase/editing/phrase_dialog_parts.h"
#include "app/modules/phrase/editing/phrase_edit_model.h"
#include "app/modules/phrase/editing/phrase_edit_texts.h"
#include "app/modules/phrase/editing/phrase_menus.h"
#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/editor/media/editor_media.h"
#include "app/widgets/editor/media/image_ref_holder.h"
#include "app/widgets/editor/media/inline_image_object.h"
#include "app/widgets/editor/menu_action_bridge.h"
#include "app/widgets/editor/rich_doc_adapter.h"
#include "app/widgets/editor/rich_text_editor.h"
#include "app/widgets/theme/icon_font.h"
#include "app/widgets/theme/theme_tints.h"
#include "common/futures.h"

#include <QAbstractButton>
#include <QAbstractTextDocumentLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QSvgRenderer>
#include <QTextBlock>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>

namespace app::phrase::editing {

namespace futures = vorlenta::futures;
using widgets::editor::imageObjectType;
using widgets::editor::InlineImageObject;

namespace {

constexpr int kBoxHeight = 180;
// Used both for the button's fixed size and for its position in placeDeleteButton(), so the two
// stay in step.
constexpr int kDeleteSize = 18;
// The editor's short notes: two lines for 1.8 s.
constexpr int kToastMs = 1800;
constexpr int kToastLines = 2;

// The round button over the picture's top-right corner.
class ImageDeleteButton : public QAbstractButton {
 public:
  // The button shows only a drawn glyph and has no text, so the accessible name is what a screen
  // reader can announce.
  explicit ImageDeleteButton(QWidget* parent) : QAbstractButton(parent) {
    setObjectName(QStringLiteral("phraseImageDelete"));
    setAccessibleName(QStringLiteral("删除图片"));
    setFixedSize(kDeleteSize, kDeleteSize);
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const bool dark = widgets::isDark(widgets::themeOf(this));
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(dark ? QColor(0x3A, 0x3A, 0x3C) : QColor(0xF2, 0xF2, 0xF4));
    // The half-pixel inset keeps the antialiased edge inside the widget: at 18 px the circle runs
    // from 0.5 to 17.5.
    p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    p.setFont(widgets::iconFont(12));
    p.setPen(dark ? Qt::white : QColor(0x33, 0x33, 0x33));
    p.drawText(rect(), Qt::AlignCenter, widgets::iconText(widgets::icons::close));
  }
};

// The first inline picture of the document: its position, or -1.
int firstImagePosition(const QTextDocument& doc) {
  // Walks blocks and their fragments in document order, so the result is an absolute document
  // position that a QTextCursor can use directly.
  for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
    for (auto it = b.begin(); !it.atEnd(); ++it) {
      const QTextFragment f = it.fragment();
      if (f.charFormat().objectType() == imageObjectType) return f.position();
    }
  }
  return -1;
}

// The reference carried by the first picture of a document.
std::optional<QString> firstPlaceholderRef(const richdoc::RichDoc& doc) {
  for (const richdoc::DocNode& node : doc.nodes) {
    for (const richdoc::Segment& seg : node.text.segments()) {
      if (const auto* image = std::get_if<richdoc::InlineImagePlaceholder>(&seg)) {
        if (image->ref) return QString::fromStdString(*image->ref);
        // The search ends at the first picture even when it has no reference; a later picture's
        // reference is not taken in its place.
        return std::nullopt;
      }
    }
  }
  return std::nullopt;
}

// The static renderer is built on the first call and reads its file then, once, which is why
// ensureEditingIcons() comes before it.
QSvgRenderer& missingImageSvg() {
  ensureEditingIcons();
  static QSvgRenderer renderer(QStringLiteral(":/assets/icons/image_missing.svg"));
  return renderer;
}

}  // namespace

void paintPhraseMissingImage(QPainter& p, const QRectF& box, bool dark) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath clip;
  clip.addRoundedRect(box, 6, 6);
  // IntersectClip narrows the clip the caller has already set; the default, ReplaceClip, would let
  // the box paint outside it.
  p.setClipPath(clip, Qt::IntersectClip);
  p.fillPath(clip, widgets::ThemeTints::of(dark).subtleFill);
  missingImageSvg().render(&p, box);
  p.setPen(QPen(dark ? QColor(255, 255, 255, 31) : QColor(0, 0, 0, 26), 1));
  p.setBrush(Qt::NoBrush);
  // Insetting by half a pixel centres the 1 px pen inside the box. Drawn on the edge itself, its
  // outer half would be cut off by the clip.
  p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
  p.restore();
}

PhraseSuperEditor::PhraseSuperEditor(PhraseEditorServices services, QWidget* parent)
    : QWidget(parent), services_(std::move(services)) {
  setObjectName(QStringLiteral("phraseSuperEditor"));
  setFixedHeight(kBoxHeight);
  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(0, 0, 0, 0);
  editor_ = new widgets::editor::RichTextEditor(QString(), texts::editorHint(), nullptr, this);
  editor_->setObjectName(QStringLiteral("phraseTextEdit"));
  if (services_.menuBridge) widgets::editor::attachMenuActionBridge(*services_.menuBridge, editor_);
  lay->addWidget(editor_);
  // The editor shows the dialog's surface through (its theme switch sets its own fill).
  editor_->installEventFilter(this);

  widgets::editor::InlineImageLook look;
  // The first argument is ignored: the displayed size follows from the natural size alone.
  look.displaySize = [](std::optional<double>, std::optional<QSizeF> natural) { return fitPhraseImage(natural); };
  look.fitPicture = true;
  look.pictureRadius = 4;
  look.missingPicture = paintPhraseMissingImage;
  look.syncBadge = true;
  images_ = new InlineImageObject(editor_->document(), look);
  images_->setParent(this);
  images_->setDevicePixelRatio(devicePixelRatioF());
  // Has to come after images_ is created, because clearEditorFill() also passes the theme on to
  // it.
  clearEditorFill();
  images_->setStatusLookup([this](const QString& ref) { return statusOf(ref); });
  connect(images_, &InlineImageObject::pictureReady, editor_->viewport(), qOverload<>(&QWidget::update));
  // The pictures the editor has shown stay stored while it lives: its undo can bring
  // back a picture the phrase no longer names.
  if (services_.media)
    if (auto holds = services_.media->holds()) new widgets::editor::ImageRefHolder(editor_, std::move(holds));

  QPointer<PhraseSuperEditor> self(this);
  // The answer tells the editor whether the paste is dealt with. False, also given when this
  // widget is gone, leaves the clipboard's text to be pasted.
  editor_->setImagePaste([self](const QString&) -> QFuture<bool> {
    if (!self) return QtFuture::makeReadyFuture(false);
    return self->tryPasteClipboardImage();
  });
  if (services_.readClipboardText) editor_->setClipboardTextReader(services_.readClipboardText);
  connect(editor_->document(), &QTextDocument::contentsChanged, this, &PhraseSuperEditor::onEdited);

  // A child of the viewport, so its geometry, the picture's box and the mouse positions share one
  // coordinate system.
  deleteButton_ = new ImageDeleteButton(editor_->viewport());
  deleteButton_->hide();
  connect(static_cast<QAbstractButton*>(deleteButton_), &QAbstractButton::clicked, this,
          &PhraseSuperEditor::deleteInlineImage);
  // Without tracking, move events arrive only while a mouse button is held, and hovering would not
  // bring up the delete button.
  editor_->viewport()->setMouseTracking(true);
  editor_->viewport()->installEventFilter(this);

  if (services_.database) {
    watch_ = services_.database->watch(
        [](db::Executor& x) { return x.selectRows<db::MediaRefsTable>(); }, this,
        [this](const std::vector<db::MediaRef>& rows) {
          // Rows arrive as the complete table, so the map is rebuilt from nothing and entries of
          // deleted rows disappear. A null server reference or failure reason becomes an empty
          // string. When the watch reports an error, the last known states stay.
          status_.clear();
          for (const db::MediaRef& r : rows) status_.insert(r.localRef, {r.serverRef.value_or(QString()),
                                                                         r.failReason.value_or(QString())});
          editor_->viewport()->update();
        },
        [](const db::DbError&) {});
  }
}

// Clears the flag that a pending load() callback tests, then drops the watch while the members its
// callback uses still exist.
PhraseSuperEditor::~PhraseSuperEditor() {
  *alive_ = false;
  watch_ = db::WatchHandle();
}

std::optional<widgets::editor::ImageMediaStatus> PhraseSuperEditor::statusOf(const QString& ref) const {
  auto it = status_.constFind(ref);
  // Looks up by local reference first, which is the map's key. A phrase may name the server
  // reference instead, so the loop then compares those values; a picture found neither way has no
  // status.
  if (it != status_.constEnd()) return widgets::editor::ImageMediaStatus{it->serverRef, it->failure};
  for (const Status& s : status_) {
    if (s.serverRef == ref) return widgets::editor::ImageMediaStatus{s.serverRef, s.failure};
  }
  return std::nullopt;
}

void PhraseSuperEditor::setContent(const QString& content, const std::optional<QString>& imageRef, int imageLine) {
  if (haveInputs_ && content == content_ && imageRef == imageRef_ && imageLine == imageLine_) return;
  const bool first = !haveInputs_;
  haveInputs_ = true;
  // Stored before the comparison with the last report. If the user turns "a" into "ab" and the
  // dialog hands "ab" back, content_ becomes "ab", the report matches and the caret survives; a
  // repeat of that call then ends at the first check.
  content_ = content;
  imageRef_ = imageRef;
  imageLine_ = imageLine;
  // The dialog hands back what this editor reported: nothing to load.
  if (!first && ready_ && content == lastReport_.text && imageRef == lastReport_.imageRef &&
      imageLine == lastReport_.imageLine) {
    return;
  }
  // Seeds the fallback reference for extract(). From here on, reports, pastes and deletions update
  // it.
  if (first) currentRef_ = imageRef;
  load();
}

void PhraseSuperEditor::load() {
  // Numbers the loads so that only the newest one fills the editor. If load 1 finishes its read
  // after load 2 has started, its serial 1 no longer equals 2 and its result is dropped.
  const quint64 serial = ++loadSerial_;
  QFuture<std::optional<QString>> read = (imageRef_ && services_.media)
                                             ? services_.media->readAsDataUri(*imageRef_)
                                             : QtFuture::makeReadyFuture(std::optional<QString>());
  std::weak_ptr<bool> alive = alive_;
  futures::whenDone(read, [this, alive, serial](QFuture<std::optional<QString>> done) {
    const auto live = alive.lock();
    if (!live || !*live || serial != loadSerial_) return;
    std::optional<QString> dataUri;
    try {
      dataUri = futures::moveResult(done);
    } catch (...) {
      dataUri.reset();
    }
    // A failed or empty read still gives a URI, one with nothing after the comma, so the document
    // is built with a URI whenever the phrase names a picture.
    if (imageRef_ && !dataUri) dataUri = QStringLiteral("data:image/png;base64,");
    const richdoc::RichDoc doc = buildPhraseDocument(content_, imageLine_, dataUri, imageRef_);
    // Filling the document fires contentsChanged; the flag keeps onEdited() from reporting the
    // load as a user's edit.
    loading_ = true;
    editor_->loadDocument(doc);
    loading_ = false;
    ++loads_;
    // The baseline is taken from the document itself, not from the inputs, because setContent()
    // compares against what extract() yields.
    lastReport_ = extract();
    const bool wasReady = std::exchange(ready_, true);
    deleteButton_->hide();
    // Only the first load may take the focus, so a later reload does not pull it away from another
    // field. The zero timer waits for the event loop, and the editor is focused only if it is
    // visible by then.
    if (autofocus_ && !wasReady) {
      QPointer<widgets::editor::RichTextEditor> ed = editor_;
      QTimer::singleShot(0, editor_, [ed] {
        if (ed && ed->isVisible()) ed->setFocus(Qt::OtherFocusReason);
      });
    }
    emit loaded();
  });
}

PhraseDocResult PhraseSuperEditor::extract() const {
  const richdoc::RichDoc doc = widgets::editor::richDocFrom(*editor_->document());
  // The picture in the document carries its reference; a deletion undone brings it back.
  std::optional<QString> ref = firstPlaceholderRef(doc);
  // Covers a picture whose format carries no reference.
  if (!ref) ref = currentRef_;
  return extractPhraseDoc(doc, ref);
}

void PhraseSuperEditor::onEdited() {
  // One edit can fire contentsChanged several times. The first signal queues a report and the rest
  // are ignored until it runs, so the report describes the document as it stands after them all.
  if (loading_ || !ready_ || reportPending_) return;
  reportPending_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        // Cleared before the signal is emitted, so an edit made by a receiver of changed() queues
        // a report of its own.
        reportPending_ = false;
        lastReport_ = extract();
        // A report without a picture leaves the old reference in place; deleteInlineImage() is
        // what clears it.
        if (const std::optional<QString> ref = lastReport_.imageRef) currentRef_ = ref;
        emit changed(lastReport_);
      },
      Qt::QueuedConnection);
}

bool PhraseSuperEditor::isEmpty() const { return editor_->isEmptyForPlaceholder(); }

bool PhraseSuperEditor::hasInlineImage() const { return firstImagePosition(*editor_->document()) >= 0; }

std::optional<QRectF> PhraseSuperEditor::imageRect() const {
  const int pos = firstImagePosition(*editor_->document());
  if (pos < 0) return std::nullopt;
  return widgets::editor::inlineImageBox(*editor_, *images_, pos);
}

void PhraseSuperEditor::placeDeleteButton(const QPoint& pointer) {
  const std::optional<QRectF> box = imageRect();
  if (!box) {
    deleteButton_->hide();
    return;
  }
  // The button overlaps the picture's top-right corner by 8 px.
  const QRect button(QPoint(int(box->right()) - kDeleteSize + 8, int(box->top()) - 8),
                     QSize(kDeleteSize, kDeleteSize));
  // The button sticks out 8 px past the corner: for a picture with right edge 270 and top 20 it
  // starts at (260, 12). Testing both shapes makes the overhang count as hovering too.
  const bool over = box->contains(pointer) || button.contains(pointer);
  if (over) {
    deleteButton_->setGeometry(button);
    deleteButton_->show();
    deleteButton_->raise();
  } else {
    deleteButton_->hide();
  }
}

void PhraseSuperEditor::clearEditorFill() {
  QPalette pal = editor_->palette();
  pal.setColor(QPalette::Base, Qt::transparent);
  editor_->setPalette(pal);
  images_->setDark(widgets::isDark(widgets::themeOf(this)));
}

bool PhraseSuperEditor::eventFilter(QObject* watched, QEvent* event) {
  if (watched == editor_ && event->type() == QEvent::ThemeChange) {
    // A filter sees the event before the editor does. Waiting one turn lets the editor set its own
    // fill first; clearing it at once would be overwritten.
    QTimer::singleShot(0, this, [this] { clearEditorFill(); });
  }
  if (watched == editor_->viewport()) {
    if (event->type() == QEvent::MouseMove) {
      placeDeleteButton(static_cast<QMouseEvent*>(event)->position().toPoint());
    } else if (event->type() == QEvent::Leave) {
      // Leaving the viewport while the pointer is on the button must not hide it, or it could not
      // be clicked.
      if (!deleteButton_->underMouse()) deleteButton_->hide();
    } else if (event->type() == QEvent::ToolTip) {
      // The sync badge's tooltip.
      const auto* help = static_cast<QHelpEvent*>(event);
      const std::optional<QRectF> box = imageRect();
      // The hover area starts 6 px outside the picture's top-left corner and is 17 px square: for
      // a picture at (10, 20) it spans 4 to 21 across and 14 to 31 down.
      if (box && QRectF(box->topLeft() - QPointF(6, 6), QSizeF(17, 17)).contains(help->pos())) {
        const std::optional<QString> ref = lastReport_.imageRef;
        const std::optional<widgets::editor::ImageMediaStatus> status = ref ? statusOf(*ref) : std::nullopt;
        QToolTip::showText(help->globalPos(),
                           widgets::editor::imageBadgeTooltip(widgets::editor::imageBadgeState(false, status), status),
                           editor_->viewport());
        // Consumes the event, so the editor shows no tooltip of its own here; other events go on
        // to their target.
        return true;
      }
    }
  }
  return QWidget::eventFilter(watched, event);
}

void PhraseSuperEditor::deleteInlineImage() {
  QTextDocument* doc = editor_->document();
  const int pos = firstImagePosition(*doc);
  if (pos < 0) return;
  const QTextBlock block = doc->findBlock(pos);
  QTextCursor c(doc);
  c.beginEditBlock();
  const QString text = block.text();
  // Removes the object characters of the first picture's paragraph from the end backwards, because
  // the indices refer to the text copied beforehand. With objects at 1 and 3, removing 3 first
  // leaves 1 valid.
  for (int i = int(text.size()) - 1; i >= 0; --i) {
    if (text.at(i) != QChar::ObjectReplacementCharacter) continue;
    c.setPosition(block.position() + i);
    c.setPosition(block.position() + i + 1, QTextCursor::KeepAnchor);
    c.removeSelectedText();
  }
  c.endEditBlock();
  // Keeps extract() from falling back to the deleted picture's reference. The report for this edit
  // is queued, so it runs after this line.
  currentRef_.reset();
  deleteButton_->hide();
}

void PhraseSuperEditor::ensureSelection() {
  if (editor_->hasFocus()) return;
  QTextCursor c(editor_->document());
  // Without focus there is no caret the user is working with, so the picture goes to the start of
  // the document.
  c.setPosition(editor_->document()->begin().position());
  editor_->setTextCursor(c);
}

bool PhraseSuperEditor::insertImageAtCaret(const QString& dataUri, const QString& ref) {
  QTextCursor caret = editor_->textCursor();
  const richdoc::DocNode node = widgets::editor::nodeOf(caret.block().blockFormat());
  // Only into a paragraph; a list item or any other block takes no picture.
  if (node.kind != richdoc::NodeKind::paragraph) return false;
  richdoc::InlineImagePlaceholder image;
  image.dataUri = dataUri.toStdString();
  image.ref = ref.toStdString();
  // Decodes what follows the first comma of the URI to find the pixel size. If none can be read,
  // the picture is inserted without a natural size.
  if (const std::optional<QSize> size = app::editor::peekImageSize(
          QByteArray::fromBase64(dataUri.mid(dataUri.indexOf(u',') + 1).toLatin1()))) {
    image.naturalWidth = size->width();
    image.naturalHeight = size->height();
  }
  QTextCursor c(editor_->document());
  // Takes only the caret's position, not its selection, so selected text is kept and not replaced
  // by the picture.
  c.setPosition(caret.position());
  c.beginEditBlock();
  c.insertText(QString(QChar::ObjectReplacementCharacter),
               widgets::editor::inlineImageFormat(*editor_->document(), image));
  c.endEditBlock();
  editor_->setTextCursor(c);
  return true;
}

void PhraseSuperEditor::sayOneImageOnly() {
  if (services_.toast) services_.toast(texts::oneImageOnly());
  else showPhraseDialogSnack(this, texts::oneImageOnly(), {"phraseEditorSnackBar", kToastMs, kToastLines});
}

// Chains four steps: read the clipboard, store the picture, read it back as a data URI, insert it.
// Each path settles the promise once. True also covers a refused picture, since false would make
// the editor paste text instead.
QFuture<bool> PhraseSuperEditor::tryPasteClipboardImage() {
  auto promise = futures::makePromise<bool>();
  QFuture<bool> answer = promise->future();
  QFuture<std::optional<QByteArray>> read = services_.readClipboardPng
                                                 ? services_.readClipboardPng()
                                                 : QtFuture::makeReadyFuture(std::optional<QByteArray>());
  QPointer<PhraseSuperEditor> self(this);
  // Held by the callbacks, so the store outlives this widget until the chain ends.
  std::shared_ptr<PhraseMedia> media = services_.media;
  futures::whenDone(read, [self, promise, media](QFuture<std::optional<QByteArray>> done) {
    std::optional<QByteArray> png;
    try {
      png = futures::moveResult(done);
    } catch (...) {
      return futures::resolve(promise, false);
    }
    if (!png || png->isEmpty() || !self) return futures::resolve(promise, false);
    // A picture already shown or one still being stored by an earlier paste: one per
    // phrase.
    if (self->hasInlineImage() || self->picturePasting_) {
      self->sayOneImageOnly();
      return futures::resolve(promise, true);
    }
    if (!media) return futures::resolve(promise, false);
    // Until the picture is in the document hasInlineImage() stays false, so this flag is what
    // refuses a second paste in the meantime.
    self->picturePasting_ = true;
    const auto finished = [self] {
      if (self) self->picturePasting_ = false;
    };
    futures::whenDone(media->saveImage(*png, QStringLiteral("png")), [self, promise, media, finished](QFuture<QString> saved) {
      QString ref;
      try {
        ref = futures::moveResult(saved);
      } catch (...) {
        dlog(QStringLiteral("[PHRASE] paste: storing the picture failed"));
        finished();
        return futures::resolve(promise, false);
      }
      // The editor went away meanwhile: the picture stays stored, nothing is touched.
      if (!self) return futures::resolve(promise, true);
      futures::whenDone(media->readAsDataUri(ref), [self, promise, media, ref, finished](QFuture<std::optional<QString>> read) {
        // Runs ahead of all the exits below, so a failed read cannot leave pasting blocked.
        finished();
        std::optional<QString> uri;
        try {
          uri = futures::moveResult(read);
        } catch (...) {
          return futures::resolve(promise, false);
        }
        if (!self || !uri) return futures::resolve(promise, true);
        // Checked again where it goes in: a load may have brought a picture meanwhile.
        // A picture that does not go in is used by no phrase: its file goes again.
        if (self->hasInlineImage()) {
          media->deleteImages({ref});
          self->sayOneImageOnly();
          return futures::resolve(promise, true);
        }
        self->ensureSelection();
        // Set right away, since the report that would update it is still queued. Outside a
        // paragraph nothing is inserted and the stored file is deleted.
        if (self->insertImageAtCaret(*uri, ref)) self->currentRef_ = ref;
        else media->deleteImages({ref});
        futures::resolve(promise, true);
      });
    });
  });
  return answer;
}

}  // namespace app::phrase::editing
