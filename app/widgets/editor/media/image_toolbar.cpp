/*
 * Keeps a popup with five picture actions next to the selected image of an editor. Selection
 * changes, scrolling and the reanchor timer lead to open(), which either adds an entry to the
 * popup store or replaces the one listed under toolbarKey_. The entry's content builder creates
 * the button row and connects it to the action methods, which read the selected image's properties
 * from EditorMedia and write the changed one back. The size menu is a separate entry, recognised
 * by its tag. Media, store and row are held through QPointer, since they can go away before the
 * controller does.
 */
#include "app/widgets/editor/media/image_toolbar.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollBar>
#include <QTextEdit>

#include <algorithm>
#include <cmath>

#include "app/core/editor/media/image_metrics.h"
#include "app/core/editor/media/image_toolbar_logic.h"
#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/dialogs/name_dialogs.h"
#include "app/widgets/editor/editor_menus.h"
#include "app/widgets/editor/editor_toolbar.h"
#include "app/widgets/editor/media/editor_media.h"
#include "app/widgets/editor/media/image_size_menu.h"
#include "app/widgets/editor/media/inline_image_object.h"
#include "app/widgets/popup/anchored_popup_layer.h"
#include "app/widgets/popup/anchored_popup_store.h"
#include "app/widgets/popup/show_anchored_popup.h"
#include "app/widgets/theme/icon_font.h"
#include "common/futures.h"

namespace app::widgets::editor {

using namespace app::editor;

namespace {

constexpr int kRowWidth = 228;
constexpr int kIconSize = 17;
constexpr int kReanchorMs = 120;
constexpr int kPickerWidth = 160;

namespace glyph {
// Code points of the private use area: they show as icons just in the icon font, which the row's
// constructor loads first.
constexpr char16_t rotateCcw = 0xe418;
constexpr char16_t aspectRatio = 0xe85b;
constexpr char16_t subtitles = 0xe048;
constexpr char16_t alignCenter = 0xe234;
constexpr char16_t style = 0xe41d;
}  // namespace glyph

QString key(const char* k) { return QString::fromLatin1(k); }

}  // namespace

// ---- row -------------------------------------------------------------------------

ImageToolbarRow::ImageToolbarRow(QWidget* parent) : QWidget(parent) {
  loadIconFont();
  setFixedWidth(kRowWidth);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  const std::pair<char16_t, const char*> entries[] = {{glyph::rotateCcw, "逆时针旋转90度"},
                                                      {glyph::aspectRatio, "宽高"},
                                                      {glyph::subtitles, "描述"},
                                                      {glyph::alignCenter, "对齐"},
                                                      {glyph::style, "样式"}};
  for (const auto& [icon, tip] : entries) {
    if (!buttons_.isEmpty()) row->addStretch(1);  // a divider is painted in the middle of the gap
    auto* b = new ToolbarButton(icon, QString::fromUtf8(tip), this);
    b->setIconSize(kIconSize);
    buttons_ << b;
    row->addWidget(b);
  }
  // The indices follow the order of `entries` above, so reordering the entries means reordering
  // these connections. Three signals pass their button along as the anchor for the menu that
  // opens.
  connect(buttons_[0], &QAbstractButton::clicked, this, &ImageToolbarRow::rotateClicked);
  connect(buttons_[1], &QAbstractButton::clicked, this, [this] { emit sizeClicked(buttons_[1]); });
  connect(buttons_[2], &QAbstractButton::clicked, this, &ImageToolbarRow::captionClicked);
  connect(buttons_[3], &QAbstractButton::clicked, this, [this] { emit alignClicked(buttons_[3]); });
  connect(buttons_[4], &QAbstractButton::clicked, this, [this] { emit styleClicked(buttons_[4]); });
}

// An index out of range gives null, the default of QList::value.
QAbstractButton* ImageToolbarRow::button(int index) const { return buttons_.value(index); }

void ImageToolbarRow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QColor divider = themeOf(this).dividerColor;
  for (int i = 1; i < buttons_.size(); ++i) {
    // QRect::right() is the last pixel inside the button, hence the + 1. With one button ending at
    // 27 and the next starting at 50, the divider stands at (27 + 50 + 1) / 2 = 39.
    const int x = (buttons_[i - 1]->geometry().right() + buttons_[i]->geometry().left() + 1) / 2;
    p.fillRect(QRect(x, (height() - 16) / 2, 1, 16), divider);
  }
}

// ---- controller ------------------------------------------------------------------

