/*
 * Draws phrase and trash cards into a given rectangle and answers where their icons lie. Both card
 * painters put down the frame and the priority stripe first, then the text through drawLines, and
 * the footer icons last. The icon rectangles come from the same functions the grid uses for its
 * hit tests, so a change there moves picture and click area together. Nothing is kept between
 * calls, and the public painters restore the painter's state; the small helpers may leave pen,
 * brush or font changed.
 */
#include "app/modules/phrase/page/phrase_card_painter.h"

#include "app/widgets/theme/priority_colors.h"
#include "app/modules/phrase/logic/shortcut.h"
#include "app/modules/phrase/page/group_tab_row.h"
#include "app/widgets/theme/app_text_style.h"
#include "app/widgets/theme/icon_font.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

namespace app::phrase::page {

namespace {

constexpr qreal kRadius = 10;
constexpr qreal kPadL = 10, kPadT = 8, kPadR = 10;
// Height of the text area. In a phrase card the parts add up to 8 + 66 + 10 + 18 = 102 px, in a
// trash card to 8 + 20 + 4 + 66 + 6 + 16 = 120 px, so a change here needs a matching cell height.
constexpr qreal kContentBox = 66;
constexpr qreal kFooterH = 18;
constexpr qreal kTabRowH = 20;
constexpr char16_t kRestoreIcon = 0xe8b3;        // restore
constexpr char16_t kDeleteForeverIcon = 0xe92b;  // delete_forever

// Soft shadows drawn as a few widening rounded rectangles (no blur pass per card).
void softShadow(QPainter& p, const QRectF& r, QPointF offset, qreal blur, QColor color) {
  const int steps = 3;
  // Read before the loop, which overwrites the alpha of `color` at each step.
  const qreal alpha = color.alphaF();
  for (int i = steps; i >= 1; --i) {
    // For a blur of 6 the rectangles grow by 3, 2 and 1 px. Each has a third of the alpha, so they
    // add up near the card and thin out toward the edge.
    const qreal grow = blur * i / (2.0 * steps);
    color.setAlphaF(alpha / steps);
    p.setBrush(color);
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(r.translated(offset).adjusted(-grow, -grow, grow, grow), kRadius + grow, kRadius + grow);
  }
}

void frame(QPainter& p, const QRectF& r, const widgets::AppTheme& theme, bool copied) {
  const bool dark = widgets::isDark(theme);
  if (copied) {
    QColor a = theme.palette.accent;
    a.setAlphaF(0.35);
    softShadow(p, r, {0, 1}, 8, a);
  } else {
    softShadow(p, r, {0, 1}, 6, QColor(0, 0, 0, 18));
    // Reaches 10 px below the card (3 px offset plus 7 px growth). The grid's face pixmaps keep a
    // 12 px margin, and a larger shadow would be cut off there.
    softShadow(p, r, {0, 3}, 14, QColor(0, 0, 0, 10));
  }
  p.setBrush(dark ? theme.palette.surfaceContainerHighest : theme.palette.surface);
  if (copied) p.setPen(QPen(theme.palette.accent, 1.4));
  else p.setPen(Qt::NoPen);
  p.drawRoundedRect(r, kRadius, kRadius);
}

// Priority 0 has no stripe. The clip makes the 3 px bar follow the rounded corners, and save and
// restore keep it from affecting later drawing.
void priorityStripe(QPainter& p, const QRectF& r, int64_t priority, bool dark) {
  if (priority == 0) return;
  QPainterPath clip;
  clip.addRoundedRect(r, kRadius, kRadius);
  p.save();
  p.setClipPath(clip);
  p.fillRect(QRectF(r.left(), r.top(), 3, r.height()), phrasePriorityColor(priority, dark));
  p.restore();
}

// Draws `text` wrapped into `box`, at most `maxLines` lines, the last one elided when
// text remains; answers the end of the last line drawn.
QPointF drawLines(QPainter& p, const QRectF& box, QString text, const QFont& font, int maxLines) {
  // QTextLayout does not break at a newline character, but it does at a line separator.
  text.replace(QLatin1Char('\n'), QChar::LineSeparator);
  const QFontMetricsF fm(font);
  QTextLayout layout(text, font);
  QTextOption opt;
  opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(opt);
  layout.beginLayout();
  QList<QTextLine> lines;
  qreal y = 0;
  while (lines.size() < maxLines) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(box.width());
    line.setPosition({0, y});
    // Lines advance by the font's own spacing, whatever height a single line reports.
    y += fm.lineSpacing();
    lines << line;
  }
  layout.endLayout();
  // Empty text has no last line to measure, so the end is the box corner.
  if (lines.isEmpty()) return box.topLeft();
  const QTextLine& last = lines.back();
  // The last line stops short of the text's end, so something is left over; that line is then
  // skipped below and drawn by hand.
  const bool more = last.textStart() + last.textLength() < text.size();
  for (int i = 0; i < lines.size() - (more ? 1 : 0); ++i) lines[i].draw(&p, box.topLeft());
  if (!more) return {box.left() + last.naturalTextWidth(), box.top() + last.y()};
  QString rest = text.mid(last.textStart());
  // The rest is joined into one line before it is cut to the box width. For the lines a, b, c, d
  // and a maximum of 3, the third shows "c d"; the ellipsis appears only when the rest is too
  // wide.
  rest.replace(QChar::LineSeparator, QLatin1Char(' '));
  const QString shown = fm.elidedText(rest, Qt::ElideRight, box.width());
  p.setFont(font);
  // drawText takes the baseline, while line positions are tops, hence the ascent.
  p.drawText(QPointF(box.left(), box.top() + last.y() + fm.ascent()), shown);
  return {box.left() + fm.horizontalAdvance(shown), box.top() + last.y()};
}

void drawIcon(QPainter& p, const QRectF& r, char16_t icon, const QColor& color) {
  p.setFont(widgets::iconFont(int(r.height())));
  p.setPen(color);
  p.drawText(r, Qt::AlignCenter, widgets::iconText(icon));
}

}  // namespace

