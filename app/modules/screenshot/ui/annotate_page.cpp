/*
 * Joins the canvas, the text tool, the tool row and the option menus into one widget and turns the
 * result into a PNG for the host. Pointer events go to the canvas; keys and input method events go
 * to the text tool first. A change in the annotation engine comes back through one listener, which
 * marks the element layer stale and repaints. The bars take no input until a short timer sets
 * ready_. In pin mode there is no tool row, option bar or hover tip, hence the null checks on
 * them. Finishing actions commit an open text, render, and hold busy_ until the host reports back.
 */
#include "app/modules/screenshot/ui/annotate_page.h"

#include "app/core/foundation/debug_log.h"
#include "app/modules/screenshot/model/page_render.h"
#include "app/modules/screenshot/model/style_map.h"
#include "app/modules/screenshot/model/toolbar_placement.h"
#include "app/modules/screenshot/options/tool_options_bar.h"
#include "app/modules/screenshot/ui/hover_tip.h"
#include "app/modules/screenshot/ui/tool_row.h"

#include <QChildEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QPointer>
#include <QTimer>

#include <cmath>

namespace app::screenshot {

AnnotatePage::AnnotatePage(Inputs inputs, Callbacks callbacks, QWidget* parent)
    : QWidget(parent), in_(std::move(inputs)), cb_(std::move(callbacks)), canvas_(*this), textTool_(*this), menus_(*this) {
  // A pin is edited as a whole, so its selection is the full image in image pixels.
  selection_ = in_.pinMode ? QRectF(QPointF(0, 0), in_.image.size()) : in_.selection;
  // Moves must arrive with no button held as well, for the cursor to follow the pointer.
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  // Qt does not clear the background before a paint, so the canvas has to cover all of the region
  // it is asked to paint.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Runs on a change reported by the engine. The image layer stays cached, since only the elements
  // over it changed; the tool row is refreshed because undo and redo may have become possible or
  // impossible.
  engine_.addListener([this] {
    validateTextSelection(engine_, textTool_.state());
    canvas_.invalidateElements();
    refreshToolbar();
    update();
  });
  if (!in_.pinMode) {
    ToolRow::Callbacks tc;
    tc.onPickTool = [this](AnnotationTool t) { pickTool(t); };
    tc.onUndo = [this] { undo(); };
    tc.onRedo = [this] { redo(); };
    tc.onExit = [this] { finish(AnnotationAction::exit); };
    tc.onPin = [this] { finish(AnnotationAction::paste); };
    tc.onSave = [this] { finish(AnnotationAction::save); };
    tc.onCopy = [this] { finish(AnnotationAction::copy); };
    tc.onHoverTip = [this](const std::optional<QString>& text, const QRect& box) { onHoverTip(text, box); };
    toolRow_ = new ToolRow(false, std::move(tc), this);
    toolRow_->setFadeIn(kToolbarFadeMs);
    toolRow_->setAttribute(Qt::WA_TransparentForMouseEvents, true);  // until ready
    toolRow_->hide();
    menus_.build();
    hoverTip_ = new HoverTip(this);
  }
  // Both timers have the page as context, so they do not fire once it is destroyed. The zero delay
  // puts the call after the constructor, when the event loop runs.
  QTimer::singleShot(0, this, [this] { sendRotateCursorImage(); });
  QTimer::singleShot(kReadyDelayMs, this, [this] {
    // Set before refreshOptions(), which keeps the option bar hidden while the page is not ready.
    ready_ = true;
    if (toolRow_) {
      toolRow_->setAttribute(Qt::WA_TransparentForMouseEvents, false);
      toolRow_->show();  // fades in
      menus_.optionBar()->setAttribute(Qt::WA_TransparentForMouseEvents, false);
      refreshOptions();
    }
  });
}

AnnotatePage::~AnnotatePage() = default;

double AnnotatePage::uiK() const {
  if (in_.pinMode) return 1;
  const double scale = mapping().scale;
  // The inverse of the view's scale: an image shown at half size has scale 0.5 and gives 2 image
  // pixels per logical pixel. A zero or non-finite scale falls back to 1, so that sizes multiplied
  // by the result stay usable.
  return scale > 0 && std::isfinite(scale) ? 1 / scale : 1;
}

std::optional<QString> AnnotatePage::themeFontFamily() { return AnnotateTextTool::themeFontFamily(); }

PageMapping AnnotatePage::mapping() const {
  return in_.pinMode ? pinMapping(size(), in_.image.size(), in_.pinScale, in_.pinPadY)
                     : fitMapping(size(), in_.image.size());
}

AnnPtr AnnotatePage::inProgressElement() const { return canvas_.inProgressElement(); }

void AnnotatePage::paintCanvas(QPainter& p) { canvas_.paint(p); }

void AnnotatePage::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  p.setClipRegion(event->region());
  canvas_.paint(p);
}

