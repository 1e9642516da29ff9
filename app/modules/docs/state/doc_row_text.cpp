/*
 * Builds the display texts of a search-result row from a document and the loaded categories and
 * groups. The snippet is cut into three spans around the first hit, and the two cut helpers widen
 * the cut by one unit where it would split a surrogate pair.
 */
#include "app/modules/docs/state/doc_row_text.h"

#include "app/core/database/priority.h"

#include <QStringList>

namespace app::docs {

namespace {

// Moves a cut position off the second half of a surrogate pair: forward for an end,
// backward for a start.
qsizetype cutStart(const QString& s, qsizetype i) {
  // In "a😀b" the emoji takes units 1 and 2, so a cut at 2 becomes 1 here and 3 in cutEnd.
  if (i > 0 && i < s.size() && s.at(i).isLowSurrogate() && s.at(i - 1).isHighSurrogate()) return i - 1;
  return i;
}
qsizetype cutEnd(const QString& s, qsizetype i) {
  if (i > 0 && i < s.size() && s.at(i).isLowSurrogate() && s.at(i - 1).isHighSurrogate()) return i + 1;
  return i;
}

}  // namespace

QString docRowTitle(const db::Document& doc) {
  return doc.title.isEmpty() ? QString::fromUtf8(kUntitledDocument) : doc.title;
}

QString docRowIcon(const db::Document& doc) {
  return doc.icon && !doc.icon->isEmpty() ? *doc.icon : QString::fromUtf8(kNoDocumentIcon);
}

QString docRowSubtitle(const db::Document& doc, const std::vector<db::DocCategory>& categories,
                       const std::vector<db::DocGroup>& groups, bool showPinned) {
  QStringList parts;
  for (const auto& c : categories)
    if (c.id == doc.categoryId) parts << c.name;
  // Also stays when the document names a group that is not in the list.
  QString group = QStringLiteral("未分组");
  if (doc.groupId)
    for (const auto& g : groups)
      if (g.id == *doc.groupId) group = g.name;
  parts << group;
  const db::Priority p = db::Priority::fromCode(int(doc.priority));
  if (p != db::Priority::none) parts << p.icon() + QLatin1Char(' ') + p.label();
  if (showPinned && doc.isPinned) parts << QString::fromUtf8(kPinnedMark);
  return parts.join(QStringLiteral(" · "));
}

SnippetSpans snippetSpans(const QString& snippet, const QString& query) {
  const QString q = query.trimmed().toLower();
  // The comparison is case-sensitive, so letters match only where the snippet is lower case too.
  const qsizetype i = q.isEmpty() ? -1 : snippet.indexOf(q);
  if (i < 0) return {snippet.left(cutEnd(snippet, std::min<qsizetype>(40, snippet.size()))), {}, {}};
  // For a 4-unit hit at 50 in 100 units the window is 20 to 84: 30 before, 4 marked, 30 after. A
  // hit at 10 starts the window at 0.
  const qsizetype start = cutStart(snippet, std::max<qsizetype>(i - 30, 0));
  const qsizetype end = cutEnd(snippet, std::min<qsizetype>(snippet.size(), i + q.size() + 30));
  return {snippet.mid(start, i - start), snippet.mid(i, q.size()), snippet.mid(i + q.size(), end - i - q.size())};
}

}  // namespace app::docs
