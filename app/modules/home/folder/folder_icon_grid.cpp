/*
 * Shows the entries of a folder as freely placeable icons in a scrolling area, with selection,
 * dragging, opening, inline renaming and a context menu. A listing source delivers the entries;
 * onListingChanged copies them, rebuilds the path index and calls relayout, which combines them
 * with the saved positions. Selection, hover, drag and rename state is kept by path, so that it
 * survives a new listing. Slow work finishes in callbacks that hold a QPointer, because the widget
 * may be gone by then. Positions are content coordinates: the side inset and the scroll offset
 * come in when cells are painted, hit or covered by the rename field.
 */
#include "app/modules/home/folder/folder_icon_grid.h"

#include <QApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>
#include <QTimer>
#include <QtConcurrent>
#include <cmath>

#include "app/modules/home/folder/entry_rules.h"
#include "app/modules/home/folder/file_info_dialog.h"
#include "app/modules/home/folder/folder_listing.h"
#include "app/modules/home/folder/folder_texts.h"
#include "app/modules/home/folder/rename_field.h"
#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/theme/app_text_style.h"
#include "app/widgets/toast/center_toast.h"
#include "common/channels/shell_menu.h"
#include "common/futures.h"
#include "common/heap_trim.h"

namespace app::home {

namespace fut = vorlenta::futures;
namespace menu_wire = vorlenta::channels::shell_menu;
using namespace app::widgets;

namespace {

constexpr int kSideInset = 8;   // icons stand 8 px right of their layout x; the area is W − 16
constexpr int kBottomSlack = 8;
constexpr int kBoxPadX = 5;
constexpr int kBoxPadY = 2;
constexpr int kIconGap = 3;
constexpr int kNameInset = 10;  // name width = content width − 10
constexpr int kNameLines = 2;
constexpr int kFullNameLines = 999;
constexpr int kRenameGrowth = 400;
// The paint caches hold the cells of about this many views, and never fewer entries
// than the floor.
constexpr int kCachedViews = 3;
constexpr qsizetype kCacheFloor = 256;


// Each line break character becomes one space, so that a name is wrapped by width alone. The text
// keeps its length: "a\r\nb" turns into "a", two spaces and "b".
QString displayText(const QString& name) {
  QString t = name;
  t.replace(QLatin1Char('\n'), QLatin1Char(' '));
  t.replace(QLatin1Char('\r'), QLatin1Char(' '));
  return t;
}

QColor alpha(const QColor& c, double a) {
  QColor out = c;
  out.setAlphaF(float(a));
  return out;
}

}  // namespace

FolderIconGrid::FolderIconGrid(const QString& folderPath, const QString& cardId, FolderPositionStore* store,
                               FolderShellServices services, QWidget* parent)
    : QAbstractScrollArea(parent), cardId_(cardId), store_(store), services_(std::move(services)) {
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setFocusPolicy(Qt::ClickFocus);
  viewport()->setMouseTracking(true);
  viewport()->setAutoFillBackground(false);
  setAttribute(Qt::WA_TranslucentBackground);
  viewport()->setAttribute(Qt::WA_TranslucentBackground);
  setAccessibleName(QStringLiteral("folder icons"));
  useThemeScrollBar(verticalScrollBar());
  source_ = new FolderListingSource(folderPath, services_, this);
  source_->setIconPx(geometry_.iconEdge);
  // Connected before the refresh at the end of the constructor, so that the first listing cannot
  // arrive unnoticed.
  connect(source_, &FolderListingSource::listingChanged, this, &FolderIconGrid::onListingChanged);
  if (store_) {
    connect(store_, &FolderPositionStore::itemPositionsChanged, this, [this](const QString& id) {
      if (id == cardId_) reloadSavedPositions();
    });
  }
  // Leaving the application ends a rename in the same way as a press elsewhere does: the typed
  // name is committed.
  connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
    if (state != Qt::ApplicationActive && renaming_) commitRenameByPath(*renaming_);
  });
  resetPaintCaches();
  // Positions and listing load independently. Each arrival calls relayout, so neither has to wait
  // for the other, and the later one completes the picture.
  reloadSavedPositions();
  source_->refresh();
}

FolderIconGrid::~FolderIconGrid() {
  // A rename in progress is dropped without committing.
  renaming_.reset();
  pendingRename_.reset();
  qApp->removeEventFilter(this);
  // A large folder leaves many small blocks behind (its listing, icons and names): they
  // are freed here rather than with the children, so that the heap can be trimmed.
  pixmaps_.clear();
  names_.clear();
  entries_ = {};
  indexByPath_ = {};
  positions_ = {};
  saved_ = {};
  delete source_;
  source_ = nullptr;
  vorlenta::memory::releaseFreedHeap();
}

QString FolderIconGrid::folderPath() const { return source_->path(); }

const std::optional<FolderListing>& FolderIconGrid::listing() const { return source_->listing(); }

void FolderIconGrid::logLine(const QString& line) const { services_.print(line); }

void FolderIconGrid::setSort(const QString& sortById, bool descending) {
  source_->setSort(folderSortKeyFromId(sortById), descending);
}

void FolderIconGrid::setIconEdge(int px) {
  const FolderCellGeometry g = cellGeometryForIconEdge(px);
  // The edge of the derived geometry is compared, not px itself, so a request that maps to the
  // current edge does no work.
  if (g.iconEdge == geometry_.iconEdge) return;
  geometry_ = g;
  // Icons are kept at their drawn size and names are broken for the cell's width, so both are
  // stale now. geometry_ must already hold the new values, since the cache capacity is computed
  // from it.
  resetPaintCaches();
  folderEmoji_ = QPixmap();
  fileEmoji_ = QPixmap();
  source_->setIconPx(g.iconEdge);
  relayout();
}

