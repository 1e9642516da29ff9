/*
 * Wraps a message into lines, sizes the bar to them and paints them itself. showMessage() stores
 * the text, places and shows the bar and starts the hide timer. While visible, the bar follows its
 * parent's size through an event filter. Placing and painting both use wrapLines() with the same
 * font and inner width, so the height matches the lines drawn.
 */
#include "app/widgets/gate/snack_bar.h"

#include <algorithm>

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/theme/app_text_style.h"

namespace app::widgets {

QStringList wrapLines(const QString& text, const QFont& font, int width, int maxLines) {
  QStringList lines;
  QTextLayout layout(text, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  while (true) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    // The width must be set before the line's start and length are read, because it decides where
    // the line breaks.
    line.setLineWidth(width);
    if (lines.size() == maxLines - 1) {
      // The last allowed line takes the rest of the text, elided when it does not fit.
      const QString rest = text.mid(line.textStart());
      lines << QFontMetrics(font).elidedText(rest, Qt::ElideRight, width);
      break;
    }
    lines << text.mid(line.textStart(), line.textLength());
  }
  layout.endLayout();
  return lines;
}

// The parent must not be null: it is watched for resizes, and place() measures it. Mouse events
// pass through to the widgets below.
SnackBar::SnackBar(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  hide();
  hideTimer_.setSingleShot(true);
  connect(&hideTimer_, &QTimer::timeout, this, &QWidget::hide);
  parent->installEventFilter(this);
}

QFont SnackBar::font() const {
  const AppTheme& theme = themeOf(this);
  return AppTextStyle::body(theme).font(theme);
}

QStringList SnackBar::visibleLines() const { return wrapLines(text_, font(), width() - 2 * kPaddingH, maxLines_); }

void SnackBar::showMessage(const QString& text, int showMs, int maxLines) {
  text_ = text;
  // At least one line: wrapLines() compares its count with maxLines - 1, which 0 would never
  // match, leaving the text unlimited.
  maxLines_ = std::max(1, maxLines);
  setAccessibleName(text);
  // Resizes are ignored while the bar is hidden, so its place is worked out afresh before it
  // shows.
  place();
  show();
  raise();
  // Starting a running timer restarts it, so a new message gets its full time.
  hideTimer_.start(std::max(0, showMs));
}

void SnackBar::place() {
  QWidget* p = parentWidget();
  // A parent of 1000 x 600 gives width 640 and x 180; two lines of 20 px make the height 28 + 40 =
  // 68 and y 600 - 16 - 68 = 516.
  const int w = std::min(kMaxWidth, p->width() - 2 * kMargin);
  const int lines = static_cast<int>(wrapLines(text_, font(), w - 2 * kPaddingH, maxLines_).size());
  const int h = 2 * kPaddingV + lines * QFontMetrics(font()).lineSpacing();
  setGeometry((p->width() - w) / 2, p->height() - kMargin - h, w, h);
}

// Returns false so that the parent still handles its own events.
bool SnackBar::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible()) place();
  return false;
}

void SnackBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  path.addRoundedRect(QRectF(rect()), 4, 4);
  // Inverse colours: the primary text colour as the ground, the surface as the text.
  const AppTheme& theme = themeOf(this);
  p.fillPath(path, theme.palette.textPrimary);
  p.setFont(font());
  p.setPen(theme.palette.surface);
  // The same line spacing as in place(), so the last line ends exactly at the bottom padding.
  const int lh = QFontMetrics(font()).lineSpacing();
  int y = kPaddingV;
  for (const QString& line : visibleLines()) {
    p.drawText(QRect(kPaddingH, y, width() - 2 * kPaddingH, lh), Qt::AlignLeft | Qt::AlignVCenter, line);
    y += lh;
  }
}

}  // namespace app::widgets