ImageToolbar::ImageToolbar(EditorMedia* media, AnchoredPopupStore* popups)
    : QObject(media), media_(media), popups_(popups) {
  reanchor_.setSingleShot(true);
  reanchor_.setInterval(kReanchorMs);
  // The selection is checked again here because it can be gone by the time the timer fires.
  connect(&reanchor_, &QTimer::timeout, this, [this] {
    if (media_ && !media_->selectedImageId().isEmpty()) open();
  });
  // The size menu closes on a change to another picture too: its commit callback holds the id of
  // the picture it was opened for.
  connect(media, &EditorMedia::imageSelectionChanged, this, [this](const QString& id) {
    if (id.isEmpty()) {
      closeSizeMenu();
      close();
    } else {
      closeSizeMenu();
      open();
    }
  });
  // A resize step or an alignment change moves the picture: placed again once they stop.
  connect(media, &EditorMedia::imageChanged, this, [this] {
    if (isShown()) scheduleReanchor();
  });
  if (QTextEdit* editor = media->editor()) {
    connect(editor->verticalScrollBar(), &QScrollBar::valueChanged, this, &ImageToolbar::onScroll);
  }
}

// The timer stops first so that it opens nothing during the teardown. A null store means that the
// popup list went before the toolbar, and there is nothing to take out of it.
ImageToolbar::~ImageToolbar() {
  reanchor_.stop();
  if (!popups_) return;
  popups_->removeFromLastTag(key(kSizeMenuTag));
  // The key, not the tag, tells whether the entry added by this toolbar is still listed.
  if (toolbarKey_ != 0 && popups_->contains(toolbarKey_)) popups_->removeFromLastTag(key(kToolbarTag));
}

// The store can lose the entry without close() being called, so a key other than 0 is not enough:
// the store is asked as well.
bool ImageToolbar::isShown() const {
  return popups_ && toolbarKey_ != 0 && popups_->contains(toolbarKey_);
}

// Read from the store at each call instead of kept in a flag, so it holds however the menu was
// closed.
bool ImageToolbar::sizeMenuOpen() const {
  if (!popups_) return false;
  return std::any_of(popups_->entries().begin(), popups_->entries().end(),
                     [](const AnchoredPopupData& e) { return e.tag == key(kSizeMenuTag); });
}

// Moves the image's box from viewport coordinates to those of the popups. Empty without an editor
// or when the media has no box for the selected image.
std::optional<QRectF> ImageToolbar::imageGlobalRect() const {
  if (!media_ || !media_->editor()) return std::nullopt;
  const std::optional<QRectF> box = media_->imageBoxRect(media_->selectedImageId());
  if (!box) return std::nullopt;
  return box->translated(popupGlobalPos(media_->editor()->viewport()));
}

// The visible part of the editor in the same coordinates as imageGlobalRect, so that applyScroll
// can compare the two.
std::optional<QRectF> ImageToolbar::viewGlobalRect() const {
  if (!media_ || !media_->editor()) return std::nullopt;
  const QWidget* vp = media_->editor()->viewport();
  return QRectF(popupGlobalPos(vp), QSizeF(vp->size()));
}

// Used while the image has no box: a point 120 left of and 60 above the window's centre, so (380,
// 340) in a window of 1000 by 800. Without a window it is the origin.
QPointF ImageToolbar::fallbackAnchor() const {
  const QWidget* window = media_ && media_->editor() ? media_->editor()->window() : nullptr;
  if (!window) return {};
  return {window->width() / 2.0 - 120, window->height() / 2.0 - 60};
}

// Serves both for showing and for moving. The entry is built anew from the current image box at
// each call; whether it is added or replaces the old one depends on isShown().
void ImageToolbar::open() {
  if (!media_ || !popups_ || media_->selectedImageId().isEmpty()) return;
  const std::optional<QRectF> image = imageGlobalRect();
  AnchoredPopupData entry;
  entry.anchorOffset = image ? image->topLeft() : fallbackAnchor();
  entry.above = true;
  // The starting value until measure() has seen the real panel.
  entry.popupHeight = toolbarHeight_;
  entry.extraLift = 5;
  entry.barrier = false;
  entry.tag = key(kToolbarTag);
  // The store keeps the builder, which can run after this toolbar is gone; the row it then returns
  // is connected to nothing.
  QPointer<ImageToolbar> self(this);
  entry.content = [self](QWidget* parent) -> QWidget* {
    auto* row = new ImageToolbarRow(parent);
    if (!self) return row;
    self->row_ = row;
    connect(row, &ImageToolbarRow::rotateClicked, self, &ImageToolbar::rotate);
    connect(row, &ImageToolbarRow::sizeClicked, self, &ImageToolbar::toggleSizeMenu);
    connect(row, &ImageToolbarRow::captionClicked, self, &ImageToolbar::promptCaption);
    connect(row, &ImageToolbarRow::alignClicked, self, &ImageToolbar::pickAlignment);
    connect(row, &ImageToolbarRow::styleClicked, self, &ImageToolbar::pickStyles);
    // Deferred because the panel to be measured is put around the row after this builder has
    // returned.
    QTimer::singleShot(0, self, &ImageToolbar::measure);
    return row;
  };
  if (isShown()) {
    // The same toolbar, placed again: its buttons stay.
    entry.popupKey = toolbarKey_;
    // The new entry starts without the correction the old one had gathered, so it is carried over.
    const AnchoredPopupData* old = popups_->find(toolbarKey_);
    entry.verticalCorrection = old ? old->verticalCorrection : 0;
    popups_->replace(entry);
    return;
  }
  // Takes out an entry left under the tag before the new one is added and its key stored.
  close();
  toolbarKey_ = popups_->add(entry);
}