QColor phrasePriorityColor(int64_t code, bool dark) { return QColor::fromRgb(widgets::priorityColor(code, dark)); }

// At elevation 8 the key shadow is 4 px lower with blur 10 and alpha 32, the ambient one 2 px
// lower with blur 16 and alpha 16. The latter reaches 10 px below the card, within the 12 px the
// grid repaints around a cell.
void paintCardElevation(QPainter& p, const QRectF& card, qreal elevation) {
  if (elevation <= 0) return;
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  // A key shadow below the card and a wider ambient one, both growing with the height.
  softShadow(p, card, {0, elevation * 0.5}, elevation * 1.25, QColor(0, 0, 0, int(elevation * 4)));
  softShadow(p, card, {0, elevation * 0.25}, elevation * 2, QColor(0, 0, 0, int(elevation * 2)));
  p.restore();
}

// Centres 13 px icons in the 18 px footer and places them from the right. In a cell 220 px wide at
// x = 0, remove spans 197 to 210 and edit 176 to 189.
PhraseCardButtons phraseCardButtons(const QRectF& cell) {
  const qreal y = cell.top() + kPadT + kContentBox + 10 + (kFooterH - 13) / 2;
  const QRectF remove(cell.right() - kPadR - 13, y, 13, 13);
  return {remove.translated(-13 - 8, 0), remove};
}

// Here the icons stand 104 px below the cell's top, after the tab row, the text and their gaps.
TrashCardButtons trashCardButtons(const QRectF& cell) {
  const qreal y = cell.top() + kPadT + kTabRowH + 4 + kContentBox + 6;
  const QRectF purge(cell.right() - kPadR - 16, y, 16, 16);
  return {purge.translated(-16 - 8, 0), purge};
}

// Three more pixels on each side. The icons are 8 px apart, so neighbouring hit areas keep a 2 px
// gap and cannot both match.
QRectF buttonHitRect(const QRectF& icon) { return icon.adjusted(-3, -3, 3, 3); }

