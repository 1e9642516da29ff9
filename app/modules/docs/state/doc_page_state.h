#pragma once
// DocPageState: the shared state of the documents page for the main engine's whole
// life (leaving the page and coming back keeps it).
//
// State the screens set: the selected view (a category id, "__doc_recent__" (the
// initial one) or "__doc_trashed__"), the selected document, the search text, the
// recent window (initially next7Days), the choices of each view (preference
// "doc_view_prefs") and the document open in the full-screen editor.
//
// Derived values, from the rows the bound DAO's streams deliver (empty until their
// first delivery): the categories, groups, live and trashed documents, the visible
// documents of the current view, the number of live documents per category, the
// trash count and, while the search text is not blank, the search results.
//
// Body texts: the search texts of the bodies are read on the database worker and kept
// per document until it is written again. A search reads only the bodies of the
// documents whose title does not match and whose text is not kept yet; a newer search
// text or a data change cancels an older search (its worker stops decoding bodies and
// its result is dropped). The rows' snippets come from the same texts, read in one
// batch for the rows that ask for them.

#include "app/modules/docs/state/doc_body_texts.h"
#include "app/modules/docs/state/doc_view.h"

#include "app/core/database/app_database.h"
#include "common/clock.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <atomic>

#include <memory>
#include <optional>
#include <vector>

namespace app {
class SharedPreferences;
}

namespace app::docs {

class DocumentDao;

class DocPageState : public QObject {
  Q_OBJECT

 public:
  explicit DocPageState(const vorlenta::Clock& clock = vorlenta::Clock::system(), QObject* parent = nullptr);
  ~DocPageState() override;

  // Follows the DAO of the current database; nullptr clears the data.
  void bindDao(std::shared_ptr<DocumentDao> dao);
  const std::shared_ptr<DocumentDao>& dao() const { return dao_; }
  // The store of "doc_view_prefs"; nullptr keeps the choices in memory only.
  void setPreferences(SharedPreferences* prefs) { prefs_ = prefs; }

  // --- state ---------------------------------------------------------------------------
  const std::optional<QString>& selectedView() const { return selectedView_; }
  void setSelectedView(const std::optional<QString>& view);
  const std::optional<QString>& selectedDocument() const { return selectedDocument_; }
  void setSelectedDocument(const std::optional<QString>& id);
  const QString& searchText() const { return searchText_; }
  void setSearchText(const QString& text);
  DocUpdatedRange updatedRange() const { return range_; }
  void setUpdatedRange(DocUpdatedRange range);
  const DocViewPrefsMap& viewPrefs() const { return prefs_map_; }
  // The document of the full-screen editor.
  const std::optional<db::Document>& editorRequest() const { return editorRequest_; }
  void setEditorRequest(const std::optional<db::Document>& doc);

  QString viewKey() const { return docViewKey(selectedView_, searchText_); }
  DocViewPrefs currentPrefs() const;
  DocGroupBy groupBy() const { return currentPrefs().groupBy; }
  DocSortBy sortBy() const { return currentPrefs().sortBy; }
  DocSortOrder sortOrder() const { return currentPrefs().order; }
  void setGroupBy(DocGroupBy v);
  void setSortBy(DocSortBy v);
  void setSortOrder(DocSortOrder v);
  // Reads "doc_view_prefs" into the state (synchronous: the store is in memory).
  void loadViewPrefs();
  bool hasStoredPrefs(const QString& key) const { return prefs_map_.find(key) != nullptr; }

  // The sidebar's choice: closes the full-screen editor, clears the selected document
  // and the search text, then selects the view.
  void selectView(const QString& view);
  // What the page does each time it is shown: loads the stored choices, clears the
  // selected document (or selects the pending one), clears the search text and, in
  // the recent view, sorts by update time when that view has no stored choices and
  // sets the window to the last seven days.
  void pageShown(const std::optional<QString>& pendingDocId);

  // --- data --------------------------------------------------------------------------------
  const std::vector<db::DocCategory>& categories() const { return categories_; }
  const std::vector<db::DocGroup>& groups() const { return groups_; }
  const std::vector<db::Document>& documents() const { return live_; }
  const std::vector<db::Document>& trashedDocuments() const { return trashed_; }
  bool documentsLoaded() const { return liveLoaded_; }
  std::vector<db::Document> visibleDocuments() const;
  const QHash<QString, int>& counts() const { return counts_; }
  int trashedCount() const { return int(trashed_.size()); }
  std::optional<db::Document> liveDocument(const QString& id) const;
  // The results of the current search text; empty while it runs or the text is blank.
  const std::vector<db::Document>& searchResults() const { return searchResults_; }
  bool searchRunning() const { return searchRunning_; }
  // The error text of the last search when it failed, else empty.
  const QString& searchError() const { return searchError_; }

  // The snippet text of a document's body (line breaks as blanks, trimmed); none until
  // read. Asking for a snippet that was not read for the document as it is now (never,
  // or before its last write) reads it (batched, on the worker), the old text showing
  // meanwhile; snippetsChanged() follows with the ids read. A body that cannot be read
  // gives "".
  std::optional<QString> snippet(const QString& docId) const;
  void requestSnippet(const QString& docId, int64_t docUpdatedAt);
  const DocBodyTexts& bodyTexts() const { return texts_; }

  // For tests and benchmarks: sets the rows as the streams would.
  void setRowsForTest(std::vector<db::DocCategory> cats, std::vector<db::DocGroup> groups,
                      std::vector<db::Document> live, std::vector<db::Document> trashed);

 signals:
  void changed();
  void searchResultsChanged();
  void editorRequestChanged();
  void snippetsChanged(const QStringList& docIds);

 private:
  void writePrefs(const DocViewPrefs& p);
  void restartSearch();
  void finishSearch(quint64 generation, const QString& q, const DocViewPrefs& p);
  void loadRequestedSnippets();
  // Reads the bodies of the documents (id → updated_at) into the texts; `done` runs on
  // this object's thread with whether every body was read (false: cancelled or failed).
  void readBodies(QHash<QString, int64_t> docs, std::shared_ptr<std::atomic_bool> cancel,
                  std::function<void(bool complete, const QString& error)> done);

  const vorlenta::Clock& clock_;
  std::shared_ptr<DocumentDao> dao_;
  SharedPreferences* prefs_ = nullptr;
  db::WatchHandle wCats_, wGroups_, wLive_, wTrash_;

  std::optional<QString> selectedView_ = QString::fromUtf8(kRecentView);
  std::optional<QString> selectedDocument_;
  QString searchText_;
  DocUpdatedRange range_ = DocUpdatedRange::next7Days;
  DocViewPrefsMap prefs_map_;
  std::optional<db::Document> editorRequest_;

  std::vector<db::DocCategory> categories_;
  std::vector<db::DocGroup> groups_;
  std::vector<db::Document> live_;
  std::vector<db::Document> trashed_;
  QHash<QString, int> counts_;
  bool liveLoaded_ = false;
  bool catsLoaded_ = false;
  bool groupsLoaded_ = false;
  bool trashLoaded_ = false;

  std::vector<db::Document> searchResults_;
  bool searchRunning_ = false;
  QString searchError_;
  quint64 searchGeneration_ = 0;
  std::shared_ptr<std::atomic_bool> searchCancel_;

  DocBodyTexts texts_;
  mutable QHash<QString, QString> snippets_;  // the snippets of the rows shown so far
  QSet<QString> snippetWanted_;
  QSet<QString> snippetLoading_;
  QSet<QString> snippetFailed_;
  QTimer snippetTimer_;
};

}  // namespace app::docs
