#pragma once
// The one-line row of a group tab, drawn by the tab chips of the header and by the
// trash cards: for a tab with a category name the category glyph, 2 px, the name cut
// to the maximum characters, 4 px, "·", 4 px; unless the icon is hidden the group's
// emoji (or the group drawing at 13 × 13 without one) and 4 px; then the label cut to
// the maximum characters (weight 500 when selected). The accent colour when selected,
// else the secondary text colour.

#include "app/modules/phrase/logic/phrase_view.h"
#include "app/widgets/theme/app_theme.h"

#include <QPointF>

class QPainter;

namespace app::phrase::page {

struct GroupTabRowLook {
  bool hideIcon = false;
  bool selected = false;
  int maxChars = 12;
  qreal glyphSize = 14;
};

// The row's width and height.
QSizeF groupTabRowSize(const PhraseGroupTab& tab, const GroupTabRowLook& look, const widgets::AppTheme& theme);
// Draws the row with its top-left at `topLeft`, clipped to `maxWidth` when given.
void paintGroupTabRow(QPainter& p, QPointF topLeft, const PhraseGroupTab& tab, const GroupTabRowLook& look,
                      const widgets::AppTheme& theme, qreal maxWidth = -1);

}  // namespace app::phrase::page