// Turning interaction off scrolls back to the top and drops hover and drag. A drag in progress
// ends without saving a position, while the selection and a running rename stay.
void FolderIconGrid::setInteractive(bool interactive) {
  if (interactive_ == interactive) return;
  interactive_ = interactive;
  setVerticalScrollBarPolicy(interactive ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
  if (!interactive) {
    verticalScrollBar()->setValue(0);
    hovered_.reset();
    drag_.reset();
  }
  viewport()->update();
}

// Lists the folder again and, with prune set, asks the store to keep only the positions of listed
// paths. The future completes in either outcome: a failed listing is swallowed here and a failed
// prune is logged.
QFuture<void> FolderIconGrid::refresh(bool prune) {
  auto promise = fut::makePromise<void>();
  QPointer<FolderIconGrid> self(this);
  fut::whenDone(source_->refresh(), [self, prune, promise](QFuture<FolderListing> done) {
    try {
      const FolderListing listing = fut::takeResult(done);
      // A listing with an error says nothing about which entries still exist. Pruning by it could
      // throw away the positions of a folder that is merely unreachable for a moment.
      if (prune && self && self->store_ && !listing.error) {
        QSet<QString> keep;
        for (const FolderItem& item : listing.items) keep.insert(item.path);
        QPointer<FolderIconGrid> grid = self;
        fut::whenDone(self->store_->pruneItemPositions(self->cardId_, keep), [grid, promise](QFuture<int> pruned) {
          try {
            fut::takeResult(pruned);
          } catch (...) {
            if (grid)
              grid->logLine(QStringLiteral("[HomeCanvas] 刷新文件夹失败: ") +
                            fut::errorText(std::current_exception()));
          }
          fut::resolve(promise);
        });
        // The inner callback resolves the promise in this case, so that the returned future
        // completes only after the prune has ended.
        return;
      }
    } catch (...) {
    }
    fut::resolve(promise);
  });
  return promise->future();
}

QSet<QString> FolderIconGrid::listedPaths() const {
  QSet<QString> out;
  for (const FolderItem& item : entries_) out.insert(item.path);
  return out;
}

QFuture<void> FolderIconGrid::refreshAndRenameNewEntry(std::optional<QSet<QString>> listedBefore) {
  // The baseline must be fixed before refresh() starts, because onListingChanged replaces
  // entries_. A caller that knows the paths from before its own action passes them in; otherwise
  // the entries held now are compared with the new listing.
  const QSet<QString> before = listedBefore ? std::move(*listedBefore) : listedPaths();
  auto promise = fut::makePromise<void>();
  QPointer<FolderIconGrid> self(this);
  fut::whenDone(source_->refresh(), [self, before, promise](QFuture<FolderListing> done) {
    try {
      const FolderListing listing = fut::takeResult(done);
      if (self && !listing.error)
        if (const std::optional<QString> added = singleNewEntry(before, listing.items)) self->requestRename(*added);
    } catch (...) {
      if (self) self->logLine(QStringLiteral("[HomeCanvas] 识别新增项失败: ") + fut::errorText(std::current_exception()));
    }
    fut::resolve(promise);
  });
  return promise->future();
}

// Remembers the path and tries it at once. If the path is not listed yet, the request stays
// pending and onListingChanged tries again after each listing. A second request replaces the
// first, and an empty path leaves a pending one alone.
void FolderIconGrid::requestRename(const QString& path) {
  if (path.isEmpty()) return;
  pendingRename_ = path;
  applyPendingRename();
}

QFuture<std::optional<QString>> FolderIconGrid::createNewFolder() {
  auto promise = fut::makePromise<std::optional<QString>>();
  const QString folder = folderPath();
  QPointer<FolderIconGrid> self(this);
  // Runs on a worker thread, so only the copied folder path is captured and the widget is not
  // touched there.
  QFuture<std::pair<std::optional<QString>, QString>> made = QtConcurrent::run([folder] {
    QString error;
    std::optional<QString> path = createNewFolderIn(folder, &error);
    return std::make_pair(path, error);
  });
  fut::whenDone(made, [self, promise](QFuture<std::pair<std::optional<QString>, QString>> done) {
    std::optional<QString> path;
    try {
      const auto result = fut::takeResult(done);
      path = result.first;
      if (!path && self) self->logLine(QString::fromUtf8(texts::kLogNewFolderFailed) + result.second);
    } catch (...) {
      if (self) self->logLine(QString::fromUtf8(texts::kLogNewFolderFailed) + fut::errorText(std::current_exception()));
    }
    if (self) {
      // The rename does not wait for this refresh: when the new folder is not listed yet,
      // requestRename leaves it pending until the listing arrives. The returned future does not
      // wait for either of them.
      self->refresh();
      if (path) self->requestRename(*path);
    }
    fut::resolve(promise, path);
  });
  return promise->future();
}

// ---- listing and layout ----

void FolderIconGrid::onListingChanged() {
  const std::optional<FolderListing>& l = source_->listing();
  if (!l) return;
  // An error empties the grid but leaves saved_ alone, so the icons return to their places with
  // the next good listing.
  entries_ = l->error ? std::vector<FolderItem>() : l->items;
  // The index maps a path to its slot in entries_, and entry() uses that slot as a subscript
  // without a range check. The two must therefore change together.
  indexByPath_.clear();
  for (size_t i = 0; i < entries_.size(); ++i) indexByPath_.insert(entries_[i].path, int(i));
  resetPaintCaches();
  if (selected_ && !indexByPath_.contains(*selected_)) selected_.reset();
  if (hovered_ && !indexByPath_.contains(*hovered_)) hovered_.reset();
  if (renaming_ && !indexByPath_.contains(*renaming_)) {
    // The renamed entry has left the listing, so the typed text has no target and is dropped.
    // renaming_ is cleared before the field is closed, as finishRenameField expects.
    renaming_.reset();
    finishRenameField();
  }
  relayout();
  if (pendingRename_) {
    QPointer<FolderIconGrid> self(this);
    // Started from the event loop, so that the rename, which moves selection and focus, begins
    // after the current signal has been handled.
    QTimer::singleShot(0, this, [self] {
      if (self) self->applyPendingRename();
    });
  }
}

// Loads the rows of this card anew. It runs at construction and whenever the store reports a
// change for cardId_.
void FolderIconGrid::reloadSavedPositions() {
  if (!store_) return;
  // Answers may overtake each other. If requests 4 and 5 overlap, savedGeneration_ is 5 and the
  // answer to 4 is ignored even when it arrives last, so old rows cannot replace newer ones.
  const quint64 generation = ++savedGeneration_;
  QPointer<FolderIconGrid> self(this);
  fut::whenDone(store_->itemPositions(cardId_), [self, generation](QFuture<SavedPositions> done) {
    if (!self || generation != self->savedGeneration_) return;
    try {
      self->saved_ = fut::takeResult(done);
    } catch (...) {
      return;  // the rows stay as they were known
    }
    self->relayout();
  });
}

// A viewport 400 px wide gives 384. The lower bound keeps a viewport narrower than the two insets
// from passing a negative width to the layout.
double FolderIconGrid::iconAreaWidth() const { return std::max(0, viewport()->width() - 2 * kSideInset); }

QRectF FolderIconGrid::bounds() const { return QRectF(0, 0, iconAreaWidth(), areaHeight_); }

// Turns entries and saved positions into pixel positions. It has to run after a change of
// entries_, saved_, the geometry or the viewport size. The scroll range is set before the rename
// field is placed, because setting it may clamp the scroll value that the field's position depends
// on.
void FolderIconGrid::relayout() {
  positions_ = layoutFolderItems(entries_, saved_, iconAreaWidth(), geometry_.cellHeight, geometry_.cellWidth);
  int bottom = 0;
  for (const QPointF& p : std::as_const(positions_))
    bottom = std::max(bottom, int(std::ceil(p.y())) + geometry_.cellHeight + kBottomSlack);
  // With a cell height of 90 and the lowest icon at y 200.4, bottom is 201 + 90 + 8 = 299. In a
  // viewport 250 high the scroll range then ends at 49; in one 400 high there is nothing to
  // scroll.
  areaHeight_ = std::max(viewport()->height(), bottom);
  ensureScrollRange();
  placeRenameField();
  viewport()->update();
  emit layoutChanged();
}

void FolderIconGrid::ensureScrollRange() {
  QScrollBar* bar = verticalScrollBar();
  bar->setPageStep(viewport()->height());
  bar->setSingleStep(geometry_.cellHeight / 3);
  bar->setRange(0, std::max(0, areaHeight_ - viewport()->height()));
}

void FolderIconGrid::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  resetPaintCaches();
  relayout();
}

