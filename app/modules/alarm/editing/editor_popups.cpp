/*
 * Opens the editor's popups and draws the rows of its menus. The show functions first find or
 * create the popup layer for the anchor, then hand a builder to showAnchoredPopup and return its
 * future. In a choice menu, a click on a row passes the choice's value to the popup's close
 * function. The anchor must not be null when a popup is shown, as the host's store is dereferenced
 * at once.
 */
#include "app/modules/alarm/editing/editor_popups.h"

#include "app/modules/alarm/editing/editor_styles.h"
#include "app/widgets/popup/anchored_popup_layer.h"
#include "app/widgets/popup/anchored_popup_store.h"
#include "app/widgets/popup/menu_panels.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>

namespace app::alarm::editing {
namespace {

constexpr int kRowHeight = 32;
constexpr int kRowInset = 12;
constexpr int kCheckSize = 16;

// Climbs from the anchor and stops at the first widget that has a layer as a direct child, so a
// nearer layer wins over one further up; of several layers in one widget the last is taken.
widgets::AnchoredPopupLayer* layerAbove(QWidget* anchor) {
  for (QWidget* w = anchor; w; w = w->parentWidget()) {
    const auto layers = w->findChildren<widgets::AnchoredPopupLayer*>(Qt::FindDirectChildrenOnly);
    if (!layers.isEmpty()) return layers.last();
  }
  return nullptr;
}

}  // namespace

PopupHost popupHostFor(QWidget* anchor) {
  if (!anchor) return {};
  widgets::AnchoredPopupLayer* layer = layerAbove(anchor);
  if (!layer) {
    QWidget* window = anchor->window();
    auto* store = new widgets::AnchoredPopupStore(window);
    layer = new widgets::AnchoredPopupLayer(store, window);
    layer->setObjectName(QStringLiteral("editorPopupLayer"));
  }
  // Siblings added after the layer was made could otherwise cover the popups.
  layer->raise();
  return {layer->store(), anchor};
}

QWidget* panelShell(QWidget* content, bool dark, int width) {
  widgets::MenuPanelShellOptions options;
  options.width = width;
  return widgets::menuPanelShell(content, dark, options);
}

MenuRow::MenuRow(const QString& label, bool current, std::function<void()> onTap, QWidget* trailing, QWidget* parent,
                 const QString& iconName)
    : QWidget(parent),
      label_(label),
      current_(current),
      onTap_(std::move(onTap)),
      trailing_(trailing),
      iconName_(iconName) {
  setObjectName(QStringLiteral("menuRow"));
  setCursor(Qt::PointingHandCursor);
  setFixedHeight(kRowHeight);
  setAttribute(Qt::WA_Hover);
  if (trailing_) {
    auto* l = new QHBoxLayout(this);
    l->setContentsMargins(0, 0, 6, 0);
    l->addStretch(1);
    trailing_->setParent(this);
    l->addWidget(trailing_);
  }
}

QSize MenuRow::sizeHint() const { return {160, kRowHeight}; }

void MenuRow::tap() {
  if (onTap_) onTap_();
}

void MenuRow::paintEvent(QPaintEvent*) {
  const bool dark = isDarkFor(this);
  const EditorColors& c = editorColors(dark);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  if (hover_) {
    p.setPen(Qt::NoPen);
    p.setBrush(c.hover);
    p.drawRoundedRect(QRectF(rect()).adjusted(4, 1, -4, -1), 4, 4);
  }
  int left = kRowInset;
  if (!iconName_.isEmpty()) {
    editorIcon(iconName_, c.label, 16).paint(&p, QRect(left, (height() - 16) / 2, 16, 16));
    left += 22;
  }
  int right = width() - kRowInset;
  if (trailing_) right = trailing_->geometry().left() - 4;
  if (current_) {
    right -= kCheckSize;
    editorIcon(QStringLiteral("check"), c.accent, kCheckSize)
        .paint(&p, QRect(right, (height() - kCheckSize) / 2, kCheckSize, kCheckSize));
    right -= 6;
  }
  QFont f = font();
  f.setPixelSize(13);
  p.setFont(f);
  p.setPen(c.text);
  // In a row 160 px wide without a trailing widget the right edge is 148. A check mark takes 132
  // to 148 and moves the limit to 126, so the text gets 114 px, or 92 px beside an icon.
  const QRect textRect(left, 0, std::max(0, right - left), height());
  p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
             QFontMetrics(f).elidedText(label_, Qt::ElideRight, textRect.width()));
}

// Other buttons and a release outside the row are ignored.
void MenuRow::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) tap();
}

void MenuRow::enterEvent(QEnterEvent*) {
  hover_ = true;
  update();
}

void MenuRow::leaveEvent(QEvent*) {
  hover_ = false;
  update();
}

QFuture<QVariant> showMenuPopup(QWidget* anchor, widgets::PopupBuilder build, int width) {
  const PopupHost host = popupHostFor(anchor);
  widgets::AnchoredPopupOptions options;
  options.popupWidth = width;
  return widgets::showAnchoredPopup(
      anchor,
      [build = std::move(build), width](QWidget* parent, const widgets::PopupClose& close) {
        QWidget* content = build(parent, close);
        // A width of 0 or less leaves the content its own size, and a builder may return null.
        if (content && width > 0) content->setFixedWidth(width);
        return content;
      },
      host.window, *host.store, options);
}

QFuture<QVariant> showChoiceMenu(QWidget* anchor, const QList<MenuChoice>& choices, int width) {
  return showMenuPopup(
      anchor,
      [choices](QWidget* parent, const widgets::PopupClose& close) -> QWidget* {
        QList<QWidget*> rows;
        for (const MenuChoice& choice : choices) {
          // The value is copied into the row's callback, because a click comes after the loop and
          // its `choice` are gone.
          rows << new MenuRow(choice.label, choice.current, [close, value = choice.value] { close(value); });
        }
        return widgets::menuBody(parent, rows);
      },
      width);
}

QFuture<QVariant> showCenteredPopup(QWidget* anchor, widgets::PopupBuilder build) {
  const PopupHost host = popupHostFor(anchor);
  // The popup is centred instead of being placed at the anchor, which is still needed to find the
  // layer.
  widgets::AnchoredPopupOptions options;
  options.transparent = true;
  options.centered = true;
  return widgets::showAnchoredPopup(anchor, std::move(build), host.window, *host.store, options);
}

// Looks at the last entry of the store only, so with nested popups the rows of the earlier ones
// are not listed. Unlike popupHostFor it creates no layer: without one, or without an open popup,
// the list is empty.
QList<MenuRow*> openMenuRows(QWidget* anchor) {
  widgets::AnchoredPopupLayer* layer = layerAbove(anchor);
  if (!layer || layer->store()->isEmpty()) return {};
  QWidget* popup = layer->popupWidget(layer->store()->entries().last().popupKey);
  if (!popup) return {};
  return popup->findChildren<MenuRow*>();
}

}  // namespace app::alarm::editing
