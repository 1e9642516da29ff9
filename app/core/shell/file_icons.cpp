/*
 * Answers icons, names and hidden flags from per-path caches and asks the host for the misses. A
 * batch method goes through splitCached, which fills the result with cached or fallback values and
 * returns the misses as a list. The host's answer is matched to that list by position, and each
 * value goes into both the cache and the result. When the call fails, the fallback is stored
 * instead. Separately, setListed counts how many listings show a path and drops its entries when
 * the last one lets it go.
 */
#include "app/core/shell/file_icons.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "common/channels/file_icons.h"
#include "common/lru_cache.h"
#include "common/futures.h"

namespace app::shell {
namespace {

namespace file_icons_wire = vorlenta::channels::file_icons;
using engine::EncodableList;
using engine::EncodableMap;
using engine::EncodableValue;

// Icons by path, then by rounded display size (none cached as well).
using IconSizes = QHash<qint64, IconBytes>;

// llround takes halves away from zero, so 31.5 and 32.4 both become 32 and share one cached icon.
qint64 roundedPx(double displayPx) { return std::llround(displayPx); }

}  // namespace

namespace detail {

// The three caches fill and evict independently, so a path can have a name here and no icon entry.
// Only forget clears a path from all of them together.
struct FileIconCaches {
  vorlenta::LruCache<QString, IconSizes> icons{FileIcons::kCacheCapacity};
  vorlenta::LruCache<QString, QString> names{FileIcons::kCacheCapacity};
  vorlenta::LruCache<QString, bool> hidden{FileIcons::kCacheCapacity};
  // The paths each listing shows, and in how many listings each path is.
  QHash<const void*, QSet<QString>> listed;
  // Kept in step with `listed` by setListed: a count is the number of owners whose set holds the
  // path, and the entry is erased when it would reach zero.
  QHash<QString, int> listings;

  // Null means this size was not stored yet; a pointer to an empty optional means it is known that
  // there is no icon. The pointer leads into the cache, so copy the value before anything is
  // stored or removed.
  const IconBytes* cachedIcon(const QString& path, double displayPx) {
    IconSizes* sizes = icons.find(path);
    if (!sizes) return nullptr;
    const auto it = sizes->constFind(roundedPx(displayPx));
    return it == sizes->constEnd() ? nullptr : &*it;
  }

  // All sizes of a path share one entry, so a path kept at 16 and at 32 counts once against the
  // capacity and loses both sizes together.
  void storeIcon(const QString& path, double displayPx, const IconBytes& icon) {
    IconSizes* sizes = icons.find(path);
    if (!sizes) sizes = &icons.insert(path, {});
    sizes->insert(roundedPx(displayPx), icon);
  }

  void forget(const QString& path) {
    icons.remove(path);
    names.remove(path);
    hidden.remove(path);
  }
};

}  // namespace detail

namespace {

// The order must be kept: the answer carries no paths, and its element i is taken as the value of
// path i.
EncodableValue pathList(const QStringList& paths) {
  EncodableList list;
  list.reserve(size_t(paths.size()));
  for (const QString& p : paths) list.emplace_back(p.toStdString());
  return EncodableValue(std::move(list));
}

// The answer's element i, when the answer is a list that long.
const EncodableValue* elementAt(const EncodableValue& answer, qsizetype i) {
  const auto* list = answer.getIf<EncodableList>();
  return list && i < qsizetype(list->size()) ? &(*list)[size_t(i)] : nullptr;
}

// Fills `out` with every given path: the cached value, else `fallback(path)`; answers
// the non-empty paths that were not cached, without duplicates, in order. The result
// of a batch is built from these values and the host's answer, never read back from a
// cache that may have evicted part of a large batch meanwhile.
template <class V, class Cached, class Fallback>
QStringList splitCached(const QStringList& paths, QHash<QString, V>& out, Cached&& cached, Fallback&& fallback) {
  QStringList batch;
  for (const QString& p : paths) {
    // A repeated path is already in `out` by now, whether it was a hit or a miss, so it cannot
    // enter the batch twice.
    if (out.contains(p)) continue;
    if (!p.isEmpty()) {
      if (const V* hit = cached(p)) {
        out.insert(p, *hit);
        continue;
      }
      batch << p;
    }
    // Misses get the fallback here as well, so a failed call can return `out` as it stands; a host
    // answer overwrites it. An empty path is never asked and keeps this value.
    out.insert(p, fallback(p));
  }
  return batch;
}

// Empty text is a valid answer for "no icon", while malformed Base64 throws. The callers decode
// inside their `then` step, so the throw leads to their onFailed step and ends as a cached none.
IconBytes decodeIcon(const std::string& text) {
  if (text.empty()) return std::nullopt;
  auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(text),
                                                QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) throw std::runtime_error("malformed icon text");
  return *decoded;
}

// Looks at the last component only: "/a/.git/" matches, "/.git/a" does not.
bool dotRule(const QString& path) { return FileIcons::baseName(path).startsWith('.'); }

}  // namespace