void AnnotatePage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The cached layers were drawn for the old size.
  canvas_.invalidateBase();
  layoutToolbar();
}

// Places the tool row by the selection, then the option bar and menus by the tool row. The menus'
// refresh() ends in this method, which calls their place(); place() must therefore not call
// refresh(), or the two would call each other without end.
void AnnotatePage::layoutToolbar() {
  if (!toolRow_) return;
  const QRectF onScreen = selectionOnScreen(size(), in_.image.size(), selection_);
  const ToolbarPlacement t = toolbarRect(size(), onScreen);
  toolRow_->move(t.rect.topLeft().toPoint());
  refreshToolbar();
  menus_.place(t);
}

void AnnotatePage::refreshToolbar() {
  if (toolRow_) toolRow_->setState(tool_, engine_.canUndo(), engine_.canRedo(), false);
}

void AnnotatePage::refreshOptions() { menus_.refresh(); }

void AnnotatePage::pickTool(AnnotationTool tool) {
  // The open text is committed while the old tool is still set, and the text selection is dropped
  // after that.
  if (textTool_.isOpen()) textTool_.commit();
  textTool_.state().selectedIndex = -1;
  textTool_.state().editingExisting = false;
  // Picking the tool in use puts it away: the same tool twice gives none.
  tool_ = tool == tool_ ? AnnotationTool::none : tool;
  // Changing the flags is enough, as refreshOptions() below lays the menus out anew.
  menus_.markTextMenusClosed();
  // the option bar is built anew; a tip of one of its old buttons would point at nothing
  if (hoverTip_) hoverTip_->hide();
  refreshToolbar();
  refreshOptions();
  canvas_.updateCursor();
  update();
}

void AnnotatePage::setNativeCursor(const QString& kind) {
  if (kind == nativeCursor_) return;
  nativeCursor_ = kind;
  if (cb_.setNativeCursor) cb_.setNativeCursor(kind);
}

void AnnotatePage::sendRotateCursorImage() {
  const QImage image = rotateCursorImage();
  QByteArray rgba;
  if (!image.isNull()) {
    // Widened before multiplying, so the byte count is not computed in int.
    rgba.reserve(qsizetype(image.width()) * image.height() * 4);
    // Copied row by row, so that padding at the end of a scan line would stay out. This relies on
    // 4 bytes per pixel: a 24 by 24 picture gives 2304 bytes.
    for (int y = 0; y < image.height(); ++y)
      rgba.append(reinterpret_cast<const char*>(image.constScanLine(y)), qsizetype(image.width()) * 4);
  }
  dlog(QStringLiteral("[CURSOR] win raw bitmap = %1 %2x%3")
           .arg(rgba.isEmpty() ? QStringLiteral("null") : QString::number(rgba.size()) + QLatin1Char('B'))
           .arg(image.width())
           .arg(image.height()));
  if (rgba.isEmpty() || !cb_.setCursorBitmap) return;
  // Without the picture the host shows its own stand-in for "rotate".
  cb_.setCursorBitmap(rgba, image.size(), QPoint(12, 12), [](const std::optional<QString>& error) {
    if (error) dlog(QStringLiteral("[CURSOR] setCursorBitmap failed: ") + *error);
    else dlog("[CURSOR] setCursorBitmap ok");
  });
}

