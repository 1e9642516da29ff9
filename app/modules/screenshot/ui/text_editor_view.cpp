/*
 * Builds, paints and hit-tests the text being edited. makeTextEditorView turns the edit state into
 * a TextEditorView with the shown text, the element to paint and the rectangles of the controls;
 * the painting and hit-testing functions read that view and leave it unchanged, so a new state
 * needs a new view. Caret rectangles and pointer positions use the same line height and font
 * metrics, so a click finds the boundary where the caret is drawn. The last part renders the
 * rotate cursor's picture and needs no view.
 */
#include "app/modules/screenshot/ui/text_editor_view.h"

#include "app/widgets/theme/icon_font.h"
#include "app/widgets/theme/theme_colors.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <vector>

namespace app::screenshot {
namespace {
constexpr char16_t kRotateIcon = 0xE41A;
constexpr char16_t kCloseIcon = 0xE5CD;
constexpr char16_t kResizeIcon = 0xF1CE;
// The capture and annotate windows always paint in the light theme (its accent below).

// Line `i` of the shown text starts at this index.
int lineStartIndex(const QString& text, int line) {
  int pos = 0;
  for (int i = 0; i < line; ++i) pos = int(text.indexOf(QLatin1Char('\n'), pos)) + 1;
  return pos;
}

void paintBadge(QPainter& p, const QRectF& area, double size, double radius, bool circle, char16_t icon, double k,
                double iconTurn) {
  const QRectF box(area.center() - QPointF(size / 2, size / 2), QSizeF(size, size));
  p.setPen(Qt::NoPen);
  p.setBrush(widgets::ThemeColors::light().accent);
  if (circle) p.drawEllipse(box);
  else p.drawRoundedRect(box, radius, radius);
  p.save();
  // Turning about the box's centre rotates the icon alone; the box is already painted upright.
  p.translate(box.center());
  p.rotate(iconTurn);
  QFont f = app::widgets::iconFont(100);
  // Replaces the size asked of iconFont. The minimum of 1 matters for a small `k`, because Qt
  // rejects a pixel size of 0.
  f.setPixelSize(std::max(1, int(std::lround(11 * k))));
  p.setFont(f);
  p.setPen(Qt::white);
  p.drawText(QRectF(-size / 2, -size / 2, size, size), Qt::AlignCenter, app::widgets::iconText(icon));
  p.restore();
}
}  // namespace

TextEditorView makeTextEditorView(const TextEditState& state, const AnnotationStyle& style, double k,
                                  const std::optional<QString>& themeFamily, const QString& preedit) {
  TextEditorView v;
  v.k = k;
  const TextBuffer& b = state.buffer;
  v.shownText = b.text;
  // With text "abcd", the cursor at 2 and pre-edit "XY", the shown text is "abXYcd", the pre-edit
  // part starts at 2 and the caret stands at 4.
  v.shownText.insert(b.cursor, preedit);
  v.preeditStart = b.cursor;
  v.preeditLength = int(preedit.size());
  v.caret = b.cursor + int(preedit.size());
  v.selectionStart = b.selectionStart();
  v.selectionEnd = b.selectionEnd();
  // The element is built from a copy of the state, so the unfinished pre-edit text does not get
  // into the real buffer.
  TextEditState shown = state;
  shown.buffer.text = v.shownText;
  v.element = editedTextElement(shown, style, k, themeFamily);
  v.fill = textAnnTextStyle(v.element->bold, v.element->fontFamily, v.element->italic, v.element->fontSize,
                            v.element->color);
  // Measured with the style taken from the finished element, so the frame and handles fit the font
  // that will be painted.
  v.rects = textEditorRects(v.element->position, v.shownText, v.fill, k);
  return v;
}

QRectF textCaretRect(const TextEditorView& v, int position) {
  const QString& t = v.shownText;
  position = std::clamp(position, 0, int(t.size()));
  const int line = int(t.left(position).count(QLatin1Char('\n')));
  const int start = lineStartIndex(t, line);
  const QFontMetricsF fm(v.fill.font);
  // The layout's height is shared equally among the lines: two lines in a height of 60 get 30
  // each, and glyphs 24 high then sit 3 below the top of their line.
  const double lineHeight = v.element->layout().size.height() / (t.count(QLatin1Char('\n')) + 1);
  const double glyphHeight = fm.ascent() + fm.descent();
  const double x = fm.horizontalAdvance(t.mid(start, position - start));
  const QPointF origin = v.element->position;
  // The caret is centred on the boundary between two characters, from k before it to k after it.
  // Code that needs the boundary itself has to add k to the left edge.
  return QRectF(origin.x() + x - v.k, origin.y() + line * lineHeight + (lineHeight - glyphHeight) / 2, 2 * v.k,
                glyphHeight);
}

int textPositionAt(const TextEditorView& v, const QPointF& point) {
  const QString& t = v.shownText;
  const int lines = int(t.count(QLatin1Char('\n'))) + 1;
  const double lineHeight = v.element->layout().size.height() / lines;
  const int line = std::clamp(int(std::floor((point.y() - v.element->position.y()) / lineHeight)), 0, lines - 1);
  const int start = lineStartIndex(t, line);
  int end = int(t.indexOf(QLatin1Char('\n'), start));
  if (end < 0) end = int(t.size());
  const QFontMetricsF fm(v.fill.font);
  const double x = point.x() - v.element->position.x();
  // Tries each character boundary of the line and keeps the nearest, the earlier one on a tie.
  // With boundaries at 0, 10 and 22, x = 17 is 17, 7 and 5 away, so the third wins. An empty line
  // returns its start.
  int best = start;
  double bestDistance = std::abs(x);
  for (int i = start + 1; i <= end; ++i) {
    const double d = std::abs(fm.horizontalAdvance(t.mid(start, i - start)) - x);
    if (d < bestDistance) {
      bestDistance = d;
      best = i;
    }
  }
  return best;
}

void paintTextEditor(QPainter& p, const TextEditorView& v, bool dragging) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  const double k = v.k;
  // selection behind the glyphs
  if (v.selectionEnd > v.selectionStart) {
    QColor selection = widgets::ThemeColors::light().accent;
    selection.setAlpha(90);
    // One rectangle per line: selecting 0..5 of "ab\ncd" fills 0..2, then steps over the newline
    // and fills 3..5.
    for (int pos = v.selectionStart; pos < v.selectionEnd;) {
      int lineEnd = int(v.shownText.indexOf(QLatin1Char('\n'), pos));
      if (lineEnd < 0 || lineEnd > v.selectionEnd) lineEnd = v.selectionEnd;
      const QRectF a = textCaretRect(v, pos), b = textCaretRect(v, lineEnd);
      // Adding k turns the caret's left edge back into the character boundary. A line whose
      // newline is selected too gets a tail of 4k, so a selected empty line is still visible.
      p.fillRect(QRectF(QPointF(a.left() + k, a.top()), QPointF(b.left() + k + (lineEnd < v.selectionEnd ? 4 * k : 0), b.bottom())),
                 selection);
      pos = lineEnd + 1;
    }
  }
  // The frame, the caret and the selection are laid out unturned, so the glyphs are painted from a
  // copy without rotation to line up with them; the element keeps its own angle.
  TextAnn unturned = *v.element;
  unturned.rotation = 0;
  paintElement(p, unturned);
  if (v.preeditLength > 0) {
    const QRectF a = textCaretRect(v, v.preeditStart), b = textCaretRect(v, v.preeditStart + v.preeditLength);
    p.fillRect(QRectF(a.left() + k, a.bottom(), b.left() - a.left(), std::max(1.0, k)), QColor::fromRgba(v.element->color));
  }
  if (!dragging) {
    p.setPen(QPen(QColor(0x9E, 0x9E, 0x9E), k));
    p.setBrush(Qt::NoBrush);
    // Half the pen's width is taken off each side, so the border stays inside the frame.
    p.drawRect(v.rects.frame.adjusted(k / 2, k / 2, -k / 2, -k / 2));
    p.fillRect(textCaretRect(v, v.caret), QColor::fromRgba(v.element->color));
    // One icon serves three corners: top left and bottom right lie on the same diagonal and share
    // the quarter turn, and bottom left uses the icon as it is.
    paintBadge(p, v.rects.handleTopLeft, 16 * k, 3 * k, false, kResizeIcon, k, 90);
    paintBadge(p, v.rects.handleBottomLeft, 16 * k, 3 * k, false, kResizeIcon, k, 0);
    paintBadge(p, v.rects.handleBottomRight, 16 * k, 3 * k, false, kResizeIcon, k, 90);
    paintBadge(p, v.rects.deleteButton, 16 * k, 3 * k, false, kCloseIcon, k, 0);
    paintBadge(p, v.rects.knob, 18 * k, 0, true, kRotateIcon, k, 0);
  }
  p.restore();
}

