/*
 * Two small panels for working with a link: a strip of four icon buttons, and a popup window with
 * a text field and an address field. Neither touches a document; they report through signals, and
 * whoever connects to these does the work. The strip asks for an action or tells that the pointer
 * came or went, while the popup hands over both trimmed values once they are non-empty. Both take
 * their colours from the theme when built and again on a theme change event. Both also place
 * themselves: the strip inside a layer's bounds, the popup on the screen around its anchor.
 */
#include "app/widgets/editor/media/link_widgets.h"

#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/popup/menu_anchor_rect.h"
#include "app/widgets/popup/popup_placement.h"
#include "app/widgets/theme/theme_tints.h"

#include <QApplication>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace app::widgets::editor {

namespace {

enum class LinkGlyph { open, edit, copy, unlink };

// Drawn in the theme's secondary text colour; the cut line of "取消链接" in its error colour.
QIcon glyphIcon(LinkGlyph g, const ThemePalette& colors) {
  constexpr int kSize = 17;
  // The pixmap has 34 x 34 physical pixels at ratio 2, so the coordinates below run over a 17 x 17
  // logical square, the icon size of the buttons.
  QPixmap pm(kSize * 2, kSize * 2);
  pm.setDevicePixelRatio(2);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(colors.textSecondary, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  switch (g) {
    case LinkGlyph::open: {
      QPainterPath box;
      box.moveTo(8, 3.5);
      box.lineTo(3.5, 3.5);
      box.lineTo(3.5, 13.5);
      box.lineTo(13.5, 13.5);
      box.lineTo(13.5, 9);
      p.drawPath(box);
      p.drawLine(QPointF(8, 9), QPointF(14, 3));
      p.drawLine(QPointF(10, 3), QPointF(14, 3));
      p.drawLine(QPointF(14, 3), QPointF(14, 7));
      break;
    }
    case LinkGlyph::edit:
      p.drawLine(QPointF(3.5, 13.5), QPointF(12, 5));
      p.drawLine(QPointF(12, 5), QPointF(13.5, 6.5));
      p.drawLine(QPointF(13.5, 6.5), QPointF(5, 15));
      p.drawLine(QPointF(3.5, 13.5), QPointF(3, 15.5));
      p.drawLine(QPointF(3, 15.5), QPointF(5, 15));
      break;
    case LinkGlyph::copy:
      p.drawRoundedRect(QRectF(6, 6, 8, 9), 1.5, 1.5);
      p.drawLine(QPointF(3.5, 11), QPointF(3.5, 3.5));
      p.drawLine(QPointF(3.5, 3.5), QPointF(10, 3.5));
      break;
    case LinkGlyph::unlink:
      p.drawRoundedRect(QRectF(2, 6, 6.5, 5), 2.5, 2.5);
      p.drawRoundedRect(QRectF(8.5, 6, 6.5, 5), 2.5, 2.5);
      p.setPen(QPen(colors.error, 1.6, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(3, 2.5), QPointF(14, 14.5));
      break;
  }
  // Painting has to end before the pixmap is handed to the icon, as a pixmap must not be copied
  // while a painter is active on it.
  p.end();
  return QIcon(pm);
}

}  // namespace

LinkHoverMenu::LinkHoverMenu(QWidget* parent) : QFrame(parent) {
  setFixedSize(156, 36);
  setAttribute(Qt::WA_TranslucentBackground);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(8, 2, 8, 2);
  row->setSpacing(2);
  row->addStretch();
  // The order here is also the order of `buttons_`, of the connections below and of the glyph
  // array in restyle(); a change to one must be made in all of them, or a button shows one action
  // and requests another.
  const struct {
    LinkGlyph glyph;
    const char* tip;
  } items[] = {{LinkGlyph::open, "打开链接"}, {LinkGlyph::edit, "编辑链接"}, {LinkGlyph::copy, "复制链接"}, {LinkGlyph::unlink, "取消链接"}};
  // Four 30 px buttons with 2 px gaps take 126 px of the 140 px between the side margins; the
  // stretches at both ends centre them.
  for (int i = 0; i < 4; ++i) {
    auto* b = new QToolButton(this);
    b->setIconSize(QSize(17, 17));
    b->setFixedSize(30, 30);
    b->setAutoRaise(true);
    b->setToolTip(QString::fromUtf8(items[i].tip));
    b->setCursor(Qt::PointingHandCursor);
    row->addWidget(b);
    buttons_[i] = b;
  }
  row->addStretch();
  connect(buttons_[0], &QToolButton::clicked, this, &LinkHoverMenu::openRequested);
  connect(buttons_[1], &QToolButton::clicked, this, &LinkHoverMenu::editRequested);
  connect(buttons_[2], &QToolButton::clicked, this, &LinkHoverMenu::copyRequested);
  connect(buttons_[3], &QToolButton::clicked, this, &LinkHoverMenu::removeRequested);
  // Sets the first icons, so it has to come after the loop that fills `buttons_`.
  restyle();
  hide();
}

void LinkHoverMenu::restyle() {
  const ThemePalette& colors = themeOf(this).palette;
  const LinkGlyph glyphs[] = {LinkGlyph::open, LinkGlyph::edit, LinkGlyph::copy, LinkGlyph::unlink};
  for (int i = 0; i < 4; ++i) buttons_[i]->setIcon(glyphIcon(glyphs[i], colors));
  update();
}

void LinkHoverMenu::changeEvent(QEvent* event) {
  QFrame::changeEvent(event);
  if (event->type() == QEvent::ThemeChange) restyle();
}

// Prefers the place 4 px below the box, flips above it when less than 8 px would remain at the
// layer's bottom, and aligns right edges when the right side is too tight. In a layer 600 high, a
// box from 500 to 580 gives 584, whose end at 620 passes 592, so the top becomes 460. The lower
// limit of 8 is applied last and wins: in a very small layer the strip may overrun the bottom or
// right edge. Width and height repeat the fixed size set in the constructor.
QRectF LinkHoverMenu::placement(const QRectF& box, const QSizeF& layer) {
  constexpr double kW = 156;
  constexpr double kH = 36;
  double top = box.bottom() + 4;
  if (top + kH > layer.height() - 8) top = box.top() - 4 - kH;
  if (top < 8) top = 8;
  double left = box.left();
  if (left + kW > layer.width() - 8) left = box.right() - kW;
  if (left < 8) left = 8;
  return {left, top, kW, kH};
}

// Moving onto one of the child buttons is no leave for the parent, so the signal does not flicker
// while the pointer crosses the strip.
void LinkHoverMenu::enterEvent(QEnterEvent*) { emit hovered(true); }
void LinkHoverMenu::leaveEvent(QEvent*) { emit hovered(false); }

void LinkHoverMenu::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The inset leaves room for the shadow, which reaches 1.5 px past each side and 2.4 px below at
  // its widest; a smaller inset would clip it.
  const QRectF r = QRectF(rect()).adjusted(1.5, 1, -1.5, -2.5);
  // Three faint layers, widest first, overlap towards the panel, so the shadow darkens near its
  // edge.
  for (int i = 3; i >= 1; --i) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 10));
    p.drawRoundedRect(r.adjusted(-i * 0.5, 0, i * 0.5, i * 0.8), 8 + i * 0.5, 8 + i * 0.5);
  }
  const ThemePalette& colors = themeOf(this).palette;
  p.setBrush(colors.surface);
  p.setPen(QPen(colors.outline, 1));
  p.drawRoundedRect(r, 8, 8);
}