void AnnotatePage::childEvent(QChildEvent* event) {
  QWidget::childEvent(event);
  // Direct child widgets are watched as they are added, so bars, menus and dialogs made later are
  // covered without further wiring.
  if (event->added() && event->child()->isWidgetType()) event->child()->installEventFilter(this);
}

bool AnnotatePage::eventFilter(QObject* watched, QEvent* event) {
  // The pointer went from the canvas onto a bar or a menu over it: it left the canvas.
  if (event->type() == QEvent::Enter && watched->parent() == this) canvas_.leave();
  return QWidget::eventFilter(watched, event);
}

void AnnotatePage::mousePressEvent(QMouseEvent* event) { canvas_.mousePress(event); }

void AnnotatePage::mouseMoveEvent(QMouseEvent* event) { canvas_.mouseMove(event); }

void AnnotatePage::mouseReleaseEvent(QMouseEvent* event) { canvas_.mouseRelease(event); }

void AnnotatePage::setPinBackdrop(const QImage& backdrop) {
  in_.pinBg = backdrop;
  canvas_.invalidateBase();
  update();
}

void AnnotatePage::keyPressEvent(QKeyEvent* event) {
  // The text tool has first claim on a key; Escape and Return end the page only when it does not
  // take them.
  if (textTool_.key(event)) return;
  if (event->key() == Qt::Key_Escape) {
    finish(AnnotationAction::exit);
    return;
  }
  if (event->key() == Qt::Key_Return) {
    finish(AnnotationAction::copy);
    return;
  }
  QWidget::keyPressEvent(event);
}

void AnnotatePage::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  canvas_.leave();
}

void AnnotatePage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Focus is asked for once the show event has been dealt with.
  QTimer::singleShot(0, this, [this] { setFocus(Qt::OtherFocusReason); });
}

void AnnotatePage::inputMethodEvent(QInputMethodEvent* event) { textTool_.inputMethod(event); }

QVariant AnnotatePage::inputMethodQuery(Qt::InputMethodQuery query) const {
  // The text tool answers the queries it knows; no answer leaves the query to the widget's
  // default.
  if (const std::optional<QVariant> answer = textTool_.inputMethodQuery(query)) return *answer;
  return QWidget::inputMethodQuery(query);
}

QByteArray AnnotatePage::renderPng() const {
  // Draws from the image and the engine's elements, not from the screen, so a text still open in
  // the editor is missing unless it was committed before.
  const QRectF source = in_.pinMode ? QRectF(QPointF(0, 0), in_.image.size()) : selection_;
  return encodePng(renderAnnotated(in_.image, source, engine_.elements()));
}

void AnnotatePage::finish(AnnotationAction action) {
  // One action at a time: a second call is dropped until the first has ended.
  if (busy_) return;
  if (textTool_.isOpen()) textTool_.commit();
  busy_ = true;
  if (action == AnnotationAction::exit) {
    if (cb_.onExit) cb_.onExit();
    busy_ = false;
    return;
  }
  const QByteArray png = renderPng();
  // Fractions are cut off, not rounded: a width of 300.7 is reported as 300.
  const int w = int(selection_.width()), h = int(selection_.height());
  FinishFn fn;
  switch (action) {
    case AnnotationAction::copy: fn = cb_.onCopy; break;
    case AnnotationAction::save: fn = cb_.onSave; break;
    case AnnotationAction::paste: fn = cb_.onPaste; break;
    case AnnotationAction::pinDone: fn = cb_.onPinDone; break;
    case AnnotationAction::exit: break;
  }
  // With no picture or no receiver there is nobody to call `done`, so the action ends here.
  if (png.isEmpty() || !fn) {
    busy_ = false;
    return;
  }
  // The host may call `done` after the page is gone; the guarded pointer then turns it into a
  // no-op.
  QPointer<AnnotatePage> self(this);
  fn(png, w, h, [self] {
    if (self) self->busy_ = false;
  });
}

