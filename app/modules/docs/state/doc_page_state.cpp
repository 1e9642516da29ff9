#include "app/modules/docs/state/doc_page_state.h"

#include "app/core/foundation/debug_log.h"
#include "app/core/foundation/shared_preferences.h"
#include "app/modules/docs/data/document_dao.h"

#include <QSet>

namespace app::docs {

DocPageState::DocPageState(const vorlenta::Clock& clock, QObject* parent) : QObject(parent), clock_(clock) {}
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
  liveLoaded_ = false;
  ++searchGeneration_;
  searchResults_.clear();
  if (dao_) {
    wCats_ = dao_->watchDocCategories(this, [this](const std::vector<db::DocCategory>& rows) {
      categories_ = rows;
      emit changed();
    });
    wGroups_ = dao_->watchDocGroups(this, [this](const std::vector<db::DocGroup>& rows) {
      groups_ = rows;
      emit changed();
    });
    wLive_ = dao_->watchDocuments(this, [this](const std::vector<db::Document>& rows) {
      live_ = rows;
      liveLoaded_ = true;
      restartSearch();
      emit changed();
    });
    wTrash_ = dao_->watchTrashedDocuments(this, [this](const std::vector<db::Document>& rows) {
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

void DocPageState::setEditorRequest(const std::optional<db::Document>& doc) {
  editorRequest_ = doc;
  emit editorRequestChanged();
  emit changed();
}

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
  if (selectedView_ == QString::fromUtf8(kRecentView)) {
    if (!hasStoredPrefs(docViewKey(selectedView_, QString()))) setSortBy(DocSortBy::updatedAt);
    setUpdatedRange(DocUpdatedRange::next7Days);
  }
}

DocViewPrefs DocPageState::currentPrefs() const {
  const DocViewPrefs* p = prefs_map_.find(viewKey());
  return p ? *p : DocViewPrefs{};
}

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

void DocPageState::restartSearch() {
  const quint64 generation = ++searchGeneration_;
  const QString q = searchText_.trimmed().toLower();
  if (q.isEmpty()) {
    const bool had = !searchResults_.empty() || searchRunning_;
    searchResults_.clear();
    searchRunning_ = false;
    if (had) emit searchResultsChanged();
    return;
  }
  const DocViewPrefs p = currentPrefs();
  QStringList candidates;
  for (const auto& d : live_)
    if (!d.title.toLower().contains(q)) candidates << d.id;
  auto finish = [this, generation, q, p](const QSet<QString>& bodyHits) {
    if (generation != searchGeneration_) return;  // a newer search replaced this one
    std::vector<db::Document> hits;
    for (const auto& d : live_)
      if (d.title.toLower().contains(q) || bodyHits.contains(d.id)) hits.push_back(d);
    sortDocuments(hits, p.sortBy, p.order);
    searchResults_ = std::move(hits);
    searchRunning_ = false;
    emit searchResultsChanged();
  };
  if (!dao_ || candidates.isEmpty()) {
    finish({});
    return;
  }
  searchRunning_ = true;
  dao_->run([candidates, q](DocStore& s) {
        QSet<QString> wanted(candidates.begin(), candidates.end());
        QSet<QString> hits;
        s.x().forEachRow(QStringLiteral("SELECT doc_id, detail FROM document_details"), {},
                         [&](const db::StatementRow& r) {
                           const QString id = r.text(0);
                           if (wanted.contains(id) && deltaSearchText(r.text(1)).contains(q)) hits.insert(id);
                         });
        return hits;
      })
      .then(this, [finish](QSet<QString> hits) { finish(hits); })
      .onFailed(this, [this, generation](const db::DbError& e) {
        dlog(QStringLiteral("[docs] search failed: ") + e.message());
        if (generation != searchGeneration_) return;
        searchRunning_ = false;
        searchResults_.clear();
        emit searchResultsChanged();
      });
}

}  // namespace app::docs
