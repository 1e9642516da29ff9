#pragma once
// The body of a desktop or folder card: the card's folder as a grid of icons with their
// names, like a small desktop. A click selects, a double click opens, a drag moves an
// icon to any free cell (saved through the position store), F2 or the shell menu
// renames in place, a right click shows the shell menu of the entry; an open (by double
// click or from the menu) that starts nothing shows "无法打开「…」". Painted virtually:
// only the cells in view are drawn, and no entry has a widget of its own (the rename
// field is the one child while a name is being edited). What painting keeps is
// bounded: one decoded picture per distinct icon (most files share their type's) at
// the size it is drawn, and name layouts, each for about the cells of three views;
// what has scrolled far out of view is forgotten. A grid that goes hands the memory
// it freed back to the system.
//
// Console lines carry the tag "[FolderIconGrid]".

#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QFuture>
#include <QHash>
#include <QPixmap>
#include <QPointer>
#include <optional>
#include <vector>

#include "app/modules/home/folder/folder_item.h"
#include "app/modules/home/folder/folder_services.h"
#include "app/modules/home/folder/icon_layout.h"
#include "common/lru_cache.h"

namespace app::home {

class FolderListingSource;
class RenameField;

class FolderIconGrid : public QAbstractScrollArea {
  Q_OBJECT
 public:
  // `folderPath`: the card's folder (resolveFolderPath). `store` may be null (no saved
  // positions; a drop then only moves the icon until the next listing).
  FolderIconGrid(const QString& folderPath, const QString& cardId, FolderPositionStore* store,
                 FolderShellServices services, QWidget* parent = nullptr);
  ~FolderIconGrid() override;

  QString cardId() const { return cardId_; }
  QString folderPath() const;

  // The card's settings: its stored sort id ("name", "size", "mtime", "type") and
  // order, and its icon edge (32, 48, 64).
  void setSort(const QString& sortById, bool descending);
  void setIconEdge(int px);
  // False while the board is in edit mode: nothing reacts and nothing scrolls.
  void setInteractive(bool interactive);
  bool interactive() const { return interactive_; }

  // Reads the folder again; with `prune`, saved positions of entries that are gone are
  // dropped afterwards (not when the listing failed). The future completes when the
  // new listing is shown.
  QFuture<void> refresh(bool prune = false);
  // Selects the entry and starts its rename as soon as it is listed (the canvas asks
  // this for an entry it has just made).
  void requestRename(const QString& path);
  // Reads the folder again after something outside the grid may have added an entry
  // (an entry of the card's shell menu, such as a new file from a template): when
  // exactly one entry is new against `before` (by default the paths listed now), it is
  // selected and renamed in place.
  QFuture<void> refreshAndRenameNewEntry(std::optional<QSet<QString>> before = std::nullopt);
  // The paths of the listing as it stands (empty while there is none).
  QSet<QString> listedPaths() const;
  // Creates "新建文件夹" (or the first free "新建文件夹 (n)") in the folder, reads the
  // folder again and starts renaming the new folder.
  QFuture<std::optional<QString>> createNewFolder();

  // State, for the card and for tests.
  const std::optional<FolderListing>& listing() const;
  const std::vector<FolderItem>& entries() const { return entries_; }
  const QHash<QString, QPointF>& positions() const { return positions_; }
  std::optional<QString> selectedPath() const { return selected_; }
  std::optional<QString> hoveredPath() const { return hovered_; }
  std::optional<QString> renamingPath() const { return renaming_; }
  RenameField* renameField() const { return field_; }
  const FolderCellGeometry& cellGeometry() const { return geometry_; }
  // An entry's cell in viewport coordinates (empty when it is not listed).
  QRect cellRect(const QString& path) const;
  // The entry whose cell is at a viewport point.
  std::optional<QString> entryAt(QPoint viewportPos) const;
  // The content height the area scrolls through.
  int areaHeight() const { return areaHeight_; }
  // What painting keeps now: decoded pictures and name layouts.
  qsizetype cachedPictures() const { return pixmaps_.size(); }
  qsizetype cachedNameLayouts() const { return names_.size(); }

  // Entry actions as the pointer and the menus run them.
  void select(const QString& path);
  void startRename(const QString& path);
  void commitRename();
  void cancelRename();
  void openEntry(const QString& path);
  // Saves the cell where an entry is dropped (drop: the snapped offset in the icon area).
  QFuture<void> saveDroppedPosition(const QString& path, QPointF drop);

 signals:
  // The shown listing or the layout changed (tests, the card).
  void layoutChanged();
  // An entry was renamed (old path, new path).
  void renamed(const QString& oldPath, const QString& newPath);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  bool event(QEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  struct Drag {
    QString path;
    QPoint pressPos;    // viewport
    QPointF startPos;   // layout position at the press
    QPointF position;   // current (limited) layout position
    bool moving = false;
  };
  struct NameLines {
    QStringList lines;
    int width = 0;
    bool full = false;
  };

  void onListingChanged();
  void reloadSavedPositions();
  void relayout();
  void applyPendingRename();
  void showEntryMenu(const QString& path);
  // The toast of an open of the entry that started nothing.
  void sayCannotOpen(const QString& path);
  void commitRenameByPath(const QString& path);
  void placeRenameField();
  void finishRenameField();
  void setHovered(const std::optional<QString>& path);
  const FolderItem* entry(const QString& path) const;
  double iconAreaWidth() const;
  QRectF bounds() const;
  QPointF itemPosition(const QString& path) const;
  QRect contentBox(const FolderItem& item, QPointF pos) const;
  NameLines nameLines(const FolderItem& item, int width, bool full) const;
  QPixmap iconFor(const FolderItem& item, qreal dpr) const;
  // Entries the paint caches hold: enough for the cells of about three views.
  qsizetype paintCacheCapacity() const;
  void resetPaintCaches();
  QPixmap fallbackIcon(bool folder, qreal dpr) const;
  const QFont& captionFont() const;
  void paintCell(QPainter& p, const FolderItem& item, QPointF pos, bool dark) const;
  void ensureScrollRange();
  void logLine(const QString& line) const;

  QString cardId_;
  QPointer<FolderPositionStore> store_;
  FolderShellServices services_;
  FolderListingSource* source_;
  FolderCellGeometry geometry_ = cellGeometryForIconEdge(48);
  bool interactive_ = true;

  std::vector<FolderItem> entries_;
  QHash<QString, int> indexByPath_;
  SavedPositions saved_;
  QHash<QString, QPointF> positions_;
  int areaHeight_ = 0;

  std::optional<QString> selected_;
  std::optional<QString> hovered_;
  std::optional<QString> renaming_;
  std::optional<QString> pendingRename_;
  RenameField* field_ = nullptr;

  std::optional<Drag> drag_;
  std::optional<QString> secondaryPressed_;

  // Decoded pictures by their number in the listing's icon table, drawn at pictureDpr_.
  mutable vorlenta::LruCache<int, QPixmap> pixmaps_{1};
  mutable qreal pictureDpr_ = 0;
  mutable vorlenta::LruCache<QString, NameLines> names_{1};
  mutable std::optional<QFont> captionFont_;
  mutable int captionLineSpacing_ = 0;
  mutable QPixmap folderEmoji_;
  mutable QPixmap fileEmoji_;
  quint64 savedGeneration_ = 0;
};

}  // namespace app::home
