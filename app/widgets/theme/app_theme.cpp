/*
 * Fills one AppTheme per brightness from the matching colour palette and serves it to the widgets.
 * build() copies palette colours into the scheme and the control styles; light() and dark() each
 * run it once, on first use, and of() picks between them, so callers share two constant objects.
 * toolkitPalette() and the two scroll bar sheets translate a finished theme into forms that Qt's
 * own widgets understand, a QPalette and style sheet text. hintDialogWidthFor() stands apart and
 * works on a screen width alone.
 */
#include "app/widgets/theme/app_theme.h"

#include <algorithm>
#include <cmath>

namespace app::widgets {
namespace {

// Replaces the alpha instead of scaling it, so a colour that is already translucent loses its own.
// The opacity is a fraction of 1: 0.08 comes to about 20 of 255.
QColor withOpacity(QColor color, qreal opacity) {
  color.setAlphaF(opacity);
  return color;
}

}  // namespace

// The thumb is white in three of the four states. A switch that is on but disabled keeps the white
// thumb and is told apart by its faded track.
QColor SwitchStyle::thumb(bool on, bool enabled) const {
  if (!on && !enabled) return palette.textTertiary;
  return Qt::white;
}

// The off tracks are translucent line colours, so their final shade depends on what is painted
// beneath them.
QColor SwitchStyle::track(bool on, bool enabled) const {
  if (on) return enabled ? palette.accent : withOpacity(palette.accent, 0.4);
  return enabled ? palette.strongOutline : palette.hairline;
}

AppTheme AppTheme::build(Brightness brightness) {
  const ThemePalette& p = ThemeColors::of(brightness);
  const bool dark = brightness == Brightness::dark;
  AppTheme t;
  t.brightness = brightness;
  t.palette = p;

  ColorScheme& s = t.scheme;
  s.brightness = brightness;
  s.primary = p.accent;
  s.onPrimary = Qt::white;
  s.secondary = p.secondary;
  s.onSecondary = p.onSecondary;
  s.error = p.error;
  s.onError = Qt::white;
  s.surface = p.surface;
  s.onSurface = p.textPrimary;
  s.surfaceContainerHighest = p.surfaceContainerHighest;
  s.onSurfaceVariant = p.textSecondary;
  s.outline = p.outline;
  s.outlineVariant = p.hairline;

  t.pageBackground = p.pageBackground;
  t.fontFamilies = {QStringLiteral("Noto Sans CJK SC"), QStringLiteral("PingFang SC")};

  // Text colour at 8 percent: it darkens a light surface and lightens a dark one, so one rule
  // serves both themes.
  const QColor textOverlay = withOpacity(p.textPrimary, 0.08);
  // The braces fill ButtonStyle in declaration order (foreground, border, radius, overlay);
  // reordering its fields would shift these values without an error wherever the types still fit.
  t.textButton = {p.textSecondary, QColor(), 6, textOverlay};
  t.outlinedButton = {p.textSecondary, p.strongOutline, 6, textOverlay};
  t.filledButton = {QColor(), QColor(), 6, withOpacity(Qt::white, 0.08)};

  // The first 8 is the corner radius, the second the elevation, and 12 the text size.
  t.menu = {p.surface, 8, p.outline, 8, 12, p.textPrimary};
  t.divider = {p.hairline, 1, 1};
  t.dividerColor = p.hairline;

  InputStyle& in = t.input;
  in.dense = true;
  in.filled = true;
  in.fill = p.surface;
  in.contentPadding = QMarginsF(12, 7, 12, 7);
  in.labelPixelSize = 12;
  in.labelColor = p.textSecondary;
  in.hintPixelSize = 15;
  in.hintColor = p.textTertiary;
  in.radius = 6;
  // Focus shows in the width too, 1 against 1.5, which keeps it visible on a field in error, where
  // the colour stays the same.
  in.enabledBorder = {p.outline, 1};
  in.focusedBorder = {p.accent, 1.5};
  in.errorBorder = {p.error, 1};
  in.focusedErrorBorder = {p.error, 1.5};

  t.textTheme.displayLarge = {24, 600, p.textPrimary};
  t.textTheme.headlineSmall = {18, 600, p.textPrimary};
  t.textTheme.titleMedium = {15, 600, p.textPrimary};
  t.textTheme.bodyMedium = {15, 400, p.textPrimary};
  t.textTheme.bodySmall = {12, 400, p.textSecondary};
  t.textTheme.labelSmall = {12, 400, p.textTertiary};

  const QColor thumbBase = dark ? QColor(Qt::white) : QColor(Qt::black);
  t.scrollBar.thickness = 3;
  t.scrollBar.radius = 999;
  t.scrollBar.minThumbLength = 32;
  t.scrollBar.trackVisible = false;
  t.scrollBar.thumb = thumbBase;
  // The alpha is set on each copy, so thumbBase stays opaque for the hovered colour below. The
  // thumb rests at about 25 percent (dark) or 20 percent (light) and rises to 35 under the
  // pointer.
  t.scrollBar.thumb.setAlpha(dark ? 0x40 : 0x33);
  t.scrollBar.thumbHovered = thumbBase;
  t.scrollBar.thumbHovered.setAlpha(0x59);

  // SwitchStyle holds its own copy of the palette, so thumb() and track() need no AppTheme at
  // hand.
  t.switches.palette = p;
  return t;
}

namespace {

// `over` with `color` (which may be translucent) laid on it: a solid colour.
QColor solidOver(const QColor& color, const QColor& over) {
  // Plain blending per channel; the alpha of `over` is ignored, so it has to be opaque. Black at
  // alpha 36 on white gives 255 * (1 - 36/255) = 219 in each channel.
  const qreal a = color.alphaF();
  return QColor::fromRgbF(color.redF() * a + over.redF() * (1 - a), color.greenF() * a + over.greenF() * (1 - a),
                          color.blueF() * a + over.blueF() * (1 - a));
}

}  // namespace

QPalette AppTheme::toolkitPalette() const {
  const ThemePalette& p = palette;
  // The line colours are translucent in the palette; mixed into the surface first, they keep one
  // shade even where a style draws them twice or over another fill.
  const QColor line = solidOver(p.strongOutline, p.surface);
  const QColor hair = solidOver(p.hairline, p.surface);
  QPalette out;
  // Active and Inactive receive equal colours, so a window that loses focus looks unchanged.
  // Disabled differs in the text roles and the highlight.
  for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    const bool disabled = group == QPalette::Disabled;
    const QColor text = disabled ? p.textTertiary : p.textPrimary;
    out.setColor(group, QPalette::Window, p.surface);
    out.setColor(group, QPalette::WindowText, text);
    out.setColor(group, QPalette::Base, p.surface);
    out.setColor(group, QPalette::AlternateBase, p.surfaceContainerHighest);
    out.setColor(group, QPalette::Text, text);
    out.setColor(group, QPalette::PlaceholderText, p.textTertiary);
    out.setColor(group, QPalette::Button, p.surfaceContainerHighest);
    out.setColor(group, QPalette::ButtonText, text);
    out.setColor(group, QPalette::BrightText, scheme.onPrimary);
    out.setColor(group, QPalette::Light, p.surfaceContainerHighest);
    out.setColor(group, QPalette::Midlight, hair);
    out.setColor(group, QPalette::Mid, line);
    out.setColor(group, QPalette::Dark, line);
    out.setColor(group, QPalette::Shadow, line);
    out.setColor(group, QPalette::Highlight, disabled ? p.textTertiary : p.accent);
    out.setColor(group, QPalette::HighlightedText, scheme.onPrimary);
    out.setColor(group, QPalette::Link, p.accent);
    out.setColor(group, QPalette::LinkVisited, p.accent);
    out.setColor(group, QPalette::ToolTipBase, p.surface);
    out.setColor(group, QPalette::ToolTipText, p.textPrimary);
  }
  return out;
}

