/*
 * Builds and paints the frame around a home card's content. The constructor nests a title bar and
 * a body in one column; the title label and three edge strips are wrapped in drag handles, and the
 * refresh and sort icons call back into the functions given in Fields. Edit mode is a flag in
 * Fields that changes the painted border and the cursor asked for over the content. One cursor
 * object is shared by the icons, the event filter and the leave handler, which test it for null
 * before use.
 */
#include "app/modules/home/board/card_shell.h"

#include "app/modules/home/board/home_style.h"
#include "app/widgets/controls/delayed_tooltip.h"
#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/controls/tinted_svg.h"
#include "app/widgets/free_card/free_card.h"
#include "app/widgets/free_card/free_card_cursor.h"
#include "app/widgets/theme/app_text_style.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace app::home {

namespace {

// The left part of the title bar: 14 px, the source's icon, 8 px, the title.
class TitleLabel : public QWidget {
 public:
  TitleLabel(HomeSource source, const QString& title, QWidget* parent) : QWidget(parent), source_(source), title_(title) {
    // The insets that paintEvent cuts off, 12 above and 6 below, plus 18 for the content: 36 in
    // all.
    setMinimumHeight(12 + 6 + 18);
    setAccessibleName(title);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const HomeColors c = HomeColors::of(homeIsDark(this));
    const QRectF content = QRectF(rect()).adjusted(14, 12, -20, -6);
    // Centres the 16 px icon. At the least height of 36 the content runs from 12 to 30, its centre
    // is 21 and the icon starts at 13.
    const qreal iconTop = content.center().y() - 8;
    widgets::drawTintedSvg(p, homeSourceIconPath(source_), QRectF(content.left(), iconTop, 16, 16), c.muted);
    const widgets::AppTextStyle style = widgets::AppTextStyle::label(widgets::themeOf(this), c.muted);
    p.setFont(style.font(widgets::themeOf(this)));
    p.setPen(c.muted);
    // 24 is the icon's 16 plus the gap of 8. A label 200 wide has content 166 wide, which leaves
    // 142 for the text before it is elided.
    const QRectF textRect(content.left() + 24, content.top(), content.width() - 24, content.height());
    p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
               p.fontMetrics().elidedText(title_, Qt::ElideRight, int(textRect.width())));
  }

 private:
  HomeSource source_;
  QString title_;
};

}  // namespace

QuietIcon::QuietIcon(const QString& glyph, const QString& svgPath, const QString& tooltip,
                     std::function<void(QWidget* self)> action, widgets::FreeCardCursor* cursor,
                     QWidget* parent)
    : QAbstractButton(parent), glyph_(glyph), svg_(svgPath), cursor_(cursor) {
  widgets::setDelayedToolTip(this, tooltip, kQuietIconTipDelayMs);
  setAccessibleName(tooltip);
  setCursor(Qt::PointingHandCursor);
  // Without tracking, Qt sends moves only while a button is held, and mouseMoveEvent could not
  // renew the pointer during a plain hover.
  setMouseTracking(true);
  // The button hands itself to the action, so a menu can be anchored to the icon that was clicked.
  // With an empty action a click does nothing.
  connect(this, &QAbstractButton::clicked, this, [this, action = std::move(action)] {
    if (action) action(this);
  });
}

// A glyph icon comes to 26 by 20 and an SVG icon to 28 by 22. The first 2 px of the width are a
// gap that paintEvent leaves out of the hover box.
QSize QuietIcon::sizeHint() const {
  const int inner = svg_.isEmpty() ? 16 : 18;
  return {2 + 4 + inner + 4, 2 + inner + 2};
}

void QuietIcon::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const HomeColors c = HomeColors::of(homeIsDark(this));
  const QRectF box = QRectF(rect()).adjusted(2, 0, 0, 0);
  if (hovered_) {
    p.setPen(Qt::NoPen);
    p.setBrush(c.hover);
    p.drawRoundedRect(box, 6, 6);
  }
  const QColor color = hovered_ ? c.strong : c.quieter;
  if (!svg_.isEmpty()) {
    widgets::drawTintedSvg(p, svg_, QRectF(box.center().x() - 9, box.center().y() - 9, 18, 18), color);
  } else {
    QFont f = font();
    f.setPixelSize(16);
    p.setFont(f);
    p.setPen(color);
    p.drawText(box, Qt::AlignCenter, glyph_);
  }
}

void QuietIcon::enterEvent(QEnterEvent* event) {
  hovered_ = true;
  if (cursor_) cursor_->pointer();
  update();
  QAbstractButton::enterEvent(event);
}

void QuietIcon::leaveEvent(QEvent* event) {
  hovered_ = false;
  update();
  QAbstractButton::leaveEvent(event);
}

void QuietIcon::mouseMoveEvent(QMouseEvent* event) {
  if (cursor_) cursor_->pointer();
  QAbstractButton::mouseMoveEvent(event);
}

