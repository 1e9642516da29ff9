/*
 * Computes where the annotation tools sit on the page, in steps that feed each other.
 * selectionOnScreen() maps the selection to page coordinates, toolbarRect() picks the side and
 * position from that, and the option bar and menus then stack away from the selection on the same
 * side. `above` must therefore be passed on unchanged, and the result of optionsTop() goes into
 * arrowPanelTop() and textPanelLayout(). No state is kept between calls.
 */
#include "app/modules/screenshot/model/toolbar_placement.h"

#include <algorithm>
#include <cmath>

namespace app::screenshot {

QRectF selectionOnScreen(const QSizeF& page, const QSizeF& image, const QRectF& sel) {
  if (image.width() <= 0 || image.height() <= 0) return {};
  // The smaller ratio fits both sides: a 2000 x 1000 image on a 1000 x 800 page gives k = 0.5 and
  // oy = 150.
  const double k = std::min(page.width() / image.width(), page.height() / image.height());
  const double ox = (page.width() - image.width() * k) / 2, oy = (page.height() - image.height() * k) / 2;
  return QRectF(ox + sel.left() * k, oy + sel.top() * k, sel.width() * k, sel.height() * k);
}

ToolbarPlacement toolbarRect(const QSizeF& page, const QRectF& sel) {
  ToolbarPlacement out;
  const double W = page.width(), H = page.height();
  // Right-aligned with the selection; a right edge at 300 gives -170, so left becomes 0.
  const double left = clampLoWins(sel.right() - kToolbarWidth, 0, std::max(W - kToolbarWidth, 0.0));
  const double below = sel.bottom() + 10;
  const double above = sel.top() - 10 - kToolbarHeight;
  const bool belowFits = below + kToolbarHeight <= H;
  const bool aboveFits = above >= 0;
  // Below wins when both sides fit; when neither does, the side with more room is taken and the
  // clamp below may overlap the selection.
  if (belowFits) out.above = false;
  else if (aboveFits) out.above = true;
  else out.above = sel.top() > H - sel.bottom();
  const double top = clampLoWins(out.above ? above : below, 0, H - kToolbarHeight);
  out.rect = QRectF(std::round(left), std::round(top), kToolbarWidth, kToolbarHeight);
  return out;
}

double optionsTop(const QSizeF& page, const ToolbarPlacement& t) {
  const double top = t.above ? t.rect.top() - 5 - kOptionBarHeight : t.rect.bottom() + 5;
  return std::round(clampLoWins(top, 0, page.height() - kOptionBarHeight));
}

double optionsLeft(const QSizeF& page, const ToolbarPlacement& t, double measuredWidth) {
  double left = t.rect.left();
  if (measuredWidth > 0) left = std::min(left, std::max(page.width() - measuredWidth, 0.0));
  return std::round(left);
}

double arrowPanelTop(const QSizeF& page, const ToolbarPlacement& t, double optTop) {
  const double top = t.above ? optTop - 6 - kArrowMenuHeight : optTop + kOptionBarHeight + 6;
  return std::round(clampLoWins(top, 0, page.height() - kArrowMenuHeight));
}

MenuLayout textPanelLayout(const QSizeF& page, bool toolbarAbove, double optTop, double controlBottom) {
  MenuLayout m;
  if (toolbarAbove) {
    // With optTop 200 the menu is 190 high and starts at 4.
    m.height = std::clamp(optTop - 6 - 4, 0.0, 300.0);
    m.top = std::round(optTop - 6 - m.height);
  } else {
    // Opens 6 px below the control and ends 4 px above the page bottom.
    m.height = std::clamp(page.height() - controlBottom - 10, 0.0, 300.0);
    m.top = std::round(controlBottom + 6);
  }
  return m;
}

QRectF hoverTipRect(const QSizeF& page, int length, const QRectF& control) {
  const double width = clampLoWins(14.0 * length + 20, 36, page.width() - 8);
  const double left = clampLoWins(control.center().x() - width / 2, 4, page.width() - width - 4);
  const double topAbove = control.top() - 6 - kHoverTipHeight;
  const double top = topAbove >= 4 ? topAbove : control.bottom() + 6;
  return QRectF(left, top, width, kHoverTipHeight);
}

}  // namespace app::screenshot
