#pragma once
// The listing of one folder card, kept up to date: read off the GUI thread, then the
// hidden entries dropped, the display names attached and the icons fetched, each in
// one batch for the whole listing (the shell's caches answer paths already known, so
// reading an unchanged folder again asks the host nothing). A new listing is read on
// refresh(), on a change of the sort or icon size, and after every settled burst of
// changes in the folder while the last listing had no error. Listings that started
// earlier than the newest one are dropped when they arrive. The paths of the newest
// listing read are told to the shell's caches (services.listed), which forget the
// entries of paths that no listing shows any more. Most entries of a folder share
// their type's icon: the listing keeps each distinct picture once. The icons of a
// folder of thousands of entries are asked for in parts of a few thousand paths.

#include <QFuture>
#include <QHash>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

#include "app/modules/home/folder/folder_item.h"
#include "app/modules/home/folder/folder_services.h"

namespace app::home {

class FolderWatcher;

// The icons of one listing: every distinct picture once, and for each path the number
// of its picture.
struct FolderIcons {
  static constexpr int kNone = -1;  // the path has no icon
  QHash<QString, int> idByPath;
  QList<QByteArray> pictures;  // PNG bytes by number

  // Adds the paths' icons; a picture equal to a known one (by its bytes) shares it.
  void add(const QHash<QString, app::shell::IconBytes>& icons);
  static FolderIcons from(const QHash<QString, app::shell::IconBytes>& icons);
  int idOf(const QString& path) const { return idByPath.value(path, kNone); }

 private:
  QHash<QByteArray, int> idByPicture_;
};

class FolderListingSource : public QObject {
  Q_OBJECT
 public:
  FolderListingSource(QString path, FolderShellServices services, QObject* parent = nullptr);
  ~FolderListingSource() override;

  QString path() const { return path_; }
  // Both start a new listing when they change something.
  void setSort(FolderSortKey key, bool descending);
  void setIconPx(int px);

  // The last listing; none before the first one arrived.
  const std::optional<FolderListing>& listing() const { return listing_; }
  // The icons of the last listing, fetched at the icon size: by path, and as the
  // distinct pictures the paths share.
  QHash<QString, app::shell::IconBytes> icons() const;
  const FolderIcons& iconTable() const { return icons_; }
  int iconPx() const { return iconPx_; }

  // Starts a new listing; the future gives it once it has been published (listingChanged).
  QFuture<FolderListing> refresh();
  bool watching() const;

 signals:
  void listingChanged();

 private:
  void publish(quint64 generation, FolderListing listing, FolderIcons icons);
  void ensureWatch();
  // While the folder cannot be listed: watches the nearest folder above it that can be
  // watched, and lists again on any change there (the folder may have come back).
  void watchForReturn();

  QString path_;
  FolderShellServices services_;
  FolderSortKey sortKey_ = FolderSortKey::name;
  bool descending_ = false;
  int iconPx_ = 48;
  quint64 generation_ = 0;
  std::optional<FolderListing> listing_;
  FolderIcons icons_;
  FolderWatcher* watcher_ = nullptr;
  FolderWatcher* returnWatcher_ = nullptr;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace app::home
