#pragma once
// The emoji picker's measures as pure functions: its tabs, the size of the anchored
// panel in a window, the grid's cells and the preview cell.

#include <QRectF>
#include <QSizeF>
#include <QString>
#include <array>
#include <optional>

namespace app::widgets::editor {

// What the picker answers: an emoji (cleared false), or the clear entry (no emoji,
// cleared true). Closing the picker without a choice answers no EmojiPick at all.
struct EmojiPick {
  std::optional<QString> emoji;
  bool cleared = false;
  friend bool operator==(const EmojiPick&, const EmojiPick&) = default;
};

struct EmojiTab {
  const char* emoji;  // UTF-8
  const char* key;
};

// In order: "recent", then the emoji table's categories.
inline constexpr std::array<EmojiTab, 9> kEmojiTabs{{
    {"🕘", "recent"},
    {"😂", "emotion"},
    {"\xF0\x9F\x91\xA8\xE2\x80\x8D\xE2\x9A\x95\xEF\xB8\x8F", "person"},  // man health worker
    {"🐱", "animal"},
    {"🍔", "food"},
    {"🌍", "place"},
    {"⚽", "activity"},
    {"👔", "object"},
    {"🔣", "symbol"},
}};
inline constexpr const char* kRecentTabKey = "recent";
inline constexpr const char* kFirstTabKey = "emotion";

// The centred dialog's panel.
inline constexpr QSizeF kEmojiDialogPanelSize{460, 420};
inline constexpr qreal kEmojiPanelDefaultWidth = 460;

// The panel anchored at a control in a window of that logical size: width
// clamp(W − 64, 280, 460), height clamp(H × 0.7 − 32, 260, 400).
QSizeF anchoredEmojiPanelSize(QSizeF window);

// (panel width − 60) / 10.
qreal emojiPreviewCellWidth(qreal panelWidth);

// The grid: 10 cells a row, 4 px between cells, 6 px between rows, width : height 0.9,
// inset 12 left and right, 8 top and bottom.
struct EmojiGridGeometry {
  static constexpr int kColumns = 10;
  qreal width = 0;
  int count = 0;

  qreal cellWidth() const;
  qreal cellHeight() const;
  int rows() const;
  // The grid's whole height (the insets included); 16 for an empty grid.
  qreal height() const;
  QRectF cellRect(int index) const;
  // The cell under a point, or -1 (gaps and insets included).
  int indexAt(QPointF point) const;
  // The cells that meet the vertical band [top, bottom).
  std::pair<int, int> cellsBetween(qreal top, qreal bottom) const;
};

// The pixel size of a grid emoji: 26, shrunk so that a glyph of `advancePerPixel` ×
// size wide and 1.1 × size high fits the cell.
int fittedEmojiPixelSize(QSizeF cell, qreal advancePerPixel);

}  // namespace app::widgets::editor
