/*
 * Checks the text search behind find and replace without any editor: finding matches within
 * blocks, telling whether an old match still fits the text, and stepping through the matches with
 * wrap-around.
 */
#include "app/core/editor/media/text_find.h"

#include <gtest/gtest.h>

using namespace app::editor;

TEST(EditorMediaTextFind, MatchesAreExactAndNeverOverlapOrCrossBlocks) {
  EXPECT_EQ(findInText("aaa", "aa"), std::vector<int>{0});
  EXPECT_EQ(findInText("aaa", "a"), (std::vector<int>{0, 1, 2}));
  EXPECT_TRUE(findInText("Word word", "WORD").empty());
  EXPECT_EQ(findInText("Word word", "word"), std::vector<int>{5});
  EXPECT_TRUE(findInText("abc", "").empty());
  // An inline image is one U+FFFC character between the texts.
  EXPECT_EQ(findInText(QStringLiteral("ab\uFFFCab"), "ab"), (std::vector<int>{0, 3}));

  const QStringList blocks{"one ab", "cd two", "abcd"};
  EXPECT_EQ(findMatches(blocks, "abcd"), (std::vector<TextMatch>{{2, 0, 4}}));  // "ab" + "cd" across blocks is no match
}

TEST(EditorMediaTextFind, StaleMatchesAndNavigation) {
  // Block 0, offset 2, length 2: the "yy" in "xxyy".
  const TextMatch m{0, 2, 2};
  EXPECT_TRUE(matchStillHolds("xxyy", m, "yy"));
  EXPECT_FALSE(matchStillHolds("xxy", m, "yy"));    // text shortened
  EXPECT_FALSE(matchStillHolds("xxzz", m, "yy"));   // text changed under the match
  EXPECT_FALSE(matchStillHolds("xxyy", m, "yyy"));  // query changed length

  EXPECT_EQ(nextMatchIndex(-1, 3), 0);
  EXPECT_EQ(nextMatchIndex(2, 3), 0);
  EXPECT_EQ(previousMatchIndex(0, 3), 2);
  // Stepping back with no current match counts from -1 as if it were an index: (-1 - 1 + 3) % 3 =
  // 1, so it lands on the last but one, not the last.
  EXPECT_EQ(previousMatchIndex(-1, 3), 1);
  EXPECT_EQ(previousMatchIndex(-1, 2), 0);
  EXPECT_EQ(previousMatchIndex(-1, 1), 0);
  EXPECT_EQ(nextMatchIndex(-1, 0), -1);
  EXPECT_EQ(matchCounterText(-1, 3), "0/3");
  EXPECT_EQ(matchCounterText(0, 3), "1/3");
  EXPECT_EQ(matchCounterText(-1, 0), "无结果");
}