// --- toolbar actions and settings

void AnnotatePage::undo() {
  if (textTool_.isOpen()) textTool_.commit();
  // Asked after the commit, since committing can change the history.
  if (engine_.canUndo()) engine_.undo();
}

void AnnotatePage::redo() {
  if (textTool_.isOpen()) textTool_.commit();
  if (engine_.canRedo()) engine_.redo();
}

void AnnotatePage::applyToolbarStyle(const std::string& key, const engine::EncodableValue& value) {
  if (key == "moreColors") {
    QPointer<AnnotatePage> self(this);
    // Opened from the event loop, after the handler of the press that asked for it has returned.
    // By then the page may be gone or hidden, so both are checked.
    QTimer::singleShot(0, this, [self] {
      if (self && self->isVisible()) self->openMoreColors();
    });
    return;
  }
  if (key == "textFontSize") {
    // The value is read into a copy of the style, so that style_ gets the size through
    // setTextFontSize(), rounded and limited. A refused value changes nothing.
    AnnotationStyle probe = style_;
    if (applyStyleKey(probe, key, value)) setTextFontSize(probe.textFontSize);
    return;
  }
  // Changes the flag alone; refreshOptions() below hides the menu.
  if (key == "arrowStyle") menus_.closeArrowMenu();
  if (!applyStyleKey(style_, key, value)) return;
  refreshOptions();
  canvas_.updateCursor();
  update();
  // Told after the style holds the new mode, so a host that reads the page back sees the same
  // value.
  if (key == "mosaicSmudge" && cb_.onMosaicModeChanged) cb_.onMosaicModeChanged(style_.mosaicSmudge);
}

void AnnotatePage::setTextFontSize(double size) {
  // Rounded first, then limited: 14.6 gives 15, 0.2 gives 0 and so 1, and 90 gives 72. A
  // non-finite size keeps the present one.
  style_.textFontSize = std::clamp(std::round(std::isfinite(size) ? size : style_.textFontSize), 1.0, 72.0);
  const TextEditState& text = textTool_.state();
  const int i = text.selectedIndex;
  const AnnList list = engine_.elements();
  // An existing text that is open in the editor is left alone in the engine; the new size is in
  // style_.
  const bool openInEditor = text.open() && text.editingExisting;
  // The index may be -1 or past the end, and the cast below is valid for text elements alone. The
  // element's size is in image pixels: size 20 with uiK() 2 is stored as 40.
  if (!openInEditor && i >= 0 && i < int(list.size()) && list[i]->kind() == AnnElement::Kind::text) {
    // Not a history step: undo does not take the size back.
    engine_.updateAt(i, static_cast<const TextAnn&>(*list[i]).copyWith(style_.textFontSize * uiK()));
  }
  refreshOptions();
  update();
}

void AnnotatePage::onHoverTip(const std::optional<QString>& text, const QRect& box) {
  if (!hoverTip_) return;
  if (!text) {
    hoverTip_->hide();
    return;
  }
  // The box arrives in window coordinates, while the tip is a child of the page and is placed in
  // the page's own.
  const QRect local(mapFrom(window(), box.topLeft()), box.size());
  hoverTip_->showTip(*text, hoverTipRect(size(), int(text->size()), local));
}

void AnnotatePage::openMoreColors() { menus_.openMoreColors(); }

// --- text editing

void AnnotatePage::textClick(const QPointF& imagePoint) { textTool_.click(imagePoint); }

void AnnotatePage::commitText() { textTool_.commit(); }

void AnnotatePage::beginTextEdit(int index) { textTool_.beginEdit(index); }

void AnnotatePage::deleteText() { textTool_.remove(); }

}  // namespace app::screenshot
