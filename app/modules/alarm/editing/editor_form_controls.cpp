/*
 * Builds the small widgets of the task editor's form. The select box paints itself in full, while
 * the icon buttons are styled tool buttons whose theme the caller passes in; the plus button is an
 * icon button under another object name. No click handling is attached here, so callers connect
 * the signals.
 */
#include "app/modules/alarm/editing/editor_form_controls.h"

#include "app/widgets/controls/editor_styles.h"

#include <QHBoxLayout>
#include <QPainter>

namespace app::alarm::editing {
namespace {

class SelectField : public QPushButton {
 public:
  SelectField(const QString& text, QWidget* parent) : QPushButton(text, parent) {
    setObjectName(QStringLiteral("selectField"));
    setFixedHeight(34);
    // The painted text may be cut, so the tooltip carries it in full.
    setToolTip(text);
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const widgets::EditorColors& c = widgets::editorColors(widgets::isDarkFor(this));
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(underMouse() ? c.faint : c.border, 1));
    p.setBrush(c.background);
    // Moved half a pixel inwards, the 1 px outline falls on whole pixels and is not clipped at the
    // edge.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    const QRect arrow(width() - 8 - 18, (height() - 18) / 2, 18, 18);
    widgets::editorIcon(QStringLiteral("arrow_drop_down"), c.label, 18).paint(&p, arrow);
    QFont f = font();
    f.setPixelSize(13);
    p.setFont(f);
    p.setPen(c.text);
    // At a width of 200 the arrow starts at 174 and the text runs from 10 to 170; in a very narrow
    // box the text width stops at 0 instead of going negative.
    const QRect textRect(10, 0, std::max(0, arrow.left() - 14), height());
    p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
               QFontMetrics(f).elidedText(text(), Qt::ElideRight, textRect.width()));
  }
};

}  // namespace

QPushButton* selectField(const QString& text, QWidget* parent) { return new SelectField(text, parent); }

QToolButton* iconButton(const QString& icon, const QString& tip, int iconSize, QSize size, bool dark,
                        QWidget* parent) {
  auto* b = new QToolButton(parent);
  b->setObjectName(QStringLiteral("iconButton"));
  b->setIcon(widgets::editorIcon(icon, widgets::editorColors(dark).label, iconSize));
  b->setIconSize(QSize(iconSize, iconSize));
  if (!tip.isEmpty()) b->setToolTip(tip);
  b->setFixedSize(size);
  b->setCursor(Qt::PointingHandCursor);
  // Styled here too: the buttons of popups live outside the editor's style sheet.
  b->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 4px; background: transparent; }"
                                  "QToolButton:hover { background: %1; }")
                       .arg(widgets::editorColors(dark).hover.name(QColor::HexArgb)));
  return b;
}

QToolButton* plusButton(const QString& tip, bool dark, QWidget* parent) {
  auto* b = iconButton(QStringLiteral("plus"), tip, 18, QSize(28, 28), dark, parent);
  // Replaces the name set by iconButton, so style rules can tell the two apart.
  b->setObjectName(QStringLiteral("plusButton"));
  return b;
}

QWidget* hbox(QWidget* parent, std::initializer_list<QWidget*> items, int spacing) {
  auto* w = new QWidget(parent);
  auto* l = new QHBoxLayout(w);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(spacing);
  for (QWidget* i : items) {
    // A null entry is skipped, so callers can pass an optional widget directly.
    if (i) l->addWidget(i);
  }
  return w;
}

}  // namespace app::alarm::editing