// Runs after the builder and corrects the assumed height. The walk upwards ends at the ancestor
// whose parent is the popup layer; a row that is not in a layer is not measured.
void ImageToolbar::measure() {
  // The toolbar's height is that of the panel the layer put around the row.
  if (!row_ || !isShown()) return;
  QWidget* host = row_;
  while (host->parentWidget() && !qobject_cast<AnchoredPopupLayer*>(host->parentWidget())) host = host->parentWidget();
  if (!qobject_cast<AnchoredPopupLayer*>(host->parentWidget())) return;
  const double measured = host->height();
  // The tolerance of half a pixel stops rounding from causing another placement. With 40 assumed
  // and a panel of 44, the height becomes 44 and open() places the toolbar again.
  if (measured > 0 && std::abs(measured - toolbarHeight_) > 0.5) {
    toolbarHeight_ = measured;
    open();
  }
}

// The key is reset even when the store is gone, so isShown() is false from here on.
void ImageToolbar::close() {
  if (popups_) popups_->removeFromLastTag(key(kToolbarTag));
  toolbarKey_ = 0;
}

void ImageToolbar::closeSizeMenu() {
  if (popups_) popups_->removeFromLastTag(key(kSizeMenuTag));
}

// Starting a running QTimer restarts it, so a burst of calls ends in one placement.
void ImageToolbar::scheduleReanchor() { reanchor_.start(); }

// The hook runs before the selection is read, so a selection it changes is taken into account. A
// picture without a stored rotation counts as 0 turns. The toolbar is placed again at once because
// a quarter turn moves the corner it stands at.
void ImageToolbar::rotate() {
  if (!media_) return;
  if (beforeAction_) beforeAction_();
  const QString id = media_->selectedImageId();
  const std::optional<QVariantMap> props = media_->imageProperties(id);
  if (!props) return;
  const int turns = props->value(key(kImageRotationKey)).toInt();
  media_->setImageProperties(id, {{key(kImageRotationKey), rotatedCounterClockwise(turns)}});
  open();
}

// A second press closes the open menu. Otherwise the size to show is worked out here, before the
// popup exists, and the builder captures local copies alone, so it does not depend on this toolbar
// staying alive.
void ImageToolbar::toggleSizeMenu(QWidget* button) {
  if (!media_ || !popups_) return;
  if (sizeMenuOpen()) {
    closeSizeMenu();
    open();
    return;
  }
  const QString id = media_->selectedImageId();
  const std::optional<QVariantMap> props = media_->imageProperties(id);
  if (!props) return;
  const InlineImageObject& images = *media_->images();
  // Before the editor has set its available size the width counts as 400 and the height as that
  // width.
  const double w = images.availableWidth() > 0 ? images.availableWidth() : 400;
  const double h = images.availableHeight() > 0 ? images.availableHeight() : w;
  const QVariant width = props->value(key(kImageWidthKey));
  // An invalid variant means that no width was stored, which is not the same as a stored width of
  // 0.
  const std::optional<double> fraction = width.isValid() ? std::optional<double>(width.toDouble()) : std::nullopt;
  const std::optional<QSizeF> natural = media_->imageNaturalSize(id);
  const QSizeF display = sizeMenuDisplaySize(fraction, natural, w, h);
  const bool dark = isDark(themeOf(media_->editor()));
  QPointer<EditorMedia> media = media_;
  PopupBuilder builder = [=](QWidget* parent, const PopupClose& closePopup) -> QWidget* {
    return new ImageSizeMenu(
        display, natural, w, dark,
        [media, id](double f) {
          // Keeps the stored width between 5 % and 100 % of the available width: 0.02 becomes 0.05
          // and 1.7 becomes 1. The id is the one from when the menu opened, not the current
          // selection.
          if (media) media->setImageProperties(id, {{key(kImageWidthKey), std::clamp(f, 0.05, 1.0)}});
        },
        [closePopup] { closePopup(QVariant()); }, parent);
  };
  AnchoredPopupOptions options;
  options.barrier = false;
  options.transparent = true;
  // sizeMenuOpen() and closeSizeMenu() find the menu by this tag.
  options.tag = key(kSizeMenuTag);
  showAnchoredPopup(button, std::move(builder), button->window(), *popups_, options);
}

