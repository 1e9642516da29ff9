/*
 * Measures and paints the chips and builds the bodies of the category and group menus. A chip
 * holds a glyph, a label and a highlight; sizeHint() and paintEvent() share glyphSize(),
 * glyphWidth() and labelFont(), so the room asked for is the room drawn in. The menu bodies change
 * no data: a chosen row closes the popup with a string, an id or a reserved entry, and acting on
 * it is left to the code that opened the menu.
 */
#include "app/modules/docs/editor/doc_header_widgets.h"

#include "app/widgets/controls/editor_styles.h"
#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/controls/tinted_svg.h"
#include "app/widgets/popup/editor_popups.h"
#include "app/widgets/popup/menu_panels.h"
#include "app/widgets/popup/menu_row.h"

#include <QFontMetrics>
#include <QPainter>

#include <cmath>

namespace app::docs {

namespace {

constexpr int kGlyphGap = 4;
constexpr int kSidePadding = 8;
constexpr int kMenuGlyphSize = 13;
constexpr int kLevelIndent = 18;


}  // namespace

QString groupIconPath() { return widgets::editorIconPath(QStringLiteral("group")); }

// An id that is not in the list, a category without an icon and one with an empty icon all get the
// folder emoji, so the icon handed on is never empty.
widgets::CategoryGlyph::Options docCategoryGlyph(const QString& categoryId, const std::vector<db::DocCategory>& categories,
                                                 qreal size) {
  widgets::CategoryGlyph::Options o;
  o.categoryId = categoryId;
  o.size = size;
  QString icon;
  for (const auto& c : categories)
    if (c.id == categoryId) icon = c.icon.value_or(QString());
  o.icon = icon.isEmpty() ? QStringLiteral("📁") : icon;
  return o;
}

DocChip::DocChip(Look look, QWidget* parent) : QPushButton(parent), look_(look) {
  setCursor(Qt::PointingHandCursor);
  setFlat(true);
  // Hover makes Qt repaint when the pointer enters or leaves; paintEvent() reads underMouse() and
  // would otherwise show a stale fill.
  setAttribute(Qt::WA_Hover);
  setFixedHeight(look_ == Look::header ? 28 : 24);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void DocChip::setContent(ChipGlyph glyph, const QString& label, bool highlighted) {
  glyph_ = std::move(glyph);
  highlighted_ = highlighted;
  setText(label);
  // The glyph counts in the width and the highlight in the colours, so layout and painting are
  // both renewed even when the label text stays the same.
  updateGeometry();
  update();
}

qreal DocChip::glyphSize() const { return look_ == Look::header ? 14 : 12; }

QFont DocChip::labelFont() const {
  QFont f = font();
  if (look_ == Look::quick) f.setPixelSize(12);
  return f;
}

// The kinds are tried in the order category, SVG, text, and paintEvent() must keep that order or
// the label would start at the wrong x. Fractions are rounded up so that the glyph is not cut.
int DocChip::glyphWidth() const {
  if (glyph_.category) {
    widgets::CategoryGlyph::Options o = *glyph_.category;
    o.size = glyphSize();
    return int(std::ceil(widgets::CategoryGlyph::extent(o).width()));
  }
  if (!glyph_.svg.isEmpty()) return int(std::ceil(glyphSize() + 2));
  if (!glyph_.text.isEmpty()) return QFontMetrics(labelFont()).horizontalAdvance(glyph_.text);
  return 0;
}

// A header chip with an SVG (14 + 2 = 16 px) and a 40 px label asks for 8 + 16 + 4 + 40 + 8 = 76
// px; without the label the gap goes too, leaving 32 px.
QSize DocChip::sizeHint() const {
  int w = kSidePadding + glyphWidth();
  if (!text().isEmpty()) w += kGlyphGap + QFontMetrics(labelFont()).horizontalAdvance(text());
  return {w + kSidePadding, height()};
}

void DocChip::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  const widgets::AppTheme& theme = widgets::themeOf(this);
  const widgets::EditorColors& c = widgets::editorColors(widgets::isDark(theme));
  const QColor accent = theme.palette.accent;
  // The half-pixel inset puts the 1 px border on whole pixels, so antialiasing does not blur it
  // over two.
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  const bool hovered = underMouse() && isEnabled();
  QColor tint = c.label;
  QColor textColor = c.text;
  if (look_ == Look::header) {
    p.setPen(Qt::NoPen);
    p.setBrush(hovered ? c.hover : c.strip);
    p.drawRoundedRect(box, 6, 6);
  } else {
    QColor fill = Qt::transparent;
    QColor border = c.border;
    textColor = c.label;
    // The highlight is tested first, so a highlighted chip does not change under the pointer.
    if (highlighted_) {
      fill = accent;
      fill.setAlphaF(0.12);
      border = accent;
      tint = accent;
      textColor = accent;
    } else if (hovered) {
      fill = c.hover;
    }
    p.setPen(QPen(border, 1));
    p.setBrush(fill);
    p.drawRoundedRect(box, 6, 6);
  }

  qreal x = kSidePadding;
  const int gw = glyphWidth();
  if (glyph_.category) {
    widgets::CategoryGlyph::Options o = *glyph_.category;
    o.size = glyphSize();
    o.color = tint;
    const QSizeF ext = widgets::CategoryGlyph::extent(o);
    widgets::CategoryGlyph::paint(p, QPointF(x, (height() - ext.height()) / 2), o, theme);
  } else if (!glyph_.svg.isEmpty()) {
    const qreal s = glyphSize() + 2;
    widgets::drawTintedSvg(p, glyph_.svg, QRectF(x, (height() - s) / 2, s, s), tint);
  } else if (!glyph_.text.isEmpty()) {
    p.setFont(labelFont());
    p.setPen(textColor);
    p.drawText(QRectF(x, 0, gw, height()), Qt::AlignVCenter | Qt::AlignLeft, glyph_.text);
  }
  x += gw;
  if (text().isEmpty()) return;
  x += kGlyphGap;
  p.setFont(labelFont());
  p.setPen(textColor);
  // At the full 76 px of a chip with a 16 px glyph, x is 28 and the label gets 76 - 8 - 28 = 40
  // px. In a narrower chip the text is elided, and the width stops at 0 instead of going negative.
  const QRectF label(x, 0, std::max<qreal>(0, width() - kSidePadding - x), height());
  p.drawText(label, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
             QFontMetrics(labelFont()).elidedText(text(), Qt::ElideRight, int(label.width())));
}

QWidget* categoryMenuBody(QWidget* parent, const widgets::PopupClose& close,
                          const std::vector<db::DocCategory>& entries, const std::optional<QString>& current,
                          bool withCreate) {
  const bool dark = widgets::isDarkFor(parent);
  QList<QWidget*> rows;
  for (const auto& c : entries) {
    // The id is copied into the handler because the row is clicked long after this loop, when
    // `entries` may be gone. With no `current`, the comparison is false for each row and none is
    // checked.
    widgets::MenuRow* row = widgets::menuRow(c.name, current == c.id, [close, id = c.id] { close(id); }, dark);
    row->setGlyph(docCategoryGlyph(c.id, entries, kMenuGlyphSize));
    rows << row;
  }
  if (withCreate) {
    rows << new widgets::MenuDivider;
    widgets::MenuRow* create =
        widgets::menuRow(QString::fromUtf8(kNewCategory), false, [close] { close(QString::fromUtf8(kNewMenuEntry)); }, dark);
    create->setObjectName(QStringLiteral("newCategoryRow"));
    rows << create;
  }
  return widgets::menuBody(parent, rows);
}

QWidget* groupMenuBody(QWidget* parent, const widgets::PopupClose& close, const std::vector<GroupMenuEntry>& entries,
                       const std::optional<QString>& current, bool pinnedCreate) {
  const bool dark = widgets::isDarkFor(parent);
  QList<QWidget*> rows;
  rows << widgets::menuRow(QString::fromUtf8(kUngroupedLabel), !current,
                           [close] { close(QString::fromUtf8(kUngroupedMenuEntry)); }, dark);
  for (const auto& e : entries) {
    widgets::MenuRow* row = widgets::menuRow(e.name, current == e.id, [close, id = e.id] { close(id); }, dark);
    // A group at depth 2 is indented 2 * 18 = 36 px, one at depth 0 not at all.
    row->setIndent(e.depth * kLevelIndent);
    rows << row;
  }
  auto* divider = new widgets::MenuDivider;
  widgets::MenuRow* create =
      widgets::menuRow(QString::fromUtf8(kNewGroupEntry), false, [close] { close(QString::fromUtf8(kNewMenuEntry)); }, dark);
  create->setObjectName(QStringLiteral("newGroupRow"));
  // The divider and the create row go to exactly one place, the end of the scrolling rows or the
  // footer, since a widget can have only one parent.
  if (!pinnedCreate) return widgets::menuBody(parent, rows << divider << create);
  create->setPrimaryText(true);
  return widgets::menuBodyWithFooter(parent, rows, {divider, create});
}

}  // namespace app::docs
