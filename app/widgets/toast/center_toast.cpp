/*
 * Shows a short message over a window and removes it after a fixed time. showCenterToast() settles
 * the anchor at once, creates a hidden CenterToast as a child of the context's window, and leaves
 * placing and showing to a zero timer; a second timer deletes it. Measuring and painting use the
 * same font, padding and text flags, and have to stay in step or the text would no longer fit its
 * box.
 */
#include "app/widgets/toast/center_toast.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <algorithm>

#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/theme/app_text_style.h"

namespace app::widgets {
namespace {

constexpr int kPadH = 16;
constexpr int kPadV = 12;
constexpr qreal kRadius = 8;
// Distance of a toast's centre from the overlay's edges: 8 of margin plus half of
// the room a toast is given (420 x 120).
constexpr qreal kHoldX = 8 + 210;
constexpr qreal kHoldY = 8 + 60;

constexpr int kTextFlags = Qt::AlignCenter | Qt::TextWordWrap;

// The lower bound wins when the range is inverted, as in an overlay narrower than 436, where
// std::clamp would be undefined.
qreal clampTo(qreal v, qreal lo, qreal hi) { return std::max(lo, std::min(v, hi)); }

// The toast's own greys: a light box under dark text, a dark box under light text.
QColor boxColor(bool isDark) { return isDark ? QColor(0x42, 0x42, 0x42) : QColor(0xE0, 0xE0, 0xE0); }

QSize toastSize(const QFontMetrics& metrics, const QString& message, int maxWidth) {
  const int textMax = std::max(1, maxWidth - 2 * kPadH);
  // The height of 1 << 20 is in effect unlimited, so only the width makes the text wrap. With a
  // maximum of 420 the text gets 388.
  const QRect text = metrics.boundingRect(QRect(0, 0, textMax, 1 << 20), kTextFlags, message);
  // A word that cannot be broken may measure wider than textMax, hence the cap on the width.
  return {std::min(maxWidth, text.width() + 2 * kPadH), text.height() + 2 * kPadV};
}

}  // namespace

// In an overlay of 800 x 600 an anchor at (10, 300) gives (218, 300): x is pushed in to the bound,
// y lies within 68..532.
QPointF centerToastPosition(std::optional<QPointF> anchor, const QPointF& origin, const QSizeF& overlaySize) {
  const qreal W = overlaySize.width();
  const qreal H = overlaySize.height();
  if (!anchor) return {W / 2, H / 2};
  const QPointF p = *anchor - origin;
  return {clampTo(p.x(), kHoldX, W - kHoldX), clampTo(p.y(), kHoldY, H - kHoldY)};
}

// Climbs from the context to the first visible widget with a size and returns its centre in window
// coordinates. With none found, the toast goes to the middle of the overlay.
std::optional<QPointF> centerToastAnchorOf(const QWidget* context) {
  for (const QWidget* w = context; w; w = w->parentWidget()) {
    if (!w->isVisible() || w->size().isEmpty()) continue;
    const QWidget* window = w->window();
    return QPointF(w->mapTo(window, QPoint(0, 0))) + QPointF(w->width() / 2.0, w->height() / 2.0);
  }
  return std::nullopt;
}

CenterToast::CenterToast(const QString& message, QWidget* overlay) : QWidget(overlay), message_(message) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
  setFocusPolicy(Qt::NoFocus);
  setAccessibleName(message);
  const AppTheme& theme = themeOf(this);
  // sizeFor() measures with the widget's font, so this has to be set before placeAt().
  // centerToastSize() builds the same font to measure without a toast.
  setFont(AppTextStyle::body(theme).font(theme));
}

QSize CenterToast::sizeFor(int maxWidth) const { return toastSize(fontMetrics(), message_, maxWidth); }

QSize centerToastSize(const QString& message, const QWidget* overlay) {
  const AppTheme& theme = themeOf(overlay);
  const QFontMetrics metrics(AppTextStyle::body(theme).font(theme));
  return toastSize(metrics, message, overlay ? overlay->width() : 420);
}

void CenterToast::placeAt(const QPointF& center) {
  const QWidget* overlay = parentWidget();
  const QSize s = sizeFor(overlay ? overlay->width() : 420);
  setGeometry(QRect(QPoint(qRound(center.x() - s.width() / 2.0), qRound(center.y() - s.height() / 2.0)), s));
}

void CenterToast::paintEvent(QPaintEvent*) {
  const AppTheme& theme = themeOf(this);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(boxColor(isDark(theme)));
  painter.drawRoundedRect(QRectF(rect()), kRadius, kRadius);
  painter.setPen(AppTextStyle::body(theme).color);
  painter.setFont(font());
  painter.drawText(rect().adjusted(kPadH, kPadV, -kPadH, -kPadV), kTextFlags, message_);
}

void showCenterToast(QWidget* context, const QString& message, std::optional<QPointF> anchorCenter) {
  if (!context) return;
  QWidget* overlay = context->window();
  // Worked out now and captured by value, so the timer does not touch `context`, which may be gone
  // by then.
  const std::optional<QPointF> anchor = anchorCenter ? anchorCenter : centerToastAnchorOf(context);

  auto* toast = new CenterToast(message, overlay);
  toast->hide();
  // The overlay owns the toast and may delete it first; the guard then reads null.
  QPointer<CenterToast> guard(toast);
  // Shown after the current event; removed 2 s after this call.
  QTimer::singleShot(0, toast, [guard, anchor]() {
    if (!guard) return;
    QWidget* o = guard->parentWidget();
    guard->placeAt(centerToastPosition(anchor, QPointF(0, 0), QSizeF(o ? o->size() : QSize())));
    guard->show();
    guard->raise();
  });
  // With the overlay as context object the timer is dropped if the overlay dies, and the toast
  // goes with its parent. Deleting a null guard does nothing.
  QTimer::singleShot(kCenterToastDurationMs, Qt::PreciseTimer, overlay, [guard]() { delete guard.data(); });
}

}  // namespace app::widgets