void paintPhraseCard(QPainter& p, const QRectF& cell, const db::Phrase& phrase, const CardFaceState& state,
                     const widgets::AppTheme& theme) {
  const bool dark = widgets::isDark(theme);
  const QRectF& r = cell;
  p.save();
  // setOpacity replaces the painter's opacity instead of multiplying it, so a caller's own dimming
  // has to come in through the state.
  p.setOpacity(state.opacity);
  p.setRenderHint(QPainter::Antialiasing);
  frame(p, r, theme, state.copied);
  priorityStripe(p, r, phrase.priority, dark);

  const QColor secondary = theme.palette.textSecondary;
  const QColor textColor = state.copied ? theme.palette.accent : theme.palette.textPrimary;
  const QFont body = widgets::AppTextStyle::body(theme).font(theme);
  const QRectF box(r.left() + kPadL, r.top() + kPadT, r.width() - kPadL - kPadR, kContentBox);
  p.setPen(textColor);
  p.setFont(body);
  QPointF end = box.topLeft();
  if (!phrase.content.isEmpty()) end = drawLines(p, box, phrase.content, body, 3);
  if (phrase.imageFile && !phrase.imageFile->isEmpty()) {
    QFont mark = body;
    mark.setPixelSize(12);
    p.setFont(mark);
    p.setPen(secondary);
    // Follows the text by 3 px but stays in the box: with its right edge at 210 and a line ending
    // at 208, the mark goes to 196, over the end of the line.
    const qreal x = phrase.content.isEmpty() ? box.left() : std::min(end.x() + 3, box.right() - 14);
    p.drawText(QRectF(x, end.y(), 16, QFontMetricsF(body).height()), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("🖼"));
  }

  // Footer.
  const QRectF footer(box.left(), box.bottom() + 10, box.width(), kFooterH);
  const QColor countColor = state.copied ? theme.palette.accent : secondary;
  const QFont caption = widgets::AppTextStyle::caption(theme, countColor, 500).font(theme);
  const QFontMetricsF cfm(caption);
  p.setFont(caption);
  p.setPen(countColor);
  const QString count = state.copied ? QStringLiteral("✓已复制") : QStringLiteral("👍 %1").arg(phrase.useCount);
  p.drawText(QRectF(footer.left(), footer.top(), cfm.horizontalAdvance(count) + 2, footer.height()),
             Qt::AlignLeft | Qt::AlignVCenter, count);
  // x is the right end of what the footer holds so far. The icon and the pin move it on when
  // present, and the shortcut label gets the space left.
  qreal x = footer.left() + cfm.horizontalAdvance(count) + 2;
  QFont emoji = caption;
  if (phrase.icon && !phrase.icon->isEmpty()) {
    emoji.setPixelSize(12);
    p.setFont(emoji);
    x += 8;
    const qreal w = QFontMetricsF(emoji).horizontalAdvance(*phrase.icon);
    p.drawText(QRectF(x, footer.top(), w + 2, footer.height()), Qt::AlignLeft | Qt::AlignVCenter, *phrase.icon);
    x += w + 2;
  }
  if (phrase.isPinned) {
    emoji.setPixelSize(11);
    p.setFont(emoji);
    x += 8;
    const qreal w = QFontMetricsF(emoji).horizontalAdvance(QStringLiteral("📌"));
    p.drawText(QRectF(x, footer.top(), w + 2, footer.height()), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("📌"));
    x += w + 2;
  }
  const PhraseCardButtons buttons = phraseCardButtons(r);
  const QString label = shortcutDisplayLabel(phrase.shortcut.value_or(QString()));
  if (!label.isEmpty()) {
    QFont small = caption;
    small.setPixelSize(10);
    small.setWeight(QFont::Normal);
    const QFontMetricsF sfm(small);
    const qreal areaL = x + 4, areaR = buttons.edit.left() - 4;
    // The pill is as wide as its label plus 8 px, limited to the free space and never below 0.
    // With free space from 64 to 172 and a 40 px label it is 48 px wide and starts at 94.
    const qreal w = std::min(sfm.horizontalAdvance(label) + 8, std::max<qreal>(0, areaR - areaL));
    const qreal h = sfm.height() + 2;
    const QRectF pill((areaL + areaR - w) / 2, footer.center().y() - h / 2, w, h);
    QColor fill = theme.palette.textPrimary;
    fill.setAlphaF(0.06);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(pill, 3, 3);
    p.setFont(small);
    p.setPen(secondary);
    p.drawText(pill, Qt::AlignCenter, sfm.elidedText(label, Qt::ElideRight, std::max<qreal>(0, pill.width() - 8)));
  }
  drawIcon(p, buttons.edit, widgets::icons::edit, secondary);
  drawIcon(p, buttons.remove, widgets::icons::deleteIcon, secondary);

  if (state.dropTarget) {
    QColor a = theme.palette.accent;
    a.setAlphaF(0.6);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(a, 1.4));
    p.drawRoundedRect(r, 8, 8);
  }
  p.restore();
}

void paintTrashCard(QPainter& p, const QRectF& cell, const db::Phrase& phrase, const PhraseGroupTab& tab,
                    const QString& caption, const widgets::AppTheme& theme) {
  const bool dark = widgets::isDark(theme);
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  frame(p, cell, theme, false);
  priorityStripe(p, cell, phrase.priority, dark);
  const qreal left = cell.left() + kPadL;
  const qreal width = cell.width() - kPadL - kPadR;
  GroupTabRowLook look;
  look.maxChars = 8;
  look.glyphSize = 13;
  paintGroupTabRow(p, QPointF(left, cell.top() + kPadT), tab, look, theme, width);

  QFont body = widgets::AppTextStyle::body(theme).font(theme);
  body.setStrikeOut(true);
  p.setFont(body);
  p.setPen(theme.palette.textSecondary);
  const QRectF box(left, cell.top() + kPadT + kTabRowH + 4, width, kContentBox);
  drawLines(p, box, phrase.content, body, 3);

  const TrashCardButtons buttons = trashCardButtons(cell);
  const QFont cap = widgets::AppTextStyle::caption(theme).font(theme);
  p.setFont(cap);
  p.setPen(theme.palette.textSecondary);
  // The caption ends 8 px before the restore icon, which leaves 152 px in a 220 px cell. A very
  // narrow cell could make this negative, so the eliding below uses at least 0.
  const QRectF capRect(left, buttons.purge.top(), buttons.restore.left() - 8 - left, 16);
  p.drawText(capRect, Qt::AlignLeft | Qt::AlignVCenter,
             QFontMetricsF(cap).elidedText(caption, Qt::ElideRight, std::max<qreal>(0, capRect.width())));
  drawIcon(p, buttons.restore, kRestoreIcon, theme.palette.accent);
  drawIcon(p, buttons.purge, kDeleteForeverIcon, theme.palette.error);
  p.restore();
}

}  // namespace app::phrase::page
