/*
 * Paints one icon glyph in a fixed square and emits tapped when the left button is released inside
 * it; the enter and leave handlers keep hovered_, which paintEvent() reads.
 */
#include "app/modules/account/form/tap_glyph.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>

#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/theme/icon_font.h"

namespace app::account_form {

TapGlyph::TapGlyph(char16_t glyph, int glyphSize, int boxSize, QWidget* parent)
    : QWidget(parent), glyph_(glyph), size_(glyphSize), box_(boxSize) {
  setFixedSize(boxSize, boxSize);
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_Hover);
}

void TapGlyph::enterEvent(QEnterEvent*) {
  hovered_ = true;
  update();
}

void TapGlyph::leaveEvent(QEvent*) {
  hovered_ = false;
  update();
}

void TapGlyph::mouseReleaseEvent(QMouseEvent* event) {
  // Dragging out of the square before letting go cancels the tap.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit tapped();
}

void TapGlyph::paintEvent(QPaintEvent*) {
  const widgets::AppTheme& theme = widgets::themeOf(this);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QColor glyphColor = color_.value_or(theme.palette.textTertiary);
  // While hovered with the danger look on, white wins even over a colour given to setColor().
  if (hoverDanger_ && hovered_) {
    p.fillRect(rect(), theme.palette.error);
    glyphColor = Qt::white;
  }
  p.setFont(widgets::iconFont(size_));
  p.setPen(glyphColor);
  p.drawText(rect(), Qt::AlignCenter, widgets::iconText(glyph_));
}

}  // namespace app::account_form
