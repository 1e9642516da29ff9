/*
 * Stateless arithmetic for placing the toolbar, turning the image and filling the size menu.
 * sizeMenuDisplaySize gives the starting size, sizeMenuAspect derives a ratio from the natural
 * size or that one, and sizeMenuOtherField uses the ratio to fill the field that was not edited.
 * The commit and preset functions then turn a width into a fraction of the available width.
 */
#include "app/core/editor/media/image_toolbar_logic.h"

#include <algorithm>
#include <cmath>

#include "app/core/editor/media/image_metrics.h"

namespace app::editor {

namespace {

std::optional<double> positiveNumber(const QString& text) {
  bool ok = false;
  const double v = text.trimmed().toDouble(&ok);
  if (!ok || !std::isfinite(v) || !(v > 0)) return std::nullopt;
  return v;
}

}  // namespace

bool imageToolbarShouldShow(std::optional<QRectF> image, std::optional<QRectF> view, double toolbarHeight) {
  if (!image || !view) return true;
  // Rectangles that merely touch do not overlap. With the view's top at 50 and a toolbar 40 high,
  // an image top of 100 passes (50 >= 49.5) and 99 does not.
  return image->right() > view->left() && view->right() > image->left() && image->bottom() > view->top() &&
         view->bottom() > image->top() && image->top() - 10 - toolbarHeight >= view->top() - 0.5;
}

// % keeps the sign in C++, so turn 0 gives -1 first; adding 4 and reducing again makes it 3.
int rotatedCounterClockwise(int currentTurns) { return ((currentTurns - 1) % 4 + 4) % 4; }

QSizeF sizeMenuDisplaySize(std::optional<double> widthPercent, std::optional<QSizeF> natural, double availableWidth,
                           double availableHeight) {
  const QSizeF a = effectiveAvailable(availableWidth, availableHeight);
  const bool known = validSize(natural);
  double width;
  if (widthPercent && *widthPercent > 0) width = *widthPercent * a.width();
  else if (known) width = naturalImageDisplayWidth(*natural, a.width(), a.height());
  else width = a.width();
  // A natural size of 1000 x 500 shown 400 wide gives a height of 200.
  const double height = known ? natural->height() * width / natural->width() : width;
  return {width, height};
}

std::optional<double> sizeMenuAspect(std::optional<QSizeF> natural, QSizeF display) {
  if (natural && natural->height() > 0 && natural->width() > 0) return natural->width() / natural->height();
  if (display.height() > 0) return display.width() / display.height();
  return std::nullopt;
}

std::optional<int> sizeMenuOtherField(const QString& text, bool widthChanged, std::optional<double> aspect) {
  const std::optional<double> v = positiveNumber(text);
  if (!v || !aspect || !(*aspect > 0)) return std::nullopt;
  const double other = widthChanged ? *v / *aspect : *v * *aspect;
  // The limit keeps the rounded result within an int.
  if (!std::isfinite(other) || other > 1e9) return std::nullopt;
  return int(std::lround(other));
}

std::optional<double> sizeMenuCommitFraction(const QString& widthText, double availableWidth) {
  const std::optional<double> v = positiveNumber(widthText);
  if (!v || !(availableWidth > 0)) return std::nullopt;
  return std::clamp(*v / availableWidth, 0.05, 1.0);
}

std::optional<double> sizeMenuPresetFraction(int percent, std::optional<QSizeF> natural, double displayWidth,
                                             double availableWidth) {
  const double base = validSize(natural) ? natural->width() : displayWidth;
  if (!(base > 0) || !(availableWidth > 0)) return std::nullopt;
  // 50 percent of a 1000 wide picture in 800 gives 0.625; 200 percent gives 2.5, cut to 1.0.
  return std::clamp(base * percent / 100.0 / availableWidth, 0.05, 1.0);
}

}  // namespace app::editor