TextEditorPart textEditorPartAt(const TextEditorView& v, const QPointF& point) {
  // The controls are tested before the editor box, so a control wins where it overlaps the text
  // area.
  if (v.rects.knob.contains(point)) return TextEditorPart::knob;
  if (v.rects.deleteButton.contains(point)) return TextEditorPart::deleteButton;
  if (v.rects.handleBottomRight.contains(point)) return TextEditorPart::handleBottomRight;
  if (v.rects.handleBottomLeft.contains(point)) return TextEditorPart::handleBottomLeft;
  if (v.rects.handleTopLeft.contains(point)) return TextEditorPart::handleTopLeft;
  if (v.rects.editor.contains(point)) return TextEditorPart::editor;
  return TextEditorPart::none;
}

namespace {

// Alpha values (0..1) of a w × h picture blurred with a Gaussian of `sigma`; pixels
// outside the picture count as transparent.
std::vector<float> gaussianBlur(const std::vector<float>& alpha, int w, int h, double sigma) {
  // The kernel reaches three sigmas each way, beyond which the weights hardly count: sigma 1.077
  // gives r = 4 and nine weights. Sigma must be above 0, as it is a divisor below.
  const int r = std::max(1, int(std::ceil(3 * sigma)));
  std::vector<float> kernel(2 * r + 1);
  float sum = 0;
  for (int i = -r; i <= r; ++i) sum += kernel[i + r] = float(std::exp(-(i * i) / (2 * sigma * sigma)));
  // Weights that add up to 1 keep the inside of a large opaque area opaque.
  for (float& k : kernel) k /= sum;
  std::vector<float> across(alpha.size(), 0.0f), out(alpha.size(), 0.0f);
  // A Gaussian splits into a pass along the rows and one down the columns, which costs 2 × (2r +
  // 1) steps a pixel instead of the square of 2r + 1.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      float v = 0;
      for (int i = -r; i <= r; ++i)
        if (x + i >= 0 && x + i < w) v += kernel[i + r] * alpha[y * w + x + i];
      across[y * w + x] = v;
    }
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      float v = 0;
      for (int i = -r; i <= r; ++i)
        if (y + i >= 0 && y + i < h) v += kernel[i + r] * across[(y + i) * w + x];
      out[y * w + x] = v;
    }
  return out;
}

}  // namespace