// The dialog answers later through a future, so the id is fixed now and the toolbar is checked
// again in the continuation.
void ImageToolbar::promptCaption() {
  if (!media_ || !media_->editor()) return;
  if (beforeAction_) beforeAction_();
  const QString id = media_->selectedImageId();
  const std::optional<QVariantMap> props = media_->imageProperties(id);
  if (!props) return;
  QPointer<ImageToolbar> self(this);
  showNameInputDialog(media_->editor(), QStringLiteral("在图片下方添加一行文字"),
                      props->value(key(kImageCaptionKey)).toString(), QStringLiteral("图片描述"))
      | vorlenta::futures::then(this, [self, id](const std::optional<QString>& text) {
        if (!self || !self->media_) return;
        // No text leaves the caption untouched, whereas an empty text is stored and so clears it.
        if (text) self->media_->setImageProperties(id, {{key(kImageCaptionKey), text->trimmed()}});
        // The selection can have changed while the dialog was open; the toolbar is placed again
        // just for the picture it was opened for.
        if (self->media_->selectedImageId() == id) self->open();
        emit self->captionDialogFinished();
      });
}

// Offers three alignments and marks the stored one. A picture without a stored alignment gives an
// empty string, so no row is marked.
void ImageToolbar::pickAlignment(QWidget* button) {
  if (!media_ || !popups_) return;
  if (beforeAction_) beforeAction_();
  const QString id = media_->selectedImageId();
  const std::optional<QVariantMap> props = media_->imageProperties(id);
  if (!props) return;
  const QString current = props->value(key(kImageAlignKey)).toString();
  std::vector<MenuRow::Fields> rows;
  const std::pair<const char*, const char*> choices[] = {{"左对齐", "left"}, {"居中", "center"}, {"右对齐", "right"}};
  for (const auto& [text, value] : choices) {
    MenuRow::Fields row;
    row.look = MenuRow::Look::value;
    row.text = QString::fromUtf8(text);
    row.value = QString::fromLatin1(value);
    row.font = button->font();
    row.current = current == QLatin1String(value);
    rows.push_back(row);
  }
  QPointer<ImageToolbar> self(this);
  openEditorMenu(button, popups_, kPickerWidth, rows, [self, id](const QVariant& value) {
    if (!self || !self->media_) return;
    self->media_->setImageProperties(id, {{key(kImageAlignKey), value.toString()}});
    // The new alignment moves the picture, so the toolbar follows after the delay instead of being
    // placed at the old spot.
    self->scheduleReanchor();
  });
}

// The menu starts from the styles stored at the moment of opening. Its callback delivers a whole
// list, which replaces the stored one.
void ImageToolbar::pickStyles(QWidget* button) {
  if (!media_ || !popups_) return;
  if (beforeAction_) beforeAction_();
  const QString id = media_->selectedImageId();
  const std::optional<QVariantMap> props = media_->imageProperties(id);
  if (!props) return;
  const QStringList current = props->value(key(kImageStyleKey)).toStringList();
  QPointer<EditorMedia> media = media_;
  PopupBuilder builder = [media, id, current](QWidget* parent, const PopupClose&) -> QWidget* {
    auto* menu = new StyleMultiMenu(
        current,
        [media, id](const QStringList& styles) {
          if (media) media->setImageProperties(id, {{key(kImageStyleKey), styles}});
        },
        parent);
    menu->setFixedWidth(kPickerWidth);
    return menu;
  };
  AnchoredPopupOptions options;
  options.popupWidth = kPickerWidth;
  showAnchoredPopup(button, std::move(builder), button->window(), *popups_, options);
}

// Several scroll steps within one turn of the event loop lead to one check. The flag is cleared
// before applyScroll, so a scroll caused by the check itself can queue the next one.
void ImageToolbar::onScroll() {
  if (!media_ || media_->selectedImageId().isEmpty() || scrollCheckPending_) return;
  scrollCheckPending_ = true;
  QTimer::singleShot(0, this, [this] {
    scrollCheckPending_ = false;
    applyScroll();
  });
}

// Decides after a scroll whether the toolbar follows, hides or goes for good. Hiding keeps the
// selection, which is what lets a later scroll open it again.
void ImageToolbar::applyScroll() {
  if (!media_ || media_->selectedImageId().isEmpty()) return;
  if (sizeMenuOpen()) return;  // toolbar and size menu stay while the menu is open
  const std::optional<QRectF> image = imageGlobalRect();
  // A selected image without a box can no longer be pointed at, so the selection itself is
  // dropped, unlike for one that is merely out of view.
  if (!image) {
    media_->deselectImage();
    return;
  }
  if (imageToolbarShouldShow(image, viewGlobalRect(), toolbarHeight_)) open();
  else if (isShown()) close();
}

}  // namespace app::widgets::editor
