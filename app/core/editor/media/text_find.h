#pragma once
// Exact text search over the editor's blocks: case-sensitive, no patterns, occurrences
// never overlap and never run from one block into the next. An inline image stands in a
// block's text as one U+FFFC character.

#include <QString>
#include <QStringList>
#include <vector>

namespace app::editor {

struct TextMatch {
  int block = 0;   // index of the block in the searched list
  int start = 0;   // offset in the block's text
  int length = 0;  // the query's length when it was found
  bool operator==(const TextMatch&) const = default;
};

// Offsets of the query in one text, left to right, each search going on after the end of
// the previous occurrence. None for an empty query.
std::vector<int> findInText(const QString& text, const QString& query);

// Matches in the given block texts, in order.
std::vector<TextMatch> findMatches(const QStringList& blocks, const QString& query);

// The match still holds the query in the block's current text (a replacement of a match
// that went stale changes nothing).
bool matchStillHolds(const QString& blockText, const TextMatch& match, const QString& query);

// The index after moving forward or back from `current` (-1: none) among `count` matches.
int nextMatchIndex(int current, int count);
int previousMatchIndex(int current, int count);

// The counter of the find bar: "<current + 1>/<count>", or "无结果".
QString matchCounterText(int current, int count);

}  // namespace app::editor