QImage rotateCursorImage() {
  constexpr int kSide = 24;
  const QFont font = app::widgets::iconFont(17);
  const QString glyph = app::widgets::iconText(kRotateIcon);
  // The glyph's layout box starts at the picture's top-left corner.
  QPainterPath path;
  // addText places the baseline, so moving down by the ascent puts the top of the layout box at 0.
  path.addText(QPointF(0, QFontMetricsF(font).ascent()), font, glyph);
  QImage mask(kSide, kSide, QImage::Format_ARGB32_Premultiplied);
  mask.fill(Qt::transparent);
  {
    // The inner block ends the painter before the mask's pixels are read.
    QPainter p(&mask);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(path, Qt::white);
  }
  std::vector<float> coverage(kSide * kSide);
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) coverage[y * kSide + x] = float(qAlpha(mask.pixel(x, y))) / 255.0f;
  // The white halo: one soft shadow in place and eight around it, each blurred as a
  // text shadow of that blur radius is (sigma = radius × 0.57735 + 0.5).
  struct Shadow {
    int dx, dy;
    double radius;
  };
  const Shadow shadows[] = {{0, 0, 1.0},   {-1, 0, 1.5}, {1, 0, 1.5},  {0, -1, 1.5}, {0, 1, 1.5},
                            {-1, -1, 1.5}, {1, -1, 1.5}, {-1, 1, 1.5}, {1, 1, 1.5}};
  std::vector<float> halo(kSide * kSide, 0.0f);
  for (const Shadow& s : shadows) {
    std::vector<float> shifted(kSide * kSide, 0.0f);
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x) {
        const int sx = x - s.dx, sy = y - s.dy;
        if (sx >= 0 && sx < kSide && sy >= 0 && sy < kSide) shifted[y * kSide + x] = coverage[sy * kSide + sx];
      }
    const std::vector<float> blurred = gaussianBlur(shifted, kSide, kSide, s.radius * 0.57735 + 0.5);
    // Lays one white layer over another: 0.5 over 0.5 gives 0.75, so overlapping shadows build up
    // without passing 1.
    for (std::size_t i = 0; i < halo.size(); ++i) halo[i] = blurred[i] + halo[i] * (1 - blurred[i]);
  }
  QImage image(kSide, kSide, QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      const int a = std::clamp(int(std::lround(halo[y * kSide + x] * 255)), 0, 255);
      // The format is premultiplied, so white at alpha `a` has `a` in its colour channels too.
      image.setPixel(x, y, qRgba(a, a, a, a));
    }
  {
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(path, QColor(0x11, 0x11, 0x11));
  }
  return image.convertToFormat(QImage::Format_RGBA8888);
}

}  // namespace app::screenshot