FileIcons::FileIcons(engine::BinaryMessenger& messenger)
    : HostClient(messenger, file_icons_wire::kChannel), caches_(std::make_shared<detail::FileIconCaches>()) {}

FileIcons::~FileIcons() = default;

// "/a" at 31.6 gives "/a|32", a form that iconForKey can split again.
QString FileIcons::cacheKey(const QString& path, double displayPx) {
  return path + '|' + QString::number(std::llround(displayPx));
}

// Trailing separators go first, since "/a/b/" would otherwise end in an empty component. Both
// slash kinds count, so "C:\x/y" gives "y", and a text without any separator comes back whole.
QString FileIcons::baseName(const QString& path) {
  QString p = path;
  while (p.size() > 1 && (p.endsWith('/') || p.endsWith('\\'))) p.chop(1);
  const qsizetype cut = std::max(p.lastIndexOf('/'), p.lastIndexOf('\\'));
  return cut < 0 ? p : p.mid(cut + 1);
}

QFuture<IconBytes> FileIcons::icon(const QString& path, double displayPx) {
  if (path.isEmpty()) return QtFuture::makeReadyFuture(IconBytes());
  // A stored none is a hit too and is answered without a host call.
  if (const IconBytes* hit = caches_->cachedIcon(path, displayPx)) return QtFuture::makeReadyFuture(*hit);
  EncodableMap args{{file_icons_wire::kArgPath, path.toStdString()}, {file_icons_wire::kArgDisplayPx, displayPx}};
  return callHost(channel(), file_icons_wire::kGetIcon, std::move(args))
      | vorlenta::futures::then([caches = caches_, path, displayPx](const EncodableValue& answer) {
        const auto* text = answer.getIf<std::string>();
        IconBytes icon = text ? decodeIcon(*text) : std::nullopt;
        caches->storeIcon(path, displayPx, icon);
        return icon;
      })
      | vorlenta::futures::onFailed([caches = caches_, path, displayPx] {
        caches->storeIcon(path, displayPx, std::nullopt);
        return IconBytes();
      });
}

QFuture<QHash<QString, IconBytes>> FileIcons::icons(const QStringList& paths, double displayPx) {
  QHash<QString, IconBytes> out;
  const QStringList batch = splitCached(
      paths, out, [this, displayPx](const QString& p) { return caches_->cachedIcon(p, displayPx); },
      [](const QString&) { return IconBytes(); });
  if (batch.isEmpty()) return QtFuture::makeReadyFuture(out);
  EncodableMap args{{file_icons_wire::kArgPaths, pathList(batch)}, {file_icons_wire::kArgDisplayPx, displayPx}};
  return callHost(channel(), file_icons_wire::kGetIcons, std::move(args))
      | vorlenta::futures::then([caches = caches_, out, batch, displayPx](const EncodableValue& answer) mutable {
        // Runs over the batch and not over the answer: surplus elements are ignored, and a path
        // whose element is missing or no text gets none.
        for (qsizetype i = 0; i < batch.size(); ++i) {
          const EncodableValue* element = elementAt(answer, i);
          const auto* text = element ? element->getIf<std::string>() : nullptr;
          IconBytes icon = text ? decodeIcon(*text) : std::nullopt;
          caches->storeIcon(batch[i], displayPx, icon);
          out.insert(batch[i], std::move(icon));
        }
        return out;
      })
      | vorlenta::futures::onFailed([caches = caches_, out, batch, displayPx] {
        // One malformed text fails the step for the whole batch, so icons the loop above had
        // already stored are overwritten with none as well. `out` is this step's own copy, without
        // that loop's inserts.
        for (const QString& p : batch) caches->storeIcon(p, displayPx, std::nullopt);
        return out;  // none for the batch's paths
      });
}

