#pragma once
// Cutting a text to a number of characters for a short label.

#include <QString>

namespace app {

// A text longer than `maxChars` characters becomes its first `maxChars` followed by "…";
// a shorter or equal one is unchanged. A character is what the user sees as one
// (a grapheme cluster): a flag, an emoji joined from several, or a letter with its
// accents is counted once and never cut apart.
QString cutText(const QString& text, int maxChars);

}  // namespace app
