#pragma once
// The faces of the phrases page's cards, drawn straight into the grid's viewport (no
// widget per card): the phrase card (content, image mark, use count or "✓已复制",
// icon, pin, shortcut label, edit and delete icons, priority stripe) and the trash card
// (its tab row, the struck-through content, the deletion time, restore and delete-for-
// ever icons). The button rectangles are what the grid hit-tests.

#include "app/core/database/tables.h"
#include "app/modules/phrase/logic/phrase_view.h"
#include "app/widgets/theme/app_theme.h"

#include <QRectF>

class QPainter;

namespace app::phrase::page {

struct CardFaceState {
  bool copied = false;
  bool dropTarget = false;  // an accepted drag hovers over it
  qreal opacity = 1;        // 0.3 for the card being dragged
};

struct PhraseCardButtons {
  QRectF edit;
  QRectF remove;
};
struct TrashCardButtons {
  QRectF restore;
  QRectF purge;
};

PhraseCardButtons phraseCardButtons(const QRectF& cell);
TrashCardButtons trashCardButtons(const QRectF& cell);
// A button's area for the pointer: its icon with 3 px around it.
QRectF buttonHitRect(const QRectF& icon);

void paintPhraseCard(QPainter& p, const QRectF& cell, const db::Phrase& phrase, const CardFaceState& state,
                     const widgets::AppTheme& theme);
// The shadow of a card raised to `elevation` (0..8), drawn under its face.
void paintCardElevation(QPainter& p, const QRectF& card, qreal elevation);
void paintTrashCard(QPainter& p, const QRectF& cell, const db::Phrase& phrase, const PhraseGroupTab& tab,
                    const QString& caption, const widgets::AppTheme& theme);

// The colour of a priority code (none → grey).
QColor phrasePriorityColor(int64_t code, bool dark);

}  // namespace app::phrase::page
