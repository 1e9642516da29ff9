/*
 * Lays out and paints a row of annotation buttons and turns clicks on them into callbacks.
 * layoutItems sets the buttons and their boxes for a mode, and painting, hit tests, the row's
 * width and the hover tips work from those boxes. A click does not change the row's own state: the
 * owner reacts to the callback and passes the picked tool and the undo and redo flags back through
 * setState, which repaints. A row made visible can fade in, with the opacity computed from a clock
 * and a timer asking for the frames.
 */
#include "app/modules/screenshot/ui/tool_row.h"

#include "app/widgets/theme/icon_font.h"
#include "app/widgets/theme/theme_colors.h"
#include "app/widgets/theme/theme_tints.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace app::screenshot {
namespace {
constexpr int kButton = 34;
// The capture and annotate windows always paint in the light theme.
QColor selectedFill() { return widgets::ThemeColors::light().accent; }
const widgets::ThemePalette& paletteOf(bool dark) {
  return widgets::ThemeColors::of(dark ? widgets::Brightness::dark : widgets::Brightness::light);
}
}  // namespace

// The icon numbers are characters of the icon font. The mosaic tool has 0 because paintEvent draws
// its picture with paintMosaicGlyph instead.
std::vector<ToolRow::Item> ToolRow::layoutItems(bool pinMode) {
  std::vector<Item> items = {
      {Kind::tool, AnnotationTool::shape, 0xE3C1, QStringLiteral("形状"), {}},
      {Kind::tool, AnnotationTool::arrow, 0xF1E1, QStringLiteral("箭头"), {}},
      {Kind::tool, AnnotationTool::pen, 0xE150, QStringLiteral("画笔"), {}},
      {Kind::tool, AnnotationTool::marker, 0xE3AE, QStringLiteral("记号笔"), {}},
      {Kind::tool, AnnotationTool::mosaic, 0, QStringLiteral("马赛克"), {}},
      {Kind::tool, AnnotationTool::text, 0xE262, QStringLiteral("文字"), {}},
      {Kind::tool, AnnotationTool::eraser, 0xE6D0, QStringLiteral("橡皮擦"), {}},
      {Kind::separator, AnnotationTool::none, 0, {}, {}},
      {Kind::undo, AnnotationTool::none, 0xE166, QStringLiteral("撤销"), {}},
      {Kind::redo, AnnotationTool::none, 0xE15A, QStringLiteral("重做"), {}},
      {Kind::separator, AnnotationTool::none, 0, {}, {}},
  };
  if (!pinMode) {
    items.push_back({Kind::exit, AnnotationTool::none, 0xE14C, QStringLiteral("退出"), {}});
    items.push_back({Kind::pin, AnnotationTool::none, 0xF10D, QStringLiteral("贴图"), {}});
  }
  items.push_back({Kind::save, AnnotationTool::none, 0xE161, QStringLiteral("保存"), {}});
  items.push_back({Kind::copy, AnnotationTool::none, 0xE14D, QStringLiteral("复制到剪贴板"), {}});
  if (pinMode) items.push_back({Kind::done, AnnotationTool::none, 0xE668, QStringLiteral("完成"), {}});
  int x = 0;
  for (Item& item : items) {
    if (item.kind == Kind::separator) {
      // A separator takes 9 px: 4 of space, a 1 px line and 4 more of space. Its 18 px height is
      // centred in the 34 px row, starting at y = 8.
      item.box = QRect(x + 4, (kButton - 18) / 2, 1, 18);
      x += 9;
    } else {
      item.box = QRect(x, 0, kButton, kButton);
      x += kButton;
    }
  }
  return items;
}

int ToolRow::rowWidth(bool pinMode) {
  const auto items = layoutItems(pinMode);
  // QRect::right() is the last pixel inside the box, hence the 1. The last item is a button in
  // both modes, giving 13 × 34 + 2 × 9 = 460 px normally and 426 in pin mode.
  return items.back().box.right() + 1;
}