// The two extra rows stand for cells cut off at the top and bottom edge. With an icon area of 384
// by 600 and cells of 80 by 90 this gives 4 columns and 6 + 2 rows, so 3 * 4 * 8 = 96, which the
// floor raises to 256. The inner max calls avoid a division by zero.
qsizetype FolderIconGrid::paintCacheCapacity() const {
  const qsizetype columns = std::max(1, int(iconAreaWidth()) / std::max(1, geometry_.cellWidth));
  const qsizetype rows = viewport()->height() / std::max(1, geometry_.cellHeight) + 2;
  return std::max(kCacheFloor, kCachedViews * columns * rows);
}

// New caches are assigned instead of clearing the old ones, since the capacity follows the current
// viewport and cell size.
void FolderIconGrid::resetPaintCaches() {
  const qsizetype capacity = paintCacheCapacity();
  pixmaps_ = vorlenta::LruCache<int, QPixmap>(capacity);
  names_ = vorlenta::LruCache<QString, NameLines>(capacity);
}

bool FolderIconGrid::event(QEvent* event) {
  if (event->type() == QEvent::ThemeChange || event->type() == QEvent::FontChange) {
    // The font is made again at its next use by captionFont. The fallback pictures depend on the
    // widget's font and the theme's text colour and the broken names on the caption font, while
    // the icon pictures depend on neither and are kept.
    captionFont_.reset();
    folderEmoji_ = QPixmap();
    fileEmoji_ = QPixmap();
    names_.clear();
  }
  return QAbstractScrollArea::event(event);
}

void FolderIconGrid::scrollContentsBy(int, int) {
  // The icons are painted, so a repaint moves them, but the rename field is a real child widget
  // and has to be moved along by hand.
  placeRenameField();
  viewport()->update();
}

void FolderIconGrid::wheelEvent(QWheelEvent* event) {
  if (!interactive_) {
    // An ignored wheel event goes on to the parent widget, so a grid that is not interactive does
    // not swallow the scrolling meant for its surroundings.
    event->ignore();
    return;
  }
  QAbstractScrollArea::wheelEvent(event);
}

// Returns null for a path that is not listed. The pointer leads into entries_ and dies with the
// next listing, so code that outlives the current call has to copy the item, as commitRename does.
const FolderItem* FolderIconGrid::entry(const QString& path) const {
  const auto it = indexByPath_.constFind(path);
  return it == indexByPath_.constEnd() ? nullptr : &entries_[size_t(*it)];
}

