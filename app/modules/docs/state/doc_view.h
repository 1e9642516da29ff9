#pragma once
// The view choices of the documents page and the pure rules over them: the view
// keys, the enums of grouping, sort key, order and recent window (their stored index
// is their position), the stored form of the per-view choices (preference
// "doc_view_prefs"), the recent window's cut-off, the document comparator, the
// visible documents of a view, and the search text of a stored body.

#include "app/core/database/tables.h"

#include <QDateTime>
#include <QHash>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace app::docs {

inline constexpr const char* kDocViewPrefsKey = "doc_view_prefs";
inline constexpr const char* kRecentView = "__doc_recent__";
inline constexpr const char* kTrashView = "__doc_trashed__";
inline constexpr const char* kNoViewKey = "__all__";
inline constexpr const char* kSearchViewKey = "__search__";

enum class DocGroupBy { groupName, priority, createdAt, none };
enum class DocSortBy { createdAt, updatedAt, title, priority };
enum class DocSortOrder { asc, desc };
// next7Days is a window of the past seven days, like the others.
enum class DocUpdatedRange { all, today, last3Days, next7Days, lastMonth, lastHalfYear, lastYear };

inline constexpr std::array<const char*, 4> kDocGroupByLabels{"分组名称", "优先级", "创建时间", "无"};
inline constexpr std::array<const char*, 4> kDocSortByLabels{"创建时间", "修改时间", "标题首字", "优先级"};
inline constexpr std::array<const char*, 2> kDocSortOrderLabels{"升序", "降序"};
inline constexpr std::array<const char*, 7> kDocUpdatedRangeLabels{"所有时间", "今天",   "近3天", "近7天",
                                                                   "近1月",    "近半年", "近1年"};

QString label(DocGroupBy v);
QString label(DocSortBy v);
QString label(DocSortOrder v);
QString label(DocUpdatedRange v);

struct DocViewPrefs {
  DocGroupBy groupBy = DocGroupBy::groupName;
  DocSortBy sortBy = DocSortBy::createdAt;
  DocSortOrder order = DocSortOrder::desc;
  friend bool operator==(const DocViewPrefs&, const DocViewPrefs&) = default;
};

// View key → choices, in the order they were first set (the order they are stored).
class DocViewPrefsMap {
 public:
  using Entry = std::pair<QString, DocViewPrefs>;
  const DocViewPrefs* find(const QString& key) const;
  void set(const QString& key, const DocViewPrefs& prefs);
  bool isEmpty() const { return entries_.empty(); }
  const std::vector<Entry>& entries() const { return entries_; }
  friend bool operator==(const DocViewPrefsMap&, const DocViewPrefsMap&) = default;

 private:
  std::vector<Entry> entries_;
};

// "__search__" when the trimmed search text is not empty; else the selection; else "__all__".
QString docViewKey(const std::optional<QString>& selection, const QString& searchText);

// Reads the stored text: entries whose value is an array of at least three integers
// with grouping 0..3, sort key 0..3 and order 0..1 are kept, the others dropped.
// None when the text is absent, empty, not a JSON object or keeps no entry.
std::optional<DocViewPrefsMap> parseDocViewPrefs(const QString& text);
QString serializeDocViewPrefs(const DocViewPrefsMap& map);

// The earliest updated_at the recent view shows, or none for `all`. `now` is taken
// in the local zone. Months before January run into the year before, and a day past
// the end of the target month runs into the month after (31 March, one month back,
// is 3 March; 29 February 2024, one year back, is 1 March 2023).
std::optional<int64_t> cutoffSeconds(DocUpdatedRange range, const QDateTime& now);

// The document comparator: pinned first; then the sort key ascending (title by UTF-16
// code units), reversed by desc; the id breaks ties so that the order is stable.
bool docLess(const db::Document& a, const db::Document& b, DocSortBy sortBy, DocSortOrder order);
void sortDocuments(std::vector<db::Document>& docs, DocSortBy sortBy, DocSortOrder order);

// The documents a view lists: the trash newest change first whatever the choices;
// the recent view (within the cut-off when there is one) and a category sorted with
// the comparator.
std::vector<db::Document> visibleDocuments(const std::optional<QString>& selection, DocSortBy sortBy,
                                           DocSortOrder order, std::optional<int64_t> recentCutoff,
                                           const std::vector<db::Document>& live,
                                           const std::vector<db::Document>& trashed);

// Category id → number of live documents in it (categories without any are absent).
QHash<QString, int> docCounts(const std::vector<db::Document>& live);

// The search text of a stored body: its non-empty text inserts joined, in lower case;
// "" for an absent body, one that is not a JSON array, or one holding a non-object.
QString deltaSearchText(const QString& body);
// The snippet text: the search text with line breaks turned into blanks, trimmed.
QString docDeltaPlainText(const QString& body);

// A search over the live documents: the title hits (lower-cased title contains the
// trimmed lower-cased query) first, then the others whose body's search text
// contains it (`bodyOf` answers the stored body, none without a detail row), all
// sorted with the comparator.
std::vector<db::Document> searchDocuments(const QString& query, const std::vector<db::Document>& live,
                                          const std::function<std::optional<QString>(const QString& id)>& bodyOf,
                                          DocSortBy sortBy, DocSortOrder order);

}  // namespace app::docs
