/*
 * Supplies the stateless rules behind the documents page, working on values passed in and keeping
 * nothing between calls. docViewKey names the active view, and that key looks up its choices in a
 * DocViewPrefsMap, which is read from and written to JSON text. The sort key and order then go to
 * visibleDocuments or searchDocuments, which copy matching documents out of the live list and hand
 * them to sortDocuments. docLess is the single comparator behind both; the trash alone has its own
 * order. cutoffSeconds gives the time limit that visibleDocuments takes for the recent view.
 */
#include "app/modules/docs/state/doc_view.h"

#include "common/json.h"

#include <QTime>

#include <algorithm>

namespace app::docs {

namespace {
// Looks a label up by enum position, so a label array must keep the order of its enum. An index
// outside the array, such as a bad cast would give, yields a null string instead of reading past
// the end.
template <size_t N>
QString labelAt(const std::array<const char*, N>& labels, int i) {
  return (i >= 0 && size_t(i) < N) ? QString::fromUtf8(labels[size_t(i)]) : QString();
}
}  // namespace

QString label(DocGroupBy v) { return labelAt(kDocGroupByLabels, int(v)); }
QString label(DocSortBy v) { return labelAt(kDocSortByLabels, int(v)); }
QString label(DocSortOrder v) { return labelAt(kDocSortOrderLabels, int(v)); }
QString label(DocUpdatedRange v) { return labelAt(kDocUpdatedRangeLabels, int(v)); }

const DocViewPrefs* DocViewPrefsMap::find(const QString& key) const {
  for (const auto& e : entries_)
    if (e.first == key) return &e.second;
  return nullptr;
}

// Overwrites in place when the key exists, so a changed view keeps its original position; a new
// key goes to the end. This keeps keys unique, which find relies on when it stops at the first
// match.
void DocViewPrefsMap::set(const QString& key, const DocViewPrefs& prefs) {
  for (auto& e : entries_) {
    if (e.first == key) {
      e.second = prefs;
      return;
    }
  }
  entries_.emplace_back(key, prefs);
}

// Search outranks the selection: with a category selected and "abc" typed the key is the search
// key, while a search text of blanks only falls through to the category.
QString docViewKey(const std::optional<QString>& selection, const QString& searchText) {
  if (!searchText.trimmed().isEmpty()) return QString::fromUtf8(kSearchViewKey);
  if (selection) return *selection;
  return QString::fromUtf8(kNoViewKey);
}

std::optional<DocViewPrefsMap> parseDocViewPrefs(const QString& text) {
  if (text.isEmpty()) return std::nullopt;
  // Named local on purpose: the string_view passed to the parser points into this buffer.
  const QByteArray utf8 = text.toUtf8();
  auto doc = vorlenta::json::parse(std::string_view(utf8.constData(), size_t(utf8.size())));
  if (!doc || !doc->is_object()) return std::nullopt;
  DocViewPrefsMap map;
  for (auto it = doc->begin(); it != doc->end(); ++it) {
    const auto& v = it.value();
    if (!v.is_array() || v.size() < 3) continue;
    // Only JSON integers pass, so 1.0 or "1" drops the entry. Elements after the third are
    // ignored.
    if (!v[0].is_number_integer() || !v[1].is_number_integer() || !v[2].is_number_integer()) continue;
    const int64_t g = v[0].get<int64_t>(), s = v[1].get<int64_t>(), o = v[2].get<int64_t>();
    // The range check has to come before the enum casts below. The bounds repeat the enum sizes,
    // so a new enumerator needs its bound raised here or its stored entries are dropped.
    if (g < 0 || g > 3 || s < 0 || s > 3 || o < 0 || o > 1) continue;
    map.set(QString::fromStdString(it.key()), DocViewPrefs{DocGroupBy(g), DocSortBy(s), DocSortOrder(o)});
  }
  if (map.isEmpty()) return std::nullopt;
  return map;
}

QString serializeDocViewPrefs(const DocViewPrefsMap& map) {
  vorlenta::json::Json obj = vorlenta::json::Json::object();
  for (const auto& [key, p] : map.entries())
    obj[key.toStdString()] = vorlenta::json::Json::array({int(p.groupBy), int(p.sortBy), int(p.order)});
  return QString::fromStdString(obj.dump());
}

namespace {
// Local midnight of (year, month, day) after the calendar's normalisation: months
// outside 1..12 move the year, days past the month's end run into the next month.
int64_t normalisedMidnight(int year, int month, int day) {
  // Zero-based month, so that division and remainder work by whole years. Six months before March
  // 2024 arrives as month -3: m0 is -4, the year moves by -(15 / 12) = -1, and the remainder step
  // gives 8, September 2023.
  int m0 = month - 1;
  year += m0 >= 0 ? m0 / 12 : -((11 - m0) / 12);
  m0 = ((m0 % 12) + 12) % 12;
  const QDate first(year, m0 + 1, 1);
  // Counting days from the first of the month lets a day that the month lacks run over instead of
  // making an invalid date.
  const QDate date = first.addDays(day - 1);
  return QDateTime(date, QTime(0, 0)).toSecsSinceEpoch();
}
}  // namespace

std::optional<int64_t> cutoffSeconds(DocUpdatedRange range, const QDateTime& nowAny) {
  const QDateTime now = nowAny.toLocalTime();
  const QDate d = now.date();
  switch (range) {
    case DocUpdatedRange::all: return std::nullopt;
    case DocUpdatedRange::today: return QDateTime(d, QTime(0, 0)).toSecsSinceEpoch();
    // 3 × 86400 seconds back from this moment, a rolling window; the month and year ranges below
    // start at a local midnight instead.
    case DocUpdatedRange::last3Days: return now.toSecsSinceEpoch() - 259200;
    case DocUpdatedRange::next7Days: return now.toSecsSinceEpoch() - 604800;
    case DocUpdatedRange::lastMonth: return normalisedMidnight(d.year(), d.month() - 1, d.day());
    case DocUpdatedRange::lastHalfYear: return normalisedMidnight(d.year(), d.month() - 6, d.day());
    case DocUpdatedRange::lastYear: return normalisedMidnight(d.year() - 1, d.month(), d.day());
  }
  return std::nullopt;
}

namespace {
int compareKey(const db::Document& a, const db::Document& b, DocSortBy sortBy) {
  auto cmp = [](auto x, auto y) { return x < y ? -1 : (y < x ? 1 : 0); };
  switch (sortBy) {
    case DocSortBy::createdAt: return cmp(a.createdAt, b.createdAt);
    case DocSortBy::updatedAt: return cmp(a.updatedAt, b.updatedAt);
    // QString::compare promises only a sign, so the result is reduced to -1, 0 or 1 like the other
    // keys.
    case DocSortBy::title: return a.title.compare(b.title) < 0 ? -1 : (a.title == b.title ? 0 : 1);
    case DocSortBy::priority: return cmp(a.priority, b.priority);
  }
  return 0;
}
}  // namespace

bool docLess(const db::Document& a, const db::Document& b, DocSortBy sortBy, DocSortOrder order) {
  // Decided before the order is applied, so pinned documents lead in descending order too.
  if (a.isPinned != b.isPinned) return a.isPinned;
  int c = compareKey(a, b, sortBy);
  if (c == 0) c = a.id.compare(b.id);
  // The reversal covers the id tie-break as well. Both tests are strict, so a document is never
  // less than itself, which std::sort requires.
  return order == DocSortOrder::desc ? c > 0 : c < 0;
}

void sortDocuments(std::vector<db::Document>& docs, DocSortBy sortBy, DocSortOrder order) {
  std::sort(docs.begin(), docs.end(),
            [&](const db::Document& a, const db::Document& b) { return docLess(a, b, sortBy, order); });
}

std::vector<db::Document> visibleDocuments(const std::optional<QString>& selection, DocSortBy sortBy,
                                           DocSortOrder order, std::optional<int64_t> recentCutoff,
                                           const std::vector<db::Document>& live,
                                           const std::vector<db::Document>& trashed) {
  std::vector<db::Document> out;
  // The trash ignores pinning, the sort choices and the cut-off; equal times fall back to
  // ascending id.
  if (selection && *selection == QLatin1String(kTrashView)) {
    out = trashed;
    std::sort(out.begin(), out.end(), [](const db::Document& a, const db::Document& b) {
      return a.updatedAt != b.updatedAt ? a.updatedAt > b.updatedAt : a.id < b.id;
    });
    return out;
  }
  if (selection && *selection == QLatin1String(kRecentView)) {
    for (const auto& d : live)
      if (!recentCutoff || d.updatedAt >= *recentCutoff) out.push_back(d);
  } else {
    // Without a selection no document matches and the result is empty.
    for (const auto& d : live)
      if (selection && d.categoryId == *selection) out.push_back(d);
  }
  sortDocuments(out, sortBy, order);
  return out;
}

QHash<QString, int> docCounts(const std::vector<db::Document>& live) {
  QHash<QString, int> counts;
  // operator[] inserts a zero for a new category before the increment.
  for (const auto& d : live) ++counts[d.categoryId];
  return counts;
}

QString deltaSearchText(const QString& body) {
  if (body.isEmpty()) return {};
  const QByteArray utf8 = body.toUtf8();
  auto doc = vorlenta::json::parse(std::string_view(utf8.constData(), size_t(utf8.size())));
  if (!doc || !doc->is_array()) return {};
  std::string text;
  for (const auto& op : *doc) {
    // One non-object element discards the text gathered so far, not just that element.
    if (!op.is_object()) return {};
    auto it = op.find("insert");
    // Inserts that are not strings, such as embedded objects, are skipped. Pieces are joined
    // without a separator, so a word split by formatting, "Hel" and "lo", is still found as
    // "hello".
    if (it != op.end() && it->is_string()) text += it->get_ref<const std::string&>();
  }
  return QString::fromStdString(text).toLower();
}

QString docDeltaPlainText(const QString& body) {
  QString t = deltaSearchText(body);
  t.replace(QLatin1Char('\n'), QLatin1Char(' '));
  return t.trimmed();
}

// Bodies are fetched and parsed only for documents whose title misses. An empty trimmed query is
// contained in every title, so it returns the whole live list. The final sort removes any trace of
// which pass found a document.
std::vector<db::Document> searchDocuments(const QString& query, const std::vector<db::Document>& live,
                                          const std::function<std::optional<QString>(const QString& id)>& bodyOf,
                                          DocSortBy sortBy, DocSortOrder order) {
  const QString q = query.trimmed().toLower();
  std::vector<db::Document> hits;
  // Pointers into live, which must stay unchanged while bodyOf runs.
  std::vector<const db::Document*> candidates;
  for (const auto& d : live) {
    if (d.title.toLower().contains(q)) hits.push_back(d);
    else candidates.push_back(&d);
  }
  for (const db::Document* d : candidates) {
    const auto body = bodyOf(d->id);
    if (body && deltaSearchText(*body).contains(q)) hits.push_back(*d);
  }
  sortDocuments(hits, sortBy, order);
  return hits;
}

}  // namespace app::docs