// A moving icon reports its live position, so painting and hit tests follow the pointer while
// positions_ keeps the layout until the drop. An unknown path gives (0, 0).
QPointF FolderIconGrid::itemPosition(const QString& path) const {
  if (drag_ && drag_->moving && drag_->path == path) return drag_->position;
  return positions_.value(path);
}

QRect FolderIconGrid::cellRect(const QString& path) const {
  if (!indexByPath_.contains(path)) return {};
  const QPointF p = itemPosition(path);
  // The rename field may grow below the cell. The taller rectangle makes presses near the field
  // count as inside the renamed entry, so that eventFilter does not commit on them.
  const int h = geometry_.cellHeight + (renaming_ == path ? kRenameGrowth : 0);
  return QRect(int(std::lround(p.x())) + kSideInset, int(std::lround(p.y())) - verticalScrollBar()->value(),
               geometry_.cellWidth, h);
}

std::optional<QString> FolderIconGrid::entryAt(QPoint pos) const {
  // The selected entry is drawn last, on top: it is hit first.
  if (selected_ && cellRect(*selected_).contains(pos)) return selected_;
  // Painting runs forward through entries_, so where cells overlap the later entry lies on top.
  // Searching backward finds the one the user sees.
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
    if (selected_ && it->path == *selected_) continue;
    if (cellRect(it->path).contains(pos)) return it->path;
  }
  return std::nullopt;
}

// ---- painting ----

FolderIconGrid::NameLines FolderIconGrid::nameLines(const FolderItem& item, int width, bool full) const {
  const QString& key = item.path;
  // A path has a single cache slot, so width and full must match as well. Selecting an entry asks
  // for its full name and replaces the short form; deselecting it does the reverse.
  if (const NameLines* known = names_.find(key); known && known->width == width && known->full == full) return *known;
  const QFont& font = captionFont();
  const QFontMetrics fm(font);
  const QString text = displayText(item.shownName());
  QTextLayout layout(text, font);
  QTextOption option(Qt::AlignHCenter);
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  const int maxLines = full ? kFullNameLines : kNameLines;
  NameLines out;
  out.width = width;
  out.full = full;
  layout.beginLayout();
  for (;;) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(width);
    // The last permitted line takes the whole rest of the name and shortens it with an ellipsis if
    // needed. With two lines this happens once one line is stored, so a name that needs five lines
    // shows its first line and an elided second one.
    if (out.lines.size() == maxLines - 1) {
      const QString rest = text.mid(line.textStart());
      out.lines << fm.elidedText(rest, Qt::ElideRight, width);
      break;
    }
    out.lines << text.mid(line.textStart(), line.textLength());
  }
  layout.endLayout();
  // A name without text still counts as one line, so that its content box keeps the height of a
  // caption.
  if (out.lines.isEmpty()) out.lines << QString();
  names_.insert(key, out);
  return out;
}

