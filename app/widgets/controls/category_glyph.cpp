/*
 * Draws a category's glyph as a tinted SVG or as emoji text. The static paint() serves both the
 * widget's own paintEvent() and owners that paint rows themselves, while extent() tells them how
 * much room to reserve. Both derive the kind of glyph from the same options, so measuring and
 * painting agree as long as they are given equal options.
 */
#include "app/widgets/controls/category_glyph.h"

#include <QPainter>
#include <cmath>

#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/controls/tinted_svg.h"

// The icons live in this static library's resources; referencing their initialiser
// keeps the linker from dropping them.
static void initCategoryIcons() { Q_INIT_RESOURCE(category_icons); }

namespace app::widgets {
namespace {

void ensureIcons() {
  // The function-local static runs the registration once, when the first SVG is painted. The macro
  // sits in a function outside the namespace because Q_INIT_RESOURCE cannot be used inside one.
  static const bool done = (initCategoryIcons(), true);
  Q_UNUSED(done);
}

constexpr qreal kBoxFactor = 1.3;

qreal svgSide(const CategoryGlyph::Options& o) { return (o.svgSize ? *o.svgSize : o.size) * kBoxFactor; }

QFont emojiFont(qreal size) {
  QFont font;
  font.setFamilies({QStringLiteral("Noto Color Emoji"), QStringLiteral("Noto Sans CJK SC")});
  // Small sizes are raised to 1 because setPixelSize() does not accept zero or less.
  font.setPixelSize(std::max(1, int(std::lround(size))));
  return font;
}

}  // namespace

CategoryGlyph::CategoryGlyph(Options options, QWidget* parent) : QWidget(parent), options_(std::move(options)) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void CategoryGlyph::setOptions(Options options) {
  options_ = std::move(options);
  updateGeometry();
  update();
}

QSizeF CategoryGlyph::extent(const Options& options) {
  const CategoryGlyphChoice c = chooseCategoryGlyph(options.icon, options.categoryId);
  // A size of 12 without svgSize gives 15.6, which sizeHint() rounds up to 16. svgOffsetX is not
  // counted, so an owner that sets it has to allow for the shift.
  const qreal side = c.svg ? svgSide(options) : options.size * kBoxFactor;
  return {side, side};
}

QSize CategoryGlyph::sizeHint() const {
  const QSizeF e = extent(options_);
  return {int(std::ceil(e.width())), int(std::ceil(e.height()))};
}

void CategoryGlyph::paint(QPainter& painter, QPointF topLeft, const Options& o, const AppTheme& theme) {
  const CategoryGlyphChoice c = chooseCategoryGlyph(o.icon, o.categoryId);
  if (c.svg) {
    ensureIcons();
    const qreal s = svgSide(o);
    const QPointF at = topLeft + QPointF(o.svgOffsetX.value_or(0), 0);
    drawTintedSvg(painter, c.svgPath, QRectF(at, QSizeF(s, s)), o.color.value_or(theme.palette.textSecondary));
    return;
  }
  const qreal box = o.size * kBoxFactor;
  // The painter belongs to the caller, so its font and pen are restored. The colour option applies
  // only to the SVG branch.
  painter.save();
  painter.setFont(emojiFont(o.size));
  painter.setPen(theme.palette.textPrimary);
  painter.drawText(QRectF(topLeft, QSizeF(box, box)), Qt::AlignCenter, c.emoji);
  painter.restore();
}

void CategoryGlyph::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  paint(p, QPointF(0, 0), options_, themeOf(this));
}

}  // namespace app::widgets