LinkInputPopup::LinkInputPopup(const QString& text, const QString& url, QWidget* parent)
    : QFrame(parent, Qt::Popup | Qt::FramelessWindowHint) {
  // Closing in whatever way, cancelling included, also deletes the popup, so it must be created
  // with new and not used after it closes.
  setAttribute(Qt::WA_DeleteOnClose);
  setFixedWidth(300);
  setObjectName(QStringLiteral("linkInputPopup"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(12, 12, 12, 12);
  column->setSpacing(0);
  auto* textLabel = new QLabel(QStringLiteral("文本"), this);
  text_ = new QLineEdit(text, this);
  auto* urlLabel = new QLabel(QStringLiteral("链接地址"), this);
  url_ = new QLineEdit(url, this);
  url_->setPlaceholderText(QStringLiteral("https://…"));
  column->addWidget(textLabel);
  column->addSpacing(2);
  column->addWidget(text_);
  column->addSpacing(10);
  column->addWidget(urlLabel);
  column->addSpacing(2);
  column->addWidget(url_);
  column->addSpacing(12);
  auto* row = new QHBoxLayout;
  row->addStretch();
  auto* cancel = new QPushButton(QStringLiteral("取消"), this);
  cancel->setObjectName(QStringLiteral("cancel"));
  ok_ = new QPushButton(QStringLiteral("确定"), this);
  ok_->setObjectName(QStringLiteral("ok"));
  row->addWidget(cancel);
  row->addSpacing(8);
  row->addWidget(ok_);
  column->addLayout(row);
  connect(cancel, &QPushButton::clicked, this, &QWidget::close);
  connect(ok_, &QPushButton::clicked, this, &LinkInputPopup::tryAccept);
  connect(text_, &QLineEdit::textChanged, this, &LinkInputPopup::refresh);
  connect(url_, &QLineEdit::textChanged, this, &LinkInputPopup::refresh);
  connect(text_, &QLineEdit::returnPressed, this, &LinkInputPopup::tryAccept);
  connect(url_, &QLineEdit::returnPressed, this, &LinkInputPopup::tryAccept);
  restyle();
  // The initial texts were set before the signals were connected, so the OK button needs this
  // first check.
  refresh();
  url_->setFocus();
}

// A popup window takes no palette from the widget it opens over: every colour of the
// panel, background and text alike, comes from the theme of that widget.
void LinkInputPopup::restyle() {
  const AppTheme& theme = themeOf(this);
  const ThemePalette& c = theme.palette;
  const ThemeTints& tints = ThemeTints::of(theme.brightness);
  // The placeholders are numbered by colour, not by place: %1 fills the panel and the fields, %6
  // is the accent in five rules. The argument order below must match these numbers.
  setStyleSheet(QStringLiteral(
      "#linkInputPopup{background:%1;border:1px solid %2;border-radius:8px;}"
      "QLabel{color:%3;font-size:12px;background:transparent;}"
      "QLineEdit{border:1px solid %4;border-radius:4px;padding:5px 8px;font-size:14px;background:%1;color:%5;"
      "selection-background-color:%6;selection-color:%7;}"
      "QLineEdit:focus{border:1px solid %6;}"
      "QPushButton{font-size:14px;border-radius:4px;padding:4px 12px;}"
      "QPushButton#cancel{border:none;background:transparent;color:%6;min-width:56px;min-height:28px;}"
      "QPushButton#ok{background:%6;color:%7;border:none;min-width:56px;min-height:32px;}"
      "QPushButton#ok:disabled{background:%8;}")
                    .arg(cssColor(c.surface), cssColor(tints.controlBorder), cssColor(c.textSecondary),
                         cssColor(c.strongOutline), cssColor(c.textPrimary), cssColor(c.accent),
                         cssColor(theme.scheme.onPrimary), cssColor(tints.accentDisabled)));
  // The hint is drawn in the palette's placeholder colour, which a style sheet leaves alone.
  for (QLineEdit* field : {text_, url_}) {
    QPalette pal = field->palette();
    pal.setColor(QPalette::PlaceholderText, c.textTertiary);
    field->setPalette(pal);
  }
}

void LinkInputPopup::changeEvent(QEvent* event) {
  QFrame::changeEvent(event);
  // Restyling itself causes style and palette change events, which arrive here too; reacting to
  // the theme change alone keeps this from calling itself again.
  if (event->type() == QEvent::ThemeChange) restyle();
}

void LinkInputPopup::refresh() {
  ok_->setEnabled(!text_->text().trimmed().isEmpty() && !url_->text().trimmed().isEmpty());
}

// Return in either field comes here without passing the OK button, so its disabled state does not
// protect this path and the emptiness check is repeated.
void LinkInputPopup::tryAccept() {
  const QString t = text_->text().trimmed();
  const QString u = url_->text().trimmed();
  if (t.isEmpty() || u.isEmpty()) return;
  // The values are already copied and deletion on close is deferred to the event loop, so the
  // signal can still be sent; receivers run with the popup already closed.
  close();
  emit accepted(t, u);
}

void LinkInputPopup::popupAt(QWidget* anchor) {
  // The size has to be settled first, as the placement below works with size().
  adjustSize();
  // Placed by the popup layer's rules, in the part of the screen left free by panels.
  const QRect anchorRect = anchor ? globalRectOf(anchor) : QRect(QCursor::pos(), QSize(1, 1));
  const QRect room = popupScreenRoom(anchor ? anchor : parentWidget());
  // Used as it stands only when no free screen area is known. For an integer rectangle the bottom
  // is the last row inside it: an anchor at y 100 with height 20 gives 119, and the popup starts
  // at 124.
  QPoint pos = anchorRect.bottomLeft() + QPoint(0, 5);
  if (!room.isEmpty()) pos = placeOnAnchor(QRectF(anchorRect), QSizeF(size()), QRectF(room)).topLeft().toPoint();
  move(pos);
  show();
  url_->setFocus();
}

}  // namespace app::widgets::editor