QPixmap FolderIconGrid::iconFor(const FolderItem& item, qreal dpr) const {
  const FolderIcons& icons = source_->iconTable();
  const int id = icons.idOf(item.path);
  if (id == FolderIcons::kNone) return {};
  // The pictures are scaled for one device pixel ratio. When the widget is painted at another one,
  // the whole cache is dropped.
  if (!qFuzzyCompare(pictureDpr_, dpr)) {
    pixmaps_.clear();
    pictureDpr_ = dpr;
  }
  if (const QPixmap* known = pixmaps_.find(id)) return *known;
  // Kept at the size it is drawn (the icons come larger): scaled once, with the same
  // smooth filter a scaled draw would use.
  QPixmap pm;
  if (pm.loadFromData(icons.pictures.at(id), "PNG")) {
    // At an edge of 48 and a ratio of 1.5 the target is 72 device pixels. A picture of 96 is
    // reduced to 72, while one of 32 is stored unscaled and enlarged when paintCell draws it.
    const QSize device = QSize(geometry_.iconEdge, geometry_.iconEdge) * dpr;
    if (pm.width() > device.width() || pm.height() > device.height())
      pm = pm.scaled(device, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    pm.setDevicePixelRatio(dpr);
  }
  // A picture that cannot be decoded is stored as a null pixmap, so that decoding is not repeated
  // at each paint. paintCell draws the fallback for it.
  pixmaps_.insert(id, pm);
  return pm;
}

QPixmap FolderIconGrid::fallbackIcon(bool folder, qreal dpr) const {
  QPixmap& pm = folder ? folderEmoji_ : fileEmoji_;
  // One picture per kind is kept, valid only for the ratio and edge it was drawn at. The reference
  // lets the code below replace the stored picture in place.
  if (!pm.isNull() && qFuzzyCompare(pm.devicePixelRatio(), dpr) && pm.width() == int(geometry_.iconEdge * dpr))
    return pm;
  // The emoji is drawn once per size: a colour emoji glyph is costly to scale.
  pm = QPixmap(QSize(geometry_.iconEdge, geometry_.iconEdge) * dpr);
  pm.setDevicePixelRatio(dpr);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  QFont emoji = font();
  emoji.setPixelSize(30);
  p.setFont(emoji);
  p.setPen(themeOf(this).palette.textPrimary);
  p.drawText(QRect(0, 0, geometry_.iconEdge, geometry_.iconEdge), Qt::AlignCenter,
             folder ? QStringLiteral("📁") : QStringLiteral("📄"));
  return pm;
}

// Builds the font at first use and sets captionLineSpacing_ with it. The spacing is therefore
// valid only after a call of this method since the last font or theme change.
const QFont& FolderIconGrid::captionFont() const {
  if (!captionFont_) {
    const AppTheme& theme = themeOf(this);
    captionFont_ = AppTextStyle::caption(theme).font(theme);
    captionLineSpacing_ = QFontMetrics(*captionFont_).lineSpacing();
  }
  return *captionFont_;
}

// Gives the box around icon and name in content coordinates, before the scroll offset is taken
// off. paintCell and placeRenameField both start from it, which keeps the field exactly where the
// name would be. With a cell 90 wide, a content width of 80 and pos.x 100, the box starts at 100 +
// 8 + 5 = 113.
QRect FolderIconGrid::contentBox(const FolderItem& item, QPointF pos) const {
  const bool renaming = renaming_ == item.path;
  const int width = renaming ? geometry_.renamingContentWidth : geometry_.contentWidth;
  const int x = int(std::lround(pos.x())) + kSideInset + (geometry_.cellWidth - width) / 2;
  const int y = int(std::lround(pos.y()));
  int nameHeight = 0;
  if (renaming && field_) {
    nameHeight = field_->neededHeight();
  } else {
    // Called for its side effect on captionLineSpacing_. The product below does not fix which
    // operand is evaluated first, so the call inside nameLines would come too late to rely on.
    captionFont();
    nameHeight = int(nameLines(item, width - kNameInset, selected_ == item.path).lines.size()) * captionLineSpacing_;
  }
  return QRect(x, y, width, kBoxPadY + geometry_.iconEdge + kIconGap + nameHeight + kBoxPadY);
}

void FolderIconGrid::paintCell(QPainter& p, const FolderItem& item, QPointF pos, bool dark) const {
  const AppTheme& theme = themeOf(this);
  const bool selected = selected_ == item.path;
  const bool hovered = !selected && interactive_ && hovered_ == item.path;
  const QRect box = contentBox(item, pos);
  if (selected || hovered) {
    QColor fill, border;
    if (selected) {
      fill = dark ? alpha(Qt::white, 0.10) : alpha(Qt::black, 0.063);
      border = dark ? alpha(Qt::white, 0.16) : alpha(Qt::black, 0.14);
    } else {
      fill = dark ? alpha(Qt::white, 0.06) : alpha(Qt::black, 0.039);
      border = dark ? alpha(Qt::white, 0.10) : alpha(Qt::black, 0.078);
    }
    p.setPen(QPen(border, 1));
    p.setBrush(fill);
    // The inset of half a pixel puts the 1 px border on pixel centres; on whole coordinates
    // antialiasing would spread it over two rows of pixels.
    p.drawRoundedRect(QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
  }
  const QRect iconRect(box.x() + (box.width() - geometry_.iconEdge) / 2, box.y() + kBoxPadY, geometry_.iconEdge,
                       geometry_.iconEdge);
  const QPixmap pm = iconFor(item, p.device()->devicePixelRatioF());
  if (!pm.isNull()) {
    // The picture fills the icon square without distortion and is centred in it: 64 by 32 in a
    // square of 48 becomes 48 by 24, moved down by 12.
    const QSize scaled = pm.deviceIndependentSize().toSize().scaled(iconRect.size(), Qt::KeepAspectRatio);
    const QRect target(iconRect.x() + (iconRect.width() - scaled.width()) / 2,
                       iconRect.y() + (iconRect.height() - scaled.height()) / 2, scaled.width(), scaled.height());
    p.drawPixmap(target, pm);
  } else {
    p.drawPixmap(iconRect.topLeft(), fallbackIcon(item.isDir, p.device()->devicePixelRatioF()));
  }
  if (renaming_ == item.path) return;  // the field stands in for the name
  p.setFont(captionFont());
  p.setPen(dark ? QColor(0xF2, 0xF2, 0xF3) : QColor(0x3C, 0x3C, 0x43));
  const int nameWidth = box.width() - kNameInset;
  const NameLines lines = nameLines(item, nameWidth, selected);
  // QRect::bottom() is the last row inside the rectangle, one less than y + height. The + 1 makes
  // the name start where contentBox counts it from.
  int y = iconRect.bottom() + 1 + kIconGap;
  for (const QString& line : lines.lines) {
    p.drawText(QRect(box.x() + kNameInset / 2, y, nameWidth, captionLineSpacing_), Qt::AlignHCenter | Qt::AlignTop,
               line);
    y += captionLineSpacing_;
  }
}

void FolderIconGrid::paintEvent(QPaintEvent* event) {
  QPainter p(viewport());
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  const AppTheme& theme = themeOf(this);
  const bool dark = isDark(theme);
  const std::optional<FolderListing>& l = source_->listing();
  // Until the first listing arrives nothing is drawn, so that a folder still loading is not
  // announced as empty.
  if (!l) return;
  const QRect vr = viewport()->rect();
  if (l->error || entries_.empty()) {
    const AppTextStyle caption = AppTextStyle::caption(theme, theme.palette.textSecondary);
    p.setFont(caption.font(theme));
    p.setPen(caption.color);
    const QFontMetrics fm(p.font());
    if (l->error) {
      const int h = 2 * fm.height() + 6;
      const int top = (vr.height() - h) / 2;
      p.drawText(QRect(0, top, vr.width(), fm.height()), Qt::AlignHCenter | Qt::AlignTop, *l->error);
      p.drawText(QRect(0, top + fm.height() + 6, vr.width(), fm.height()), Qt::AlignHCenter | Qt::AlignTop,
                 QString::fromUtf8(texts::kReselectHint));
    } else {
      p.drawText(vr, Qt::AlignCenter, QString::fromUtf8(texts::kFolderEmpty));
    }
    return;
  }
  const int scroll = verticalScrollBar()->value();
  p.translate(0, -scroll);
  // The exposed area is moved into content coordinates, the same ones the translated painter and
  // the item positions use.
  const QRect visible = event->rect().translated(0, scroll);
  const FolderItem* selected = nullptr;
  for (const FolderItem& item : entries_) {
    if (selected_ && item.path == *selected_) {
      selected = &item;
      continue;
    }
    const QPointF pos = itemPosition(item.path);
    // The tested area reaches 40 px below the cell, so that content hanging over its lower edge is
    // repainted even if only that part is exposed.
    const QRect cell(int(pos.x()) + kSideInset, int(pos.y()), geometry_.cellWidth, geometry_.cellHeight + 40);
    if (!cell.intersects(visible)) continue;
    paintCell(p, item, pos, dark);
  }
  // Painted last to lie above its neighbours, and without the visibility test, because its
  // unshortened name can reach far below the cell.
  if (selected) paintCell(p, *selected, itemPosition(selected->path), dark);
}

// ---- pointer ----

void FolderIconGrid::setHovered(const std::optional<QString>& path) {
  if (hovered_ == path) return;
  hovered_ = path;
  viewport()->update();
}

void FolderIconGrid::mousePressEvent(QMouseEvent* event) {
  if (!interactive_) {
    event->ignore();
    return;
  }
  setFocus(Qt::MouseFocusReason);
  const std::optional<QString> hit = entryAt(event->position().toPoint());
  const bool onRenaming = hit && renaming_ == hit;  // the entry being renamed does not react
  if (event->buttons() == Qt::LeftButton) {
    if (!hit) {
      // A tap on the blank area.
      if (renaming_) commitRenameByPath(*renaming_);
      if (selected_) {
        selected_.reset();
        viewport()->update();
      }
      return;
    }
    if (onRenaming) return;
    select(*hit);
    // A left press only arms the drag. It counts as one when mouseMoveEvent sets moving, so a
    // plain click does not write a position. The press point is in viewport coordinates and the
    // two positions are in content coordinates.
    drag_ = Drag{*hit, event->position().toPoint(), positions_.value(*hit), positions_.value(*hit), false};
    return;
  }
  if (event->buttons() == Qt::RightButton && hit && !onRenaming) {
    // The menu opens on release. The path is kept from the press, since the pointer may be over
    // another entry by then.
    secondaryPressed_ = hit;
    if (services_.rightClickTaken) services_.rightClickTaken(event->globalPosition());
    event->accept();
    return;
  }
  // Right press on blank space: the card's menu takes it.
  event->ignore();
}

void FolderIconGrid::mouseMoveEvent(QMouseEvent* event) {
  if (!interactive_) return;
  if (drag_ && (event->buttons() & Qt::LeftButton)) {
    const QPoint delta = event->position().toPoint() - drag_->pressPos;
    // Short movements still belong to a click. Once moving is set the threshold no longer applies,
    // so the icon can also be brought back close to where it started.
    if (!drag_->moving && delta.manhattanLength() < QApplication::startDragDistance()) return;
    drag_->moving = true;
    // Computed from the start and the whole distance, not step by step. An icon held back at an
    // edge is thus under the pointer again as soon as the pointer returns.
    drag_->position = clampIntoBounds(drag_->startPos + QPointF(delta), bounds(),
                                      QSizeF(geometry_.cellWidth, geometry_.cellHeight));
    viewport()->update();
    return;
  }
  setHovered(entryAt(event->position().toPoint()));
}

void FolderIconGrid::mouseReleaseEvent(QMouseEvent* event) {
  if (drag_ && event->button() == Qt::LeftButton) {
    const Drag d = *drag_;
    // Cleared before the drop is saved: saveDroppedPosition calls relayout, and itemPosition would
    // otherwise still answer with the position of the drag.
    drag_.reset();
    if (d.moving) {
      const QPointF p = snappedDrop(d.position, bounds(), QSizeF(geometry_.cellWidth, geometry_.cellHeight));
      saveDroppedPosition(d.path, p);
    }
    return;
  }
  if (secondaryPressed_ && event->button() == Qt::RightButton) {
    const QString path = *secondaryPressed_;
    secondaryPressed_.reset();
    showEntryMenu(path);
    return;
  }
  event->ignore();
}

void FolderIconGrid::mouseDoubleClickEvent(QMouseEvent* event) {
  if (!interactive_) return;
  const std::optional<QString> hit = entryAt(event->position().toPoint());
  if (event->button() == Qt::LeftButton && hit && renaming_ != hit) openEntry(*hit);
}

void FolderIconGrid::leaveEvent(QEvent* event) {
  setHovered(std::nullopt);
  QAbstractScrollArea::leaveEvent(event);
}

void FolderIconGrid::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_F2 && interactive_ && !renaming_ && selected_ && entry(*selected_)) {
    QWidget* focus = QApplication::focusWidget();
    // A key event that a focused child ignores travels up to its parents, so F2 can arrive here
    // from a text field. It must not start a rename then.
    const bool inTextField = focus && focus != this && (focus->inherits("QLineEdit") ||
                                                        focus->inherits("QTextEdit") ||
                                                        focus->inherits("QPlainTextEdit"));
    if (!inTextField) {
      startRename(*selected_);
      event->accept();
      return;
    }
  }
  QAbstractScrollArea::keyPressEvent(event);
}