QFuture<QHash<QString, QString>> FileIcons::displayNames(const QStringList& paths) {
  QHash<QString, QString> out;
  const QStringList batch = splitCached(
      paths, out, [this](const QString& p) -> const QString* { return caches_->names.find(p); },
      [](const QString& p) { return baseName(p); });
  if (batch.isEmpty()) return QtFuture::makeReadyFuture(out);
  return callHost(channel(), file_icons_wire::kGetDisplayNames, EncodableMap{{file_icons_wire::kArgPaths, pathList(batch)}})
      | vorlenta::futures::then([caches = caches_, out, batch](const EncodableValue& answer) mutable {
        for (qsizetype i = 0; i < batch.size(); ++i) {
          const EncodableValue* element = elementAt(answer, i);
          const auto* text = element ? element->getIf<std::string>() : nullptr;
          // An empty name from the host counts as no name, so a card never gets a blank label
          // where the path has a last component.
          const QString name = text && !text->empty() ? QString::fromStdString(*text) : baseName(batch[i]);
          caches->names.insert(batch[i], name);
          out.insert(batch[i], name);
        }
        return out;
      })
      | vorlenta::futures::onFailed([caches = caches_, out, batch] {
        for (const QString& p : batch) caches->names.insert(p, baseName(p));
        return out;  // the base names
      });
}

QFuture<QSet<QString>> FileIcons::hiddenPaths(const QStringList& paths) {
  // Flags are collected for every path, false ones included, because splitCached tells by the key
  // whether a path was handled. The set of hidden paths is drawn from them only at the end.
  QHash<QString, bool> flags;
  const QStringList batch = splitCached(
      paths, flags, [this](const QString& p) -> const bool* { return caches_->hidden.find(p); },
      [](const QString& p) { return !p.isEmpty() && dotRule(p); });
  auto result = [](const QHash<QString, bool>& flags) {
    QSet<QString> out;
    for (auto it = flags.constBegin(); it != flags.constEnd(); ++it)
      if (it.value()) out.insert(it.key());
    return out;
  };
  if (batch.isEmpty()) return QtFuture::makeReadyFuture(result(flags));
  return callHost(channel(), file_icons_wire::kGetHidden, EncodableMap{{file_icons_wire::kArgPaths, pathList(batch)}})
      | vorlenta::futures::then([caches = caches_, flags, batch, result](const EncodableValue& answer) mutable {
        for (qsizetype i = 0; i < batch.size(); ++i) {
          const EncodableValue* element = elementAt(answer, i);
          const bool* flag = element ? element->getIf<bool>() : nullptr;
          // An explicit false from the host wins over the dot rule, so ".config" can come out as
          // visible; the rule decides only when there is no boolean at this position.
          const bool hidden = flag ? *flag : dotRule(batch[i]);
          caches->hidden.insert(batch[i], hidden);
          flags.insert(batch[i], hidden);
        }
        return result(flags);
      })
      | vorlenta::futures::onFailed([caches = caches_, flags, batch, result] {
        for (const QString& p : batch) caches->hidden.insert(p, dotRule(p));
        return result(flags);  // the dot rule for the batch's paths
      });
}

// Compares the owner's old and new sets and changes counts only for the difference. With "/a"
// shown by two owners its count is 2; the first owner to drop it leaves 1 and the cached entries
// stay, the second removes the count and the entries.
void FileIcons::setListed(const void* owner, const QStringList& paths) {
  detail::FileIconCaches& c = *caches_;
  QSet<QString> now(paths.begin(), paths.end());
  now.remove(QString());
  // Taking the old set out also ends the listing when `now` is empty, since nothing is put back
  // below.
  const QSet<QString> before = c.listed.take(owner);
  for (const QString& p : now)
    if (!before.contains(p)) ++c.listings[p];
  for (const QString& p : before) {
    if (now.contains(p)) continue;
    const auto it = c.listings.find(p);
    // Another listing still shows the path, so its entries must stay.
    if (it != c.listings.end() && --*it > 0) continue;
    if (it != c.listings.end()) c.listings.erase(it);
    c.forget(p);
  }
  if (!now.isEmpty()) c.listed.insert(owner, std::move(now));
}

FileIcons::CacheSizes FileIcons::cacheSizes() const {
  return {caches_->icons.size(), caches_->names.size(), caches_->hidden.size()};
}

void FileIcons::rememberDisplayName(const QString& path, const QString& name) {
  if (!path.isEmpty() && !name.isEmpty()) caches_->names.insert(path, name);
}

// Splits at the last bar, because the path itself may hold one: "a|b|48" asks for "a|b" at 48.
QFuture<IconBytes> FileIcons::iconForKey(const QString& key) {
  const qsizetype bar = key.lastIndexOf('|');
  if (bar < 0) return icon(key, 0);
  bool ok = false;
  const double px = key.mid(bar + 1).toDouble(&ok);
  return icon(key.left(bar), ok && std::isfinite(px) ? px : 0);
}

}  // namespace app::shell