ToolRow::ToolRow(bool pinMode, Callbacks callbacks, QWidget* parent)
    : QWidget(parent), pinMode_(pinMode), callbacks_(std::move(callbacks)), items_(layoutItems(pinMode)) {
  app::widgets::loadIconFont();
  // Without tracking, moves arrive only while a button is held, and hovering would not be noticed.
  setMouseTracking(true);
  setCursor(Qt::PointingHandCursor);
  resize(sizeHint());
}

QSize ToolRow::sizeHint() const { return QSize(rowWidth(pinMode_), kButton); }

void ToolRow::setFadeIn(int ms) {
  fadeMs_ = std::max(0, ms);
  // The timer is made once and reused by later calls. Setting a duration does not start a fade;
  // setVisible does that when the row appears.
  if (fadeMs_ > 0 && !fadeFrames_) {
    fadeFrames_ = new QTimer(this);
    fadeFrames_->setInterval(16);
    connect(fadeFrames_, &QTimer::timeout, this, [this] { fadeFrame(); });
  }
}

double ToolRow::opacity() const {
  // A negative start means that no fade is running. With a 200 ms fade, 50 ms after the start the
  // opacity is 0.25.
  if (fadeStart_ < 0 || fadeMs_ <= 0) return 1;
  const int64_t elapsed = clock().nowMs() - fadeStart_;
  if (elapsed < 0 || elapsed >= fadeMs_) return 1;  // a clock set back ends the fade too
  return double(elapsed) / fadeMs_;
}

void ToolRow::setVisible(bool visible) {
  // Read before the base class changes the state. Showing a row that is already shown therefore
  // does not restart the fade.
  const bool appearing = visible && isHidden();
  QWidget::setVisible(visible);
  if (appearing && fadeMs_ > 0) {
    fadeStart_ = clock().nowMs();
    fadeFrames_->start();
    update();
  } else if (!visible && fadeFrames_) {
    // Hiding in the middle of a fade drops it, so the timer does not run on for a hidden row.
    fadeStart_ = -1;
    fadeFrames_->stop();
  }
}

void ToolRow::fadeFrame() {
  // The repaint is requested before the check, so the tick that ends the fade still brings a last
  // frame; painting happens later, when opacity() gives 1.
  update();
  if (opacity() < 1) return;
  // This frame paints the row fully opaque.
  fadeStart_ = -1;
  fadeFrames_->stop();
}

void ToolRow::setState(AnnotationTool tool, bool canUndo, bool canRedo, bool dark) {
  if (tool == tool_ && canUndo == canUndo_ && canRedo == canRedo_ && dark == dark_) return;
  tool_ = tool;
  canUndo_ = canUndo;
  canRedo_ = canRedo;
  dark_ = dark;
  update();
}

bool ToolRow::enabled(const Item& item) const {
  if (item.kind == Kind::undo) return canUndo_;
  if (item.kind == Kind::redo) return canRedo_;
  return item.kind != Kind::separator;
}

int ToolRow::itemAt(const QPoint& p) const {
  // Neighbouring boxes do not overlap, since the first covers x 0..33 and the next starts at 34,
  // so the first hit is the one hit. Separators and points outside the buttons give -1.
  for (std::size_t i = 0; i < items_.size(); ++i)
    if (items_[i].kind != Kind::separator && items_[i].box.contains(p)) return int(i);
  return -1;
}

void ToolRow::paintMosaicGlyph(QPainter& p, const QRectF& box, bool selected) const {
  const QColor fg = selected ? QColor(Qt::white) : paletteOf(dark_).textSecondary;
  const QColor bg = selected ? selectedFill() : QColor(Qt::white);
  const double s = std::min(box.width(), box.height()) / 1024;
  auto sq = [&](double l, double t, double r, double b) {
    return QRectF(box.left() + l * s, box.top() + t * s, (r - l) * s, (b - t) * s);
  };
  // Coordinates are on a 1024 grid scaled to the box. A full square comes first, then its top
  // right and bottom left quarters are painted over, which leaves a checkered look.
  p.fillRect(sq(64, 64, 960, 960), fg);
  p.fillRect(sq(512, 128, 896, 512), bg);
  p.fillRect(sq(128, 512, 512, 896), bg);
}