// ---- actions ----

void FolderIconGrid::select(const QString& path) {
  // Only one rename runs at a time: moving the selection to another entry commits the name typed
  // so far.
  if (renaming_ && *renaming_ != path) commitRenameByPath(*renaming_);
  if (selected_ == path) return;
  selected_ = path;
  viewport()->update();
}

void FolderIconGrid::openEntry(const QString& path) {
  if (!services_.open) return;
  QPointer<FolderIconGrid> self(this);
  fut::whenDone(services_.open(path), [self, path](QFuture<bool> done) {
    // Stays false when the call throws, so an exception and a negative answer end in the same log
    // line and toast.
    bool ok = false;
    try {
      ok = fut::takeResult(done);
    } catch (...) {
    }
    if (!ok && self) {
      self->logLine(QString::fromUtf8(texts::kLogOpenFailed) + path);
      self->sayCannotOpen(path);
    }
  });
}

void FolderIconGrid::sayCannotOpen(const QString& path) {
  const FolderItem* item = entry(path);
  // The entry may have left the listing while the open request ran; the last part of the path then
  // serves as its name.
  const QString name = item ? item->shownName() : QFileInfo(path).fileName();
  showCenterToast(this, QString::fromUtf8(texts::kCannotOpen).arg(displayText(name)));
}

