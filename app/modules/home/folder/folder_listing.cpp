/*
 * Reads a folder in the background and builds a card's listing in steps: scan, hidden entries out,
 * display names, icons, publish. Each step starts when the future before it completes, and an
 * error, an empty list or an absent service ends the chain early with what has been gathered.
 * refresh() numbers its runs, and publish() accepts only the newest, though an overtaken run still
 * completes its future. Callbacks share the alive_ flag, which tells them whether the object still
 * exists. publish() also sets up the watching that leads to the next run: the folder itself after
 * success, a folder above it after an error.
 */
#include "app/modules/home/folder/folder_listing.h"

#include <QFileInfo>

#include <QtConcurrent>

#include "app/modules/home/folder/folder_scan.h"
#include "app/modules/home/folder/folder_watch.h"
#include "common/futures.h"

namespace app::home {

namespace fut = vorlenta::futures;
using app::shell::IconBytes;

// Numbers are indexes into `pictures`, so that list may only grow at its end. Three paths of which
// the first two visited have equal bytes get 0, 0 and 1, with two pictures stored. A missing or
// empty picture is recorded as kNone.
void FolderIcons::add(const QHash<QString, IconBytes>& icons) {
  idByPath.reserve(idByPath.size() + icons.size());
  for (auto it = icons.constBegin(); it != icons.constEnd(); ++it) {
    int id = kNone;
    if (it.value() && !it.value()->isEmpty()) {
      const auto known = idByPicture_.constFind(*it.value());
      if (known != idByPicture_.constEnd()) {
        id = *known;
      } else {
        id = int(pictures.size());
        pictures.append(*it.value());
        idByPicture_.insert(pictures.constLast(), id);
      }
    }
    idByPath.insert(it.key(), id);
  }
}

FolderIcons FolderIcons::from(const QHash<QString, IconBytes>& icons) {
  FolderIcons out;
  out.add(icons);
  return out;
}

namespace {

// Icons of a large folder are asked for in parts, one after another: one answer for
// tens of thousands of paths would hold several copies of every path's picture at
// once (the host's, the message's, the decoded one). A folder of up to this many
// entries is still asked in one call.
constexpr qsizetype kIconPart = 2000;

// State of one fetch, kept alive by the callback of the part under way. `next` is the index of the
// first path not yet asked for.
struct IconFetch {
  std::function<QFuture<QHash<QString, IconBytes>>(const QStringList&, double)> icons;
  QStringList paths;
  double px = 0;
  qsizetype next = 0;
  FolderIcons table;
  fut::PromisePtr<FolderIcons> promise = fut::makePromise<FolderIcons>();
  std::function<bool()> wanted;  // false once the card closed or a newer listing started
};

// Runs once per part and once more to finish: 4500 paths are asked for as 2000, 2000 and 500, and
// the fourth call resolves the promise. When the result is no longer wanted, it resolves early
// with the icons gathered so far, so the waiting chain still ends. A failed part does not stop the
// later ones.
void fetchNextPart(const std::shared_ptr<IconFetch>& f) {
  if (!f->wanted() || f->next >= f->paths.size()) {
    fut::resolve(f->promise, std::exchange(f->table, {}));
    return;
  }
  const QStringList part = f->paths.mid(f->next, kIconPart);
  f->next += part.size();
  fut::whenDone(f->icons(part, f->px), [f](QFuture<QHash<QString, IconBytes>> done) {
    try {
      f->table.add(fut::takeResult(done));
    } catch (...) {
      // This part's paths have no icon.
    }
    fetchNextPart(f);
  });
}

QFuture<FolderIcons> fetchIcons(const FolderShellServices& services, QStringList paths, double px,
                                std::function<bool()> wanted) {
  auto f = std::make_shared<IconFetch>();
  f->icons = services.icons;
  f->paths = std::move(paths);
  f->px = px;
  f->wanted = std::move(wanted);
  fetchNextPart(f);
  return f->promise->future();
}

}  // namespace

QHash<QString, IconBytes> FolderListingSource::icons() const {
  QHash<QString, IconBytes> out;
  out.reserve(icons_.idByPath.size());
  for (auto it = icons_.idByPath.constBegin(); it != icons_.idByPath.constEnd(); ++it)
    out.insert(it.key(), *it == FolderIcons::kNone ? IconBytes() : IconBytes(icons_.pictures.at(*it)));
  return out;
}

FolderListingSource::FolderListingSource(QString path, FolderShellServices services, QObject* parent)
    : QObject(parent), path_(std::move(path)), services_(std::move(services)) {}

// Callbacks under way hold their own reference to the flag, so they can still read it after this
// object is gone.
FolderListingSource::~FolderListingSource() {
  *alive_ = false;
  if (services_.listed) services_.listed(this, {});
}

void FolderListingSource::setSort(FolderSortKey key, bool descending) {
  if (key == sortKey_ && descending == descending_) return;
  sortKey_ = key;
  descending_ = descending;
  refresh();
}

void FolderListingSource::setIconPx(int px) {
  if (px == iconPx_) return;
  iconPx_ = px;
  refresh();
}

bool FolderListingSource::watching() const { return watcher_ && watcher_->watching(); }

void FolderListingSource::ensureWatch() {
  delete returnWatcher_;
  returnWatcher_ = nullptr;
  if (watching()) return;
  delete watcher_;
  watcher_ = new FolderWatcher(path_, services_.watchDebounceMs, this);
  connect(watcher_, &FolderWatcher::tick, this, [this] {
    // After a failed listing the folder's own ticks are ignored; the watcher on a folder above
    // brings the next read.
    if (listing_ && !listing_->error) refresh();
  });
  // The folder itself went away: read it once more so the card says so.
  connect(watcher_, &FolderWatcher::watchEnded, this, [this] { refresh(); });
}

void FolderListingSource::watchForReturn() {
  if (path_.isEmpty()) return;
  if (returnWatcher_ && returnWatcher_->watching()) return;
  delete returnWatcher_;
  returnWatcher_ = nullptr;
  QString above = path_;
  // Climbs one folder at a time: for "/a/b/c" with only "/a" watchable, it tries "/a/b", drops it
  // and stays with "/a". At the root the parent equals the path itself, which ends the climb.
  for (int depth = 0; depth < 64; ++depth) {
    const QString next = QFileInfo(above).path();
    if (next.isEmpty() || next == above) return;
    above = next;
    auto* w = new FolderWatcher(above, services_.watchDebounceMs, this);
    if (!w->watching()) {
      delete w;
      continue;
    }
    returnWatcher_ = w;
    connect(w, &FolderWatcher::tick, this, [this] { refresh(); });
    // The folder above went too: look further up after listing once more.
    connect(w, &FolderWatcher::watchEnded, this, [this] { refresh(); });
    return;
  }
}

QFuture<FolderListing> FolderListingSource::refresh() {
  const quint64 generation = ++generation_;
  auto promise = fut::makePromise<FolderListing>();
  // The settings are copied here because the scan runs on another thread and must not touch this
  // object. Later changes take effect through a new run.
  const QString path = path_;
  const bool desc = descending_;
  const FolderSortKey key = sortKey_;
  const int px = iconPx_;
  const std::shared_ptr<bool> alive = alive_;
  QFuture<FolderListing> scan = QtConcurrent::run([path, desc, key] { return scanFolder(path, desc, key); });
  fut::whenDone(scan, [this, alive, promise, generation, px](QFuture<FolderListing> done) {
    // This test must come before any use of a member, since `this` may already be gone.
    if (!*alive) return fut::rejectWith(promise, std::runtime_error("folder card closed"));
    FolderListing listing;
    try {
      listing = fut::moveResult(done);
    } catch (const std::exception& e) {
      // A scan that throws becomes a listing with an error, so it is still published and the wait
      // for the folder's return begins.
      listing.error = QString::fromUtf8(e.what());
    }
    // Told before the hidden entries are dropped, so their paths count as listed too. An overtaken
    // run must not replace the newer run's paths.
    if (generation == generation_ && services_.listed) {
      QStringList all;
      all.reserve(qsizetype(listing.items.size()));
      for (const FolderItem& item : listing.items) all << item.path;
      services_.listed(this, all);
    }
    auto finish = [this, alive, promise, generation](FolderListing l, FolderIcons icons) {
      if (!*alive) return fut::rejectWith(promise, std::runtime_error("folder card closed"));
      // publish() gets a copy because the same listing then goes into the promise. The order means
      // that whoever waits on the future of the newest run finds it already published.
      publish(generation, l, std::move(icons));
      fut::resolve(promise, std::move(l));
    };
    if (listing.error || listing.items.empty() || !services_.hiddenPaths) return finish(std::move(listing), {});
    auto shared = std::make_shared<FolderListing>(std::move(listing));
    QStringList paths;
    paths.reserve(qsizetype(shared->items.size()));
    for (const FolderItem& item : shared->items) paths << item.path;
    fut::whenDone(services_.hiddenPaths(paths), [this, alive, shared, finish, px, generation](QFuture<QSet<QString>> hiddenDone) {
      if (!*alive) return finish({}, {});
      QSet<QString> hidden;
      try {
        hidden = fut::takeResult(hiddenDone);
      } catch (...) {
      }
      // If the query failed, `hidden` is empty and all entries stay.
      if (!hidden.isEmpty())
        std::erase_if(shared->items, [&hidden](const FolderItem& item) { return hidden.contains(item.path); });
      QStringList kept;
      kept.reserve(qsizetype(shared->items.size()));
      for (const FolderItem& item : shared->items) kept << item.path;
      if (kept.isEmpty() || !services_.displayNames) return finish(std::move(*shared), {});
      fut::whenDone(services_.displayNames(kept), [this, alive, shared, finish, kept, px, generation](
                                                      QFuture<QHash<QString, QString>> namesDone) {
        if (!*alive) return finish({}, {});
        try {
          const QHash<QString, QString> names = fut::takeResult(namesDone);
          for (FolderItem& item : shared->items) {
            const auto it = names.constFind(item.path);
            // Entries without an answer keep displayName unset, so shownName() falls back to the
            // file name.
            if (it != names.constEnd()) item.displayName = *it;
          }
        } catch (...) {
        }
        if (!services_.icons) return finish(std::move(*shared), {});
        // The flag is tested first, so generation_ is not read from a destroyed object. A newer
        // refresh() thus stops the fetch before its next part.
        auto wanted = [this, alive, generation] { return *alive && generation == generation_; };
        fut::whenDone(fetchIcons(services_, kept, px, wanted), [shared, finish](QFuture<FolderIcons> iconsDone) {
          FolderIcons icons;
          try {
            icons = fut::moveResult(iconsDone);
          } catch (...) {
          }
          finish(std::move(*shared), std::move(icons));
        });
      });
    });
  });
  return promise->future();
}

void FolderListingSource::publish(quint64 generation, FolderListing listing, FolderIcons icons) {
  // If run 4 arrives after run 5 has started, 4 differs from 5 and is dropped, leaving listing,
  // icons and watchers as they were.
  if (generation != generation_) return;  // a newer listing is on its way
  listing_ = std::move(listing);
  icons_ = std::move(icons);
  if (!listing_->error) ensureWatch();
  else watchForReturn();
  // Emitted last, so receivers see the listing together with the icons of the same run.
  emit listingChanged();
}

}  // namespace app::home
