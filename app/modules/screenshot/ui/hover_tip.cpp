/*
 * Paints a rounded dark label on top of its parent's content: showTip stores the text, places the
 * widget and asks for a repaint, and paintEvent draws from that stored text.
 */
#include "app/modules/screenshot/ui/hover_tip.h"

#include <QPainter>
#include <QPainterPath>

namespace app::screenshot {

HoverTip::HoverTip(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  hide();
}

void HoverTip::showTip(const QString& text, const QRectF& geometry) {
  text_ = text;
  setGeometry(geometry.toRect());
  raise();
  show();
  // A tip already visible at the same place would not repaint for a new text without this.
  update();
}

void HoverTip::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath bubble;
  bubble.addRoundedRect(QRectF(rect()), 6, 6);
  p.fillPath(bubble, QColor(0x1A, 0x1A, 0x1A, 230));
  QFont f = font();
  f.setPixelSize(13);
  f.setWeight(QFont::Medium);
  p.setFont(f);
  p.setPen(Qt::white);
  p.drawText(rect().adjusted(10, 0, -10, 0), Qt::AlignCenter | Qt::TextSingleLine, text_);
}

}  // namespace app::screenshot