const AppTheme& AppTheme::light() {
  static const AppTheme theme = build(Brightness::light);
  return theme;
}

const AppTheme& AppTheme::dark() {
  static const AppTheme theme = build(Brightness::dark);
  return theme;
}

const AppTheme& AppTheme::of(Brightness brightness) {
  return brightness == Brightness::dark ? dark() : light();
}

bool isDark(const AppTheme& theme) { return theme.brightness == Brightness::dark; }

qreal hintDialogWidthFor(std::optional<qreal> screenWidth) {
  // A width that is unknown or not a number (a screen not yet measured) gives the full width.
  if (!screenWidth || !std::isfinite(*screenWidth)) return 400;
  // A screen 360 wide gives 280; from 480 upwards the cap of 400 holds.
  return std::min<qreal>(*screenWidth - 80, 400);
}

QString ScrollBarStyle::verticalSheet() const {
  // Style sheets take the alpha here as 0..255, so black at alpha 51 becomes "rgba(0,0,0,51)". The
  // text holds no percent sign, which keeps the chained arg() calls below from replacing inside
  // it.
  auto rgba = [](const QColor& c) {
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
  };
  return QStringLiteral(
             "QScrollBar:vertical{width:%1px;background:transparent;margin:0;}"
             "QScrollBar::handle:vertical{background:%2;border-radius:%3px;min-height:%4px;}"
             "QScrollBar::handle:vertical:hover{background:%5;}"
             "QScrollBar::add-line:vertical,QScrollBar::sub-line:vertical{height:0;}"
             "QScrollBar::add-page:vertical,QScrollBar::sub-page:vertical{background:transparent;}")
      .arg(thickness)
      .arg(rgba(thumb))
      .arg(thickness / 2)
      .arg(minThumbLength)
      .arg(rgba(thumbHovered));
}

// Mirrors verticalSheet() with the axes swapped: the thickness becomes the height and the minimum
// thumb length a min-width. A change to the look belongs in both.
QString ScrollBarStyle::horizontalSheet() const {
  auto rgba = [](const QColor& c) {
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
  };
  return QStringLiteral(
             "QScrollBar:horizontal{height:%1px;background:transparent;margin:0;}"
             "QScrollBar::handle:horizontal{background:%2;border-radius:%3px;min-width:%4px;}"
             "QScrollBar::handle:horizontal:hover{background:%5;}"
             "QScrollBar::add-line:horizontal,QScrollBar::sub-line:horizontal{width:0;}"
             "QScrollBar::add-page:horizontal,QScrollBar::sub-page:horizontal{background:transparent;}")
      .arg(thickness)
      .arg(rgba(thumb))
      .arg(thickness / 2)
      .arg(minThumbLength)
      .arg(rgba(thumbHovered));
}

}  // namespace app::widgets
