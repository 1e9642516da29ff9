/*
 * Finds literal occurrences block by block and steps through them in a circle. The matches are
 * plain offsets that do not follow later edits, so matchStillHolds compares one with the current
 * text before it is used.
 */
#include "app/core/editor/media/text_find.h"

namespace app::editor {

std::vector<int> findInText(const QString& text, const QString& query) {
  std::vector<int> out;
  // An empty query would match at the same offset for ever, as the search would not advance.
  if (query.isEmpty()) return out;
  qsizetype from = 0;
  for (;;) {
    const qsizetype at = text.indexOf(query, from, Qt::CaseSensitive);
    if (at < 0) break;
    out.push_back(int(at));
    // "aa" in "aaaa" is found at 0 and 2, not at 1.
    from = at + query.size();
  }
  return out;
}

std::vector<TextMatch> findMatches(const QStringList& blocks, const QString& query) {
  std::vector<TextMatch> out;
  for (int i = 0; i < blocks.size(); ++i) {
    for (int start : findInText(blocks[i], query)) out.push_back({i, start, int(query.size())});
  }
  return out;
}

bool matchStillHolds(const QString& blockText, const TextMatch& match, const QString& query) {
  if (query.isEmpty() || match.length != query.size() || match.start < 0) return false;
  if (match.start + match.length > blockText.size()) return false;
  return QStringView(blockText).mid(match.start, match.length) == query;
}

int nextMatchIndex(int current, int count) {
  if (count <= 0) return -1;
  // -1 leads to 0, and the last index wraps to 0.
  return (current + 1) % count;
}

int previousMatchIndex(int current, int count) {
  if (count <= 0) return -1;
  // 0 of 5 wraps to 4; the second modulo lifts a negative remainder into range.
  return ((current + count - 1) % count + count) % count;
}

QString matchCounterText(int current, int count) {
  if (count <= 0) return QStringLiteral("无结果");
  return QString::number(current + 1) + QLatin1Char('/') + QString::number(count);
}

}  // namespace app::editor