void FolderIconGrid::showEntryMenu(const QString& path) {
  select(path);
  if (!services_.showMenu) return;
  QPointer<FolderIconGrid> self(this);
  fut::whenDone(services_.showMenu(path), [self, path](QFuture<std::optional<QString>> done) {
    std::optional<QString> answer;
    try {
      answer = fut::takeResult(done);
    } catch (...) {
    }
    // A failed menu call and a menu closed without an answer are treated alike and change nothing.
    if (!self || !answer) return;
    if (*answer == QLatin1String(menu_wire::kAnswerRename)) {
      self->startRename(path);
    } else if (*answer == QLatin1String(menu_wire::kAnswerInfoFailed)) {
      // Looked up again, because the listing may have been replaced while the menu was open.
      if (const FolderItem* item = self->entry(path)) showFileInfoDialog(self, *item, item->modified);
    } else if (*answer == QLatin1String(menu_wire::kAnswerNewFolder)) {
      self->createNewFolder();
    } else if (*answer == QLatin1String(menu_wire::kAnswerOpenFailed)) {
      self->sayCannotOpen(path);  // the host has logged why; the folder is as it was
    } else {
      // Other answers may stand for an action that changed the folder, so it is listed again.
      self->refresh();
    }
  });
}

QFuture<void> FolderIconGrid::saveDroppedPosition(const QString& path, QPointF drop) {
  const QPointF target = dropPosition(path, drop, positions_, iconAreaWidth(), geometry_.cellWidth,
                                      geometry_.cellHeight);
  // The target is applied here before the store has written it, so that the icon does not jump
  // back in the meantime. A failed write is only logged, and the icon stays where it was dropped
  // until the saved positions are loaded again.
  saved_.insert(path, target);
  relayout();
  if (!store_) return QtFuture::makeReadyFuture();
  auto promise = fut::makePromise<void>();
  QPointer<FolderIconGrid> self(this);
  SavedPositions one;
  one.insert(path, target);
  fut::whenDone(store_->saveItemPositions(cardId_, one), [self, promise](QFuture<void> done) {
    try {
      fut::takeResult(done);
    } catch (...) {
      if (self) self->logLine(QString::fromUtf8(texts::kLogSaveFailed) + fut::errorText(std::current_exception()));
    }
    fut::resolve(promise);
  });
  return promise->future();
}

// ---- renaming ----

void FolderIconGrid::applyPendingRename() {
  if (!pendingRename_) return;
  if (!entry(*pendingRename_)) return;  // not listed yet: stays pending
  const QString path = *pendingRename_;
  // Cleared before the rename starts, so that the next listing does not start it a second time.
  pendingRename_.reset();
  select(path);
  startRename(path);
}

// Opens the field over the entry's name, creating it at the first rename and reusing it
// afterwards. A rename of another entry is committed first. An unlisted path is ignored.
void FolderIconGrid::startRename(const QString& path) {
  const FolderItem* item = entry(path);
  if (!item) return;
  if (renaming_ && *renaming_ != path) commitRenameByPath(*renaming_);
  if (!field_) {
    field_ = new RenameField(viewport());
    connect(field_, &RenameField::committed, this, [this] { commitRename(); });
    connect(field_, &RenameField::cancelled, this, [this] { cancelRename(); });
    connect(field_, &RenameField::heightChanged, this, [this] { placeRenameField(); });
  }
  const AppTheme& theme = themeOf(this);
  field_->setFont(AppTextStyle::caption(theme).font(theme));
  field_->begin(renameStartText(item->name), isDark(theme));
  // Must be set before placeRenameField, which returns early without it, and after begin(),
  // because the placement asks the field for the height of its text.
  renaming_ = path;
  drag_.reset();
  // Watches the whole application for presses that end the rename. Installing the filter again
  // does not add a second one, and finishRenameField removes it.
  qApp->installEventFilter(this);
  placeRenameField();
  field_->show();
  QPointer<FolderIconGrid> self(this);
  // The focus is set once the current event has been handled, since a press or a closing menu may
  // still move it. The state is tested again because the rename may have ended in between.
  QTimer::singleShot(0, this, [self] {
    if (self && self->field_ && self->renaming_) self->field_->setFocus(Qt::OtherFocusReason);
  });
  viewport()->update();
}

void FolderIconGrid::placeRenameField() {
  if (!field_ || !renaming_) return;
  const FolderItem* item = entry(*renaming_);
  if (!item) return;
  const QRect box = contentBox(*item, itemPosition(item->path));
  // The field is a child of the viewport, so the scroll value is taken off here; contentBox does
  // not include it.
  const int top = box.y() + kBoxPadY + geometry_.iconEdge + kIconGap - verticalScrollBar()->value();
  field_->setGeometry(box.x() + kBoxPadX, top, box.width() - 2 * kBoxPadX, field_->neededHeight());
}