HomeCardShell::HomeCardShell(Fields fields, QWidget* content, QWidget* parent)
    : QWidget(parent), fields_(std::move(fields)), content_(content) {
  ensureHomeAssets();
  // paintEvent fills just the rounded surface, so Qt must not paint a background into the corners,
  // where the canvas shows through.
  setAttribute(Qt::WA_NoSystemBackground);
  setAccessibleName(fields_.title);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  titleBar_ = new QWidget(this);
  titleBar_->setObjectName(QStringLiteral("homeCardTitleBar"));
  auto* row = new QHBoxLayout(titleBar_);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  auto* handle = new widgets::FreeCardDragHandle(new TitleLabel(fields_.source, fields_.title, nullptr), titleBar_);
  // The stretch of 1 gives the title all the width the icons leave, so the empty part of the bar
  // belongs to the drag handle too.
  row->addWidget(handle, 1);
  auto* icons = new QWidget(titleBar_);
  auto* iconRow = new QHBoxLayout(icons);
  iconRow->setContentsMargins(0, 12, 20, 6);
  iconRow->setSpacing(0);
  if (fields_.source == HomeSource::desktop || fields_.source == HomeSource::folder) {
    // Copied into the click handler, which then depends on neither the shell nor fields_.
    auto refresh = fields_.refresh;
    refreshIcon_ = new QuietIcon({}, homeIconPath("ic_refresh"), QStringLiteral("刷新"), [refresh](QWidget*) {
      if (refresh) refresh();
    }, fields_.cursor, icons);
    iconRow->addWidget(refreshIcon_);
  }
  if (homeSourceHasSort(fields_.source)) {
    auto sort = fields_.sort;
    sortIcon_ = new QuietIcon(QStringLiteral("⇅"), {}, QStringLiteral("排序"), [sort](QWidget* self) {
      if (sort) sort(self);
    }, fields_.cursor, icons);
    iconRow->addWidget(sortIcon_);
  }
  row->addWidget(icons, 0);
  column->addWidget(titleBar_, 0);

  body_ = new QWidget(this);
  auto* bodyLayout = new QVBoxLayout(body_);
  bodyLayout->setContentsMargins(8, 0, 8, 8);
  bodyLayout->setSpacing(0);
  if (content_) {
    content_->setParent(body_);
    bodyLayout->addWidget(content_);
    // Enter and move events over the content go to the content, so the shell has to watch them
    // through a filter.
    content_->installEventFilter(this);
  }
  column->addWidget(body_, 1);
  // Made after the content, so they lie above it. They get their places in resizeEvent.
  for (QWidget*& strip : strips_) strip = new widgets::FreeCardDragHandle(new QWidget, body_);
}

void HomeCardShell::setEditing(bool editing) {
  if (fields_.editing == editing) return;
  fields_.editing = editing;
  update();
}

void HomeCardShell::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The layout has already sized the body when this runs. For a body of 300 by 200 the strips
  // start at x 0, x 292 and y 192.
  const int w = body_->width(), h = body_->height();
  strips_[0]->setGeometry(0, 0, 8, h);
  strips_[1]->setGeometry(w - 8, 0, 8, h);
  strips_[2]->setGeometry(0, h - 8, w, 8);
  // Raised in array order, so the bottom strip ends on top where it overlaps the side strips in
  // the corners.
  for (QWidget* s : strips_) s->raise();
}

// Sets the cursor as a side effect and lets the event go on to the content.
bool HomeCardShell::eventFilter(QObject* watched, QEvent* event) {
  if (watched == content_ && fields_.cursor &&
      (event->type() == QEvent::Enter || event->type() == QEvent::MouseMove)) {
    if (fields_.editing) fields_.cursor->move();
    else fields_.cursor->reset();
  }
  return QWidget::eventFilter(watched, event);
}

void HomeCardShell::leaveEvent(QEvent* event) {
  if (fields_.cursor) fields_.cursor->reset();
  QWidget::leaveEvent(event);
}

void HomeCardShell::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const HomeColors c = HomeColors::of(homeIsDark(this));
  p.setPen(Qt::NoPen);
  p.setBrush(c.surface);
  p.drawRoundedRect(QRectF(rect()), 10, 10);
  if (fields_.editing) {
    QColor border = c.accent;
    border.setAlphaF(0.65);
    paintDashedBorder(p, QSizeF(size()), border);
  }
}

void paintDashedBorder(QPainter& painter, const QSizeF& size, const QColor& color) {
  QPainterPath outline;
  // 0.7 is half the pen width. The stroke is centred on the outline, so this inset keeps its outer
  // half inside the given size.
  outline.addRoundedRect(QRectF(0.7, 0.7, size.width() - 1.4, size.height() - 1.4), 10, 10);
  QPen pen(color, 1.4);
  // Another cap would lengthen each dash by half the pen width at both ends: 6 would become 7.4
  // and the gap of 4 shrink to 2.6.
  pen.setCapStyle(Qt::FlatCap);
  // Dash units are multiples of the pen width: 6 long, 4 apart.
  pen.setDashPattern({6 / 1.4, 4 / 1.4});
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(outline);
}

}  // namespace app::home
