/*
 * Measures and paints a group tab as a single line, with both functions taking font, colour and
 * shortened texts from partsOf() so they agree on what is drawn. The painter calls the measuring
 * function for the row height and centres everything on its middle. The horizontal steps are
 * written out in both functions, so a changed gap or icon size must be changed in both, or callers
 * reserve the wrong width.
 */
#include "app/modules/phrase/page/group_tab_row.h"

#include "app/core/foundation/text_cut.h"
#include "app/modules/phrase/page/phrase_page_logic.h"
#include "app/widgets/controls/category_glyph.h"
#include "app/widgets/controls/editor_styles.h"
#include "app/widgets/controls/tinted_svg.h"
#include "app/widgets/theme/app_text_style.h"

#include <QFontMetricsF>
#include <QPainter>

namespace app::phrase::page {

namespace {

struct RowParts {
  QFont font;
  QColor color;
  QString catName;
  QString label;
  bool hasCategory = false;
  bool icon = false;
};

// Texts are cut here, before measuring, so the size matches the visible text and not the full
// name. Selection changes the font weight too, so the same tab can be wider when selected.
RowParts partsOf(const PhraseGroupTab& tab, const GroupTabRowLook& look, const widgets::AppTheme& theme) {
  RowParts r;
  r.color = look.selected ? theme.palette.accent : theme.palette.textSecondary;
  r.font = widgets::AppTextStyle::body(theme, r.color, look.selected ? 500 : 400).font(theme);
  r.hasCategory = tab.categoryName.has_value();
  if (r.hasCategory) r.catName = cutText(*tab.categoryName, look.maxChars);
  r.label = cutText(tab.label, look.maxChars);
  r.icon = !look.hideIcon;
  return r;
}

widgets::CategoryGlyph::Options glyphOf(const std::optional<QString>& icon, const std::optional<QString>& id, qreal size,
                                        const QColor& color) {
  widgets::CategoryGlyph::Options o;
  o.icon = icon;
  o.categoryId = id;
  o.size = size;
  o.color = color;
  return o;
}

}  // namespace

QSizeF groupTabRowSize(const PhraseGroupTab& tab, const GroupTabRowLook& look, const widgets::AppTheme& theme) {
  const RowParts r = partsOf(tab, look, theme);
  const QFontMetricsF fm(r.font);
  qreal w = 0;
  qreal h = fm.height();
  if (r.hasCategory) {
    const QSizeF g = widgets::CategoryGlyph::extent(glyphOf(tab.categoryIcon, tab.categoryId, look.glyphSize, r.color));
    w += g.width() + 2 + fm.horizontalAdvance(r.catName) + 4 + fm.horizontalAdvance(QStringLiteral("·")) + 4;
    h = std::max(h, g.height());
  }
  if (r.icon) {
    // An icon that is present but empty counts as no icon and gets the 13 px drawing, making that
    // part 13 + 4 = 17 px wide.
    if (tab.icon && !tab.icon->isEmpty())
      w += widgets::CategoryGlyph::extent(glyphOf(tab.icon, std::nullopt, 14, r.color)).width() + 4;
    else
      w += 13 + 4;
  }
  w += fm.horizontalAdvance(r.label);
  // Rounded up so that a caller using whole pixels does not lose the edge of the last letter.
  return {std::ceil(w), std::ceil(h)};
}

void paintGroupTabRow(QPainter& p, QPointF topLeft, const PhraseGroupTab& tab, const GroupTabRowLook& look,
                      const widgets::AppTheme& theme, qreal maxWidth) {
  const RowParts r = partsOf(tab, look, theme);
  const QFontMetricsF fm(r.font);
  const qreal h = groupTabRowSize(tab, look, theme).height();
  // Without a maximum width the right edge is put far away, so the text boxes below are not
  // shortened.
  const qreal right = maxWidth > 0 ? topLeft.x() + maxWidth : 1e9;
  p.save();
  // This replaces the clip the painter had; save() and restore() give the caller back its clip,
  // font and pen.
  if (maxWidth > 0) p.setClipRect(QRectF(topLeft, QSizeF(maxWidth, h)));
  qreal x = topLeft.x();
  const qreal midY = topLeft.y() + h / 2;
  p.setFont(r.font);
  p.setPen(r.color);
  auto text = [&](const QString& t) {
    const qreal w = fm.horizontalAdvance(t);
    // The box is one pixel wider than the measured advance so that rounding does not cut the last
    // letter, but x moves by the exact advance, as in the size calculation.
    p.drawText(QRectF(x, topLeft.y(), std::min(w + 1, right - x), h), Qt::AlignLeft | Qt::AlignVCenter, t);
    x += w;
  };
  if (r.hasCategory) {
    const auto g = glyphOf(tab.categoryIcon, tab.categoryId, look.glyphSize, r.color);
    const QSizeF e = widgets::CategoryGlyph::extent(g);
    widgets::CategoryGlyph::paint(p, QPointF(x, midY - e.height() / 2), g, theme);
    x += e.width() + 2;
    text(r.catName);
    x += 4;
    text(QStringLiteral("·"));
    x += 4;
  }
  if (r.icon) {
    if (tab.icon && !tab.icon->isEmpty()) {
      const auto g = glyphOf(tab.icon, std::nullopt, 14, r.color);
      const QSizeF e = widgets::CategoryGlyph::extent(g);
      widgets::CategoryGlyph::paint(p, QPointF(x, midY - e.height() / 2 - 1), g, theme);
      x += e.width() + 4;
    } else {
      // Half of 13 is 6.5, which centres the drawing on the row's middle line.
      widgets::drawTintedSvg(p, widgets::editorIconPath(QStringLiteral("group")), QRectF(x, midY - 6.5, 13, 13), r.color);
      x += 13 + 4;
    }
  }
  text(r.label);
  p.restore();
}

}  // namespace app::phrase::page