// Closes the field without looking at its text. Callers clear renaming_ first: should losing the
// focus make the field emit committed or cancelled, commitRename and cancelRename then return at
// once.
void FolderIconGrid::finishRenameField() {
  qApp->removeEventFilter(this);
  if (field_) {
    field_->hide();
    field_->clearFocus();
  }
  setFocus(Qt::OtherFocusReason);
  viewport()->update();
}

void FolderIconGrid::cancelRename() {
  if (!renaming_) return;
  renaming_.reset();
  finishRenameField();
}

// Commits if path is the entry being renamed and is still listed; otherwise the rename is dropped.
// Several callers pass the string held inside renaming_ itself, so path must not be read once
// renaming_ has been reset, here or in commitRename.
void FolderIconGrid::commitRenameByPath(const QString& path) {
  if (renaming_ && *renaming_ == path && entry(path)) {
    commitRename();
    return;
  }
  renaming_.reset();
  finishRenameField();
}

void FolderIconGrid::commitRename() {
  if (!renaming_ || !field_) return;
  // Path and text are copied out first, since the reset below destroys the string and closing the
  // field ends its use.
  const QString path = *renaming_;
  const QString typed = field_->text();
  renaming_.reset();
  finishRenameField();
  const FolderItem* found = entry(path);
  if (!found) return;
  // A copy, not the pointer: the listing can be replaced before the service answers, and the
  // callback still needs the old path and name.
  const FolderItem item = *found;
  const std::optional<QString> next = renameTarget(item.name, typed);
  if (!next) return;
  if (!isValidEntryName(*next) || !services_.rename) {
    logLine(QString::fromUtf8(texts::kLogRenameFailed) + path + QStringLiteral(" → ") + *next);
    return;
  }
  const QString newName = *next;
  QPointer<FolderIconGrid> self(this);
  fut::whenDone(services_.rename(path, newName), [self, item, newName](QFuture<std::optional<QString>> done) {
    std::optional<QString> newPath;
    try {
      newPath = fut::takeResult(done);
    } catch (...) {
    }
    if (!self) return;
    if (!newPath) {
      self->logLine(QString::fromUtf8(texts::kLogRenameFailed) + item.path + QStringLiteral(" → ") + newName);
      return;
    }
    if (self->services_.rememberDisplayName)
      self->services_.rememberDisplayName(*newPath, rememberedDisplayName(item, newName));
    // The selection moves to the new path before the refresh below, so that onListingChanged finds
    // it in the new listing and keeps it.
    if (self->selected_ == item.path) self->selected_ = *newPath;
    emit self->renamed(item.path, *newPath);
    // The saved position moves with the entry.
    if (self->store_) {
      const QString oldKey = item.path, newKey = *newPath, cardId = self->cardId_;
      // The store has its own guard, so the position still moves if the grid is destroyed
      // meanwhile. self is then needed only for logging.
      QPointer<FolderPositionStore> store = self->store_;
      fut::whenDone(store->itemPositions(cardId), [self, store, oldKey, newKey, cardId](QFuture<SavedPositions> rows) {
        try {
          const SavedPositions saved = fut::takeResult(rows);
          const auto it = saved.constFind(oldKey);
          if (it == saved.constEnd() || !store) return;
          SavedPositions moved;
          moved.insert(newKey, *it);
          // The new row is written first, and the old one is deleted only after that write
          // succeeded. A failure in between leaves the old row in place instead of losing the
          // position.
          QFuture<void> write = store->saveItemPositions(cardId, moved);
          fut::whenDone(write, [self, store, oldKey, cardId](QFuture<void> written) {
            try {
              fut::takeResult(written);
              if (store) fut::logFailure(store->deleteItemPosition(cardId, oldKey), store, [self](const QString& e) {
                  if (self) self->logLine(QString::fromUtf8(texts::kLogMoveFailed) + e);
                });
            } catch (...) {
              if (self) self->logLine(QString::fromUtf8(texts::kLogMoveFailed) + fut::errorText(std::current_exception()));
            }
          });
        } catch (...) {
          if (self) self->logLine(QString::fromUtf8(texts::kLogMoveFailed) + fut::errorText(std::current_exception()));
        }
      });
    }
    self->refresh();
  });
}

bool FolderIconGrid::eventFilter(QObject* watched, QEvent* event) {
  // A press outside the rename field and outside the renamed entry's cell commits.
  if (event->type() == QEvent::MouseButtonPress && renaming_ && field_) {
    auto* w = qobject_cast<QWidget*>(watched);
    // The application filter also sees presses delivered to QWindow objects, for which the cast
    // gives null. The field and its children are exempt, so that clicking into the text does not
    // end the rename.
    if (w && w->isWidgetType() && w != field_ && !field_->isAncestorOf(w)) {
      const auto* me = static_cast<QMouseEvent*>(event);
      const QPoint local = viewport()->mapFromGlobal(me->globalPosition().toPoint());
      // Coordinates alone do not suffice: a press in another window lying over the cell would map
      // into it, so the pressed widget must also belong to this viewport.
      const bool inCell = (w == viewport() || viewport()->isAncestorOf(w)) && cellRect(*renaming_).contains(local);
      if (!inCell) {
        const QString path = *renaming_;
        commitRenameByPath(path);
      }
    }
  }
  // The press is not consumed, so the click that ends a rename still does its usual work in the
  // widget it hits.
  return QAbstractScrollArea::eventFilter(watched, event);
}

}  // namespace app::home