void ToolRow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setOpacity(opacity());
  p.fillRect(rect(), paletteOf(dark_).surface);
  const QColor line = app::widgets::ThemeTints::of(dark_).strongBorder;
  const QColor hover = app::widgets::ThemeTints::of(dark_).menuHover;
  p.setFont(app::widgets::iconFont(22));
  for (std::size_t i = 0; i < items_.size(); ++i) {
    const Item& item = items_[i];
    if (item.kind == Kind::separator) {
      p.fillRect(item.box, line);
      continue;
    }
    // The kind is checked as well because undo, save and the like carry AnnotationTool::none and
    // would look selected whenever no tool is picked.
    const bool selected = item.kind == Kind::tool && item.tool == tool_;
    const bool on = enabled(item);
    if (selected) p.fillRect(item.box, selectedFill());
    else if (int(i) == hovered_ && on) p.fillRect(item.box, hover);
    QColor icon;
    if (selected) icon = Qt::white;
    else if (item.kind == Kind::tool) icon = paletteOf(dark_).textSecondary;
    else if (on) icon = paletteOf(dark_).textPrimary;
    else icon = app::widgets::ThemeTints::of(dark_).disabledInk;
    if (item.tool == AnnotationTool::mosaic) {
      paintMosaicGlyph(p, QRectF(item.box.center() - QPointF(10.5, 10.5), QSizeF(22, 22)), selected);
      continue;
    }
    p.setPen(icon);
    p.drawText(item.box, Qt::AlignCenter, app::widgets::iconText(item.icon));
  }
  if (pinMode_) {
    p.setPen(line);
    // A 1 px outline reaches one pixel past the rectangle's size, so the rectangle is shrunk to
    // keep the right and bottom lines visible.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
  }
}

void ToolRow::setHovered(int index) {
  if (index == hovered_) return;
  const int old = hovered_;
  hovered_ = index;
  update();
  if (!callbacks_.onHoverTip) return;
  // The old button's tip is withdrawn before the new one is announced; in the other order the
  // withdrawal could remove the new tip. Boxes are passed in window coordinates. Disabled buttons
  // get tips too, since itemAt does not look at enabled.
  if (old >= 0) callbacks_.onHoverTip(std::nullopt, QRect(mapTo(window(), items_[old].box.topLeft()), items_[old].box.size()));
  if (index >= 0)
    callbacks_.onHoverTip(items_[index].label, QRect(mapTo(window(), items_[index].box.topLeft()), items_[index].box.size()));
}

void ToolRow::mouseMoveEvent(QMouseEvent* event) { setHovered(itemAt(event->position().toPoint())); }
void ToolRow::leaveEvent(QEvent*) { setHovered(-1); }

void ToolRow::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  // The button under the pointer at release decides, and a release outside the buttons or on a
  // disabled one does nothing.
  const int i = itemAt(event->position().toPoint());
  if (i < 0 || !enabled(items_[i])) return;
  // Callbacks may be left unset; calling an empty std::function would throw.
  auto call = [](const std::function<void()>& f) {
    if (f) f();
  };
  switch (items_[i].kind) {
    case Kind::tool:
      if (callbacks_.onPickTool) callbacks_.onPickTool(items_[i].tool);
      break;
    case Kind::undo: call(callbacks_.onUndo); break;
    case Kind::redo: call(callbacks_.onRedo); break;
    case Kind::exit: call(callbacks_.onExit); break;
    case Kind::pin: call(callbacks_.onPin); break;
    case Kind::save: call(callbacks_.onSave); break;
    case Kind::copy: call(callbacks_.onCopy); break;
    case Kind::done: call(callbacks_.onDone); break;
    case Kind::separator: break;
  }
}

}  // namespace app::screenshot
