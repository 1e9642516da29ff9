#pragma once
// Colours of the editor's text and background colour pickers: the text form they are
// stored in, the standard colours and palette of the grid, and the recently used
// colours of both kinds, kept in the preferences. The start-up makes one list and hands
// it to every editor it builds.

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

namespace app::emoji {
class StringListPrefs;
}

namespace app::editor {

using Argb = std::uint32_t;

// "#RRGGBB" in upper case; alpha is dropped.
QString colorToHex(Argb color);
// One leading "#" removed, the rest read as a base-16 number; the opaque colour of its
// lowest 24 bits. None when the text does not read.
std::optional<Argb> hexToColor(const QString& text);

// The grid: one row of standard greys, then six palette rows of ten.
const std::vector<Argb>& standardColors();
const std::vector<std::vector<Argb>>& paletteRows();

// `color` moved (or put) to the front; no two entries with the same ARGB value; at
// most 8 entries.
inline constexpr int kMaxRecentColors = 8;
std::vector<Argb> withRecentColor(std::vector<Argb> list, Argb color);

enum class ColorKind { text, background };

class RecentColors {
 public:
  static constexpr const char* kTextKey = "super_doc_recent_text_colors";
  static constexpr const char* kBackgroundKey = "super_doc_recent_bg_colors";

  // `prefs` may be null: the lists then live in memory only.
  explicit RecentColors(emoji::StringListPrefs* prefs) : prefs_(prefs) {}

  // Reads both lists; texts that are no colour are skipped; no length limit applies.
  void load();
  // Remembers a colour of a kind and writes both lists.
  void remember(ColorKind kind, Argb color);
  const std::vector<Argb>& colors(ColorKind kind) const { return kind == ColorKind::text ? text_ : background_; }

 private:
  void save();
  emoji::StringListPrefs* prefs_;
  std::vector<Argb> text_;
  std::vector<Argb> background_;
};

}  // namespace app::editor
