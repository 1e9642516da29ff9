/*
 * Keeps the page's choices and the database rows in memory and announces changes by signals. Rows
 * arrive through the watches set up in bindDao; a changed live list also drops the cached snippets
 * and restarts the search. Searching and snippets share one path: readBodies decodes the bodies
 * inside a DAO job, its continuation stores them in texts_, and a callback then publishes the
 * outcome. As that callback runs later, a search compares its generation with the current one
 * before it touches the results. Preferences are kept by view key, so the current view and search
 * text decide which entry a setter writes.
 */
#include "app/modules/docs/state/doc_page_state.h"

#include "app/core/foundation/debug_log.h"
#include "app/core/foundation/shared_preferences.h"
#include "app/modules/docs/data/document_dao.h"

#include <QSet>
#include "common/futures.h"

namespace app::docs {

namespace {

// What one read of bodies gives: the search texts of the wanted documents found, and
// whether every body was looked at (not cancelled).
struct BodyRead {
  std::vector<std::pair<QString, QString>> texts;
  bool complete = true;
};

// Up to this many bodies are read by id; more by one pass over the table.
constexpr qsizetype kReadByIdLimit = 200;

}  // namespace

DocPageState::DocPageState(const vorlenta::Clock& clock, QObject* parent) : QObject(parent), clock_(clock) {
  snippetTimer_.setSingleShot(true);
  // With interval 0 the timer fires once control is back in the event loop, so the requests made
  // until then share one read.
  snippetTimer_.setInterval(0);
  connect(&snippetTimer_, &QTimer::timeout, this, &DocPageState::loadRequestedSnippets);
}
DocPageState::~DocPageState() = default;

void DocPageState::bindDao(std::shared_ptr<DocumentDao> dao) {
  wCats_.cancel();
  wGroups_.cancel();
  wLive_.cancel();
  wTrash_.cancel();
  dao_ = std::move(dao);
  categories_.clear();
  groups_.clear();
  live_.clear();
  trashed_.clear();
  counts_.clear();
  liveLoaded_ = catsLoaded_ = groupsLoaded_ = trashLoaded_ = false;
  // A search callback still pending from the former DAO now returns early; the cancel flag alone
  // would only spare decoding work.
  ++searchGeneration_;
  if (searchCancel_) searchCancel_->store(true);
  searchCancel_.reset();
  searchResults_.clear();
  texts_ = DocBodyTexts();
  snippets_.clear();
  snippetWanted_.clear();
  snippetLoading_.clear();
  snippetFailed_.clear();
  if (dao_) {
    // A stream that delivers the rows it delivered before (another table of the same
    // write changed) changes nothing.
    wCats_ = dao_->watchDocCategories(this, [this](const std::vector<db::DocCategory>& rows) {
      // The flag matters for an empty first delivery: it equals the cleared list and would
      // otherwise be dropped without a signal.
      if (catsLoaded_ && rows == categories_) return;
      catsLoaded_ = true;
      categories_ = rows;
      emit changed();
    });
    wGroups_ = dao_->watchDocGroups(this, [this](const std::vector<db::DocGroup>& rows) {
      if (groupsLoaded_ && rows == groups_) return;
      groupsLoaded_ = true;
      groups_ = rows;
      emit changed();
    });
    wLive_ = dao_->watchDocuments(this, [this](const std::vector<db::Document>& rows) {
      if (liveLoaded_ && rows == live_) return;
      live_ = rows;
      counts_ = docCounts(live_);
      liveLoaded_ = true;
      texts_.retain(live_);
      snippets_.clear();  // made again for the rows shown
      // Comes after live_ and texts_ are updated, because it picks the bodies to read from both.
      restartSearch();
      emit changed();
    });
    wTrash_ = dao_->watchTrashedDocuments(this, [this](const std::vector<db::Document>& rows) {
      if (trashLoaded_ && rows == trashed_) return;
      trashLoaded_ = true;
      trashed_ = rows;
      emit changed();
    });
  }
  emit changed();
}

void DocPageState::setRowsForTest(std::vector<db::DocCategory> cats, std::vector<db::DocGroup> groups,
                                  std::vector<db::Document> live, std::vector<db::Document> trashed) {
  categories_ = std::move(cats);
  groups_ = std::move(groups);
  live_ = std::move(live);
  trashed_ = std::move(trashed);
  counts_ = docCounts(live_);
  liveLoaded_ = true;
  restartSearch();
  emit changed();
}

void DocPageState::setSelectedView(const std::optional<QString>& view) {
  if (view == selectedView_) return;
  selectedView_ = view;
  emit changed();
}

void DocPageState::setSelectedDocument(const std::optional<QString>& id) {
  if (id == selectedDocument_) return;
  selectedDocument_ = id;
  emit changed();
}

void DocPageState::setSearchText(const QString& text) {
  if (text == searchText_) return;
  searchText_ = text;
  restartSearch();
  emit changed();
}

void DocPageState::setUpdatedRange(DocUpdatedRange range) {
  if (range == range_) return;
  range_ = range;
  emit changed();
}

// Has no equality check, unlike the setters above: setting the same document again still emits
// both signals.
void DocPageState::setEditorRequest(const std::optional<db::Document>& doc) {
  editorRequest_ = doc;
  emit editorRequestChanged();
  emit changed();
}

// Each setter emits its own signals, so listeners may run several times before the new view is in
// place. The search text is blank by the time the view changes, so no search has to be restarted
// for it.
void DocPageState::selectView(const QString& view) {
  setEditorRequest(std::nullopt);
  setSelectedDocument(std::nullopt);
  setSearchText(QString());
  setSelectedView(view);
}

void DocPageState::pageShown(const std::optional<QString>& pendingDocId) {
  loadViewPrefs();
  setSelectedDocument(pendingDocId);
  setSearchText(QString());
  // The stored choices must be loaded and the search text cleared before this point: the check
  // uses the key for a blank search, and setSortBy writes under viewKey(), which is then the same
  // key.
  if (selectedView_ == QString::fromUtf8(kRecentView)) {
    if (!hasStoredPrefs(docViewKey(selectedView_, QString()))) setSortBy(DocSortBy::updatedAt);
    setUpdatedRange(DocUpdatedRange::next7Days);
  }
}

DocViewPrefs DocPageState::currentPrefs() const {
  const DocViewPrefs* p = prefs_map_.find(viewKey());
  return p ? *p : DocViewPrefs{};
}

// Stores the choices under the current view key and writes the whole map out. The search is
// restarted because results are sorted when it finishes; if no body has to be read, that happens
// before changed() is emitted.
void DocPageState::writePrefs(const DocViewPrefs& p) {
  prefs_map_.set(viewKey(), p);
  if (prefs_) {
    // A failing write is ignored: the choice stays in memory for this run.
    prefs_->setString(QString::fromLatin1(kDocViewPrefsKey), serializeDocViewPrefs(prefs_map_));
  }
  restartSearch();
  emit changed();
}

void DocPageState::setGroupBy(DocGroupBy v) {
  DocViewPrefs p = currentPrefs();
  p.groupBy = v;
  writePrefs(p);
}
void DocPageState::setSortBy(DocSortBy v) {
  DocViewPrefs p = currentPrefs();
  p.sortBy = v;
  writePrefs(p);
}
void DocPageState::setSortOrder(DocSortOrder v) {
  DocViewPrefs p = currentPrefs();
  p.order = v;
  writePrefs(p);
}

// Replaces the whole map rather than merging into it. A missing or unparsable text leaves the
// choices in memory as they are.
void DocPageState::loadViewPrefs() {
  if (!prefs_) return;
  const std::optional<QString> text = prefs_->getString(QString::fromLatin1(kDocViewPrefsKey));
  if (!text) return;
  if (auto map = parseDocViewPrefs(*text)) {
    prefs_map_ = std::move(*map);
    emit changed();
  }
}

std::vector<db::Document> DocPageState::visibleDocuments() const {
  const DocViewPrefs p = currentPrefs();
  return docs::visibleDocuments(selectedView_, p.sortBy, p.order, cutoffSeconds(range_, clock_.nowLocal()), live_,
                                trashed_);
}

std::optional<db::Document> DocPageState::liveDocument(const QString& id) const {
  for (const auto& d : live_)
    if (d.id == id) return d;
  return std::nullopt;
}

// Ends the running search and starts one for the current text, sort choices and live rows. The
// generation and the cancel flag are both needed: the flag stops decoding, while the generation
// rejects a job that finished before it saw the flag.
void DocPageState::restartSearch() {
  const quint64 generation = ++searchGeneration_;
  if (searchCancel_) searchCancel_->store(true);
  searchCancel_.reset();
  const QString q = searchText_.trimmed().toLower();
  if (q.isEmpty()) {
    const bool had = !searchResults_.empty() || searchRunning_ || !searchError_.isEmpty();
    searchResults_.clear();
    searchRunning_ = false;
    searchError_.clear();
    if (had) emit searchResultsChanged();
    return;
  }
  const DocViewPrefs p = currentPrefs();
  // Only documents whose body can still decide the match are read. With the query "plan", a
  // document titled "Plan B" is already a hit, while "Notes" is read unless its kept text is
  // fresh.
  QHash<QString, int64_t> unread;
  for (const auto& d : live_)
    if (!texts_.isFresh(d.id, d.updatedAt) && !d.title.toLower().contains(q)) unread.insert(d.id, d.updatedAt);
  // Nothing to read, or nothing to read with: the search finishes at once from the titles and the
  // kept texts.
  if (!dao_ || unread.isEmpty()) {
    finishSearch(generation, q, p);
    return;
  }
  searchRunning_ = true;
  searchCancel_ = std::make_shared<std::atomic_bool>(false);
  // The completeness argument is ignored: the flag is set only where the generation is raised too,
  // so a cancelled read is already turned away by the check below.
  readBodies(std::move(unread), searchCancel_, [this, generation, q, p](bool, const QString& error) {
    if (generation != searchGeneration_) return;  // a newer search replaced this one
    searchCancel_.reset();
    if (!error.isEmpty()) {
      dlog(QStringLiteral("[docs] search failed: ") + error);
      searchRunning_ = false;
      searchResults_.clear();
      searchError_ = error;
      emit searchResultsChanged();
      return;
    }
    finishSearch(generation, q, p);
  });
}

// Expects `q` trimmed and lower-cased, and sorts by the choices taken when the search started. A
// title hit skips the body test, so a document matching in both is listed once.
void DocPageState::finishSearch(quint64 generation, const QString& q, const DocViewPrefs& p) {
  if (generation != searchGeneration_) return;
  std::vector<db::Document> hits;
  for (const auto& d : live_) {
    if (d.title.toLower().contains(q)) {
      hits.push_back(d);
      continue;
    }
    const QString* text = texts_.searchText(d.id);
    if (text && text->contains(q)) hits.push_back(d);
  }
  sortDocuments(hits, p.sortBy, p.order);
  searchResults_ = std::move(hits);
  searchRunning_ = false;
  searchError_.clear();
  emit searchResultsChanged();
}

// Callers make sure that dao_ is set and `docs` is not empty; an empty map would produce "IN ()".
// The job captures only the ids and the flag, never this object, and hands its texts to the
// continuation. A database failure reaches `done` with a non-empty error, "error" if it has no
// message, since restartSearch recognises failure by that text.
void DocPageState::readBodies(QHash<QString, int64_t> docs, std::shared_ptr<std::atomic_bool> cancel,
                              std::function<void(bool complete, const QString& error)> done) {
  const int64_t readAt = clock_.nowSeconds();  // no later than the actual read
  const QStringList ids = docs.keys();
  dao_->run([ids, cancel](DocStore& s) {
        BodyRead r;
        const QSet<QString> wanted(ids.begin(), ids.end());
        auto onRow = [&](const db::StatementRow& row) {
          // The row loop is not stopped on cancellation; the remaining rows just pass through
          // without being decoded.
          if (!r.complete) return;
          if (cancel && cancel->load(std::memory_order_relaxed)) {
            r.complete = false;
            return;
          }
          const QString id = row.text(0);
          if (wanted.contains(id)) r.texts.emplace_back(id, deltaSearchText(row.text(1)));
        };
        // 200 ids still give one query with 200 placeholders, 201 read the whole table; there the
        // `wanted` test picks out the rows.
        if (ids.size() <= kReadByIdLimit) {
          db::SqlParams params;
          QStringList marks;
          for (const QString& id : ids) {
            params.emplace_back(id);
            marks << QStringLiteral("?");
          }
          s.x().forEachRow(
              QStringLiteral("SELECT doc_id, detail FROM document_details WHERE doc_id IN (%1)").arg(marks.join(',')),
              params, onRow);
        } else {
          s.x().forEachRow(QStringLiteral("SELECT doc_id, detail FROM document_details"), {}, onRow);
        }
        return r;
      })
      | vorlenta::futures::then(this,
            [this, docs, readAt, done](BodyRead r) {
              // Texts from a cancelled read are stored as well, so the next search can use them.
              // Missing rows count as empty bodies only after a complete read, because otherwise
              // they may simply not have been reached.
              QSet<QString> found;
              for (auto& [id, text] : r.texts) {
                found.insert(id);
                snippets_.remove(id);
                texts_.store(id, docs.value(id), readAt, std::move(text));
              }
              // A document without a stored body has the empty text.
              if (r.complete)
                for (auto it = docs.cbegin(); it != docs.cend(); ++it)
                  if (!found.contains(it.key())) texts_.store(it.key(), it.value(), readAt, QString());
              // Called after the texts are stored, since both callbacks look them up.
              done(r.complete, QString());
            })
      | vorlenta::futures::onFailed(this, [done](const db::DbError& e) { done(false, e.message().isEmpty() ? QStringLiteral("error") : e.message()); });
}

// Fills the cache although const. A kept text wins over an earlier failure; no value means not
// read yet, while an empty string means read or failed with nothing to show. A body "a\nb\n" gives
// "a b".
std::optional<QString> DocPageState::snippet(const QString& docId) const {
  if (auto it = snippets_.constFind(docId); it != snippets_.cend()) return *it;
  if (const QString* t = texts_.searchText(docId)) {
    QString s = *t;
    s.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return *snippets_.insert(docId, s.trimmed());
  }
  if (snippetFailed_.contains(docId)) return QString();
  return std::nullopt;
}

void DocPageState::requestSnippet(const QString& docId, int64_t docUpdatedAt) {
  if (texts_.readFor(docId, docUpdatedAt) || snippetFailed_.contains(docId) || snippetLoading_.contains(docId)) return;
  snippetWanted_.insert(docId);
  if (!snippetTimer_.isActive()) snippetTimer_.start();
}

void DocPageState::loadRequestedSnippets() {
  if (snippetWanted_.isEmpty()) return;
  QHash<QString, int64_t> docs;
  for (const auto& d : live_)
    if (snippetWanted_.contains(d.id)) docs.insert(d.id, d.updatedAt);
  QStringList gone;
  for (const QString& id : std::as_const(snippetWanted_))
    if (!docs.contains(id)) gone << id;
  for (const QString& id : gone) snippetFailed_.insert(id);  // not a live document: no body to show
  // Emptied before the read starts, so requests arriving meanwhile form the next batch;
  // snippetLoading_ keeps the ids in flight out of it.
  snippetWanted_.clear();
  if (docs.isEmpty() || !dao_) {
    emit snippetsChanged(gone);
    return;
  }
  // Taken before `docs` is moved away; the callback needs the ids to clear their loading marks.
  const QStringList ids = docs.keys();
  for (const QString& id : ids) snippetLoading_.insert(id);
  readBodies(std::move(docs), nullptr, [this, ids, gone](bool complete, const QString&) {
    for (const QString& id : ids) {
      snippetLoading_.remove(id);
      // No cancel flag was passed, so an incomplete read means a failure. A document with an older
      // text keeps showing it and is not marked failed.
      if (!complete && !texts_.searchText(id)) snippetFailed_.insert(id);
    }
    emit snippetsChanged(ids + gone);
  });
}

}  // namespace app::docs
