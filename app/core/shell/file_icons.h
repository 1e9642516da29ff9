#pragma once
// Icons, display names and hidden flags of files and folders, asked from the host
// (common/channels/file_icons.h) and kept in the client's caches (GUI thread only).
// Every operation fails soft: a failed host call gives none or a local fallback (the
// base name, the dot rule), and that fallback is cached too, so a path is asked once
// per cache key while its entry is kept.
//
// The caches are bounded: each keeps the kCacheCapacity paths used most recently (a
// folder of more entries is asked again in part when it is listed again). Listings
// (the folder cards) tell which paths they show (setListed); a path that leaves every
// listing is forgotten at once. Paths no listing ever showed (the home board's tools)
// are only ever evicted.
//
// Icon cache key: the path, "|" and the display size rounded to the nearest whole
// number; the host is asked with the unrounded size.

#include <QByteArray>
#include <QFuture>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

#include "app/core/foundation/host_call.h"

namespace app::shell {

using IconBytes = std::optional<QByteArray>;  // PNG bytes, or none

namespace detail {
struct FileIconCaches;
}

class FileIcons : public HostClient<FileIcons> {
 public:
  static constexpr qsizetype kCacheCapacity = 4096;  // paths per cache

  struct CacheSizes {
    qsizetype icons = 0;  // paths with icons (of any size)
    qsizetype names = 0;
    qsizetype hidden = 0;
  };

  // A client over the main engine's messenger, with empty caches. An answer that
  // arrives after the client is gone still completes its future (into caches no one
  // reads any more).
  explicit FileIcons(engine::BinaryMessenger& messenger);
  ~FileIcons();

  // The icon of one path; none for an empty path (without asking).
  QFuture<IconBytes> icon(const QString& path, double displayPx = 0);
  // Icons of many paths in one host call for those not cached yet: a map from every
  // given path to its icon or none.
  QFuture<QHash<QString, IconBytes>> icons(const QStringList& paths, double displayPx);
  // Display names in one host call for those not cached yet: a map from every given
  // path to its name (the base name when the host gives none).
  QFuture<QHash<QString, QString>> displayNames(const QStringList& paths);
  // The hidden ones among `paths`, asked in one host call for those not cached yet
  // (the dot rule when the host gives no answer).
  QFuture<QSet<QString>> hiddenPaths(const QStringList& paths);
  // Stores a known name (both non-empty) in the name cache.
  void rememberDisplayName(const QString& path, const QString& name);
  // The icon for a provider key "path|displaySize" (a key without "|" is a path at
  // size 0; a size that does not parse is 0).
  QFuture<IconBytes> iconForKey(const QString& key);

  // The paths the listing `owner` shows now (all it read, hidden ones included); an
  // empty list ends the listing. Cached entries of a path that was in this listing and
  // is in no listing any more are dropped.
  void setListed(const void* owner, const QStringList& paths);
  CacheSizes cacheSizes() const;

  // The cache key of a path at a display size.
  static QString cacheKey(const QString& path, double displayPx);
  // The last component of a path ("/a/b/" → "b").
  static QString baseName(const QString& path);

 private:
  // Shared with the pending host calls, which store their answers when they arrive.
  std::shared_ptr<detail::FileIconCaches> caches_;
};

}  // namespace app::shell
