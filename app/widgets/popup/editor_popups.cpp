/*
 * Opens the editors' menus and centred popups through showAnchoredPopup. Each opener first asks
 * popupHostFor for the store and window context, which finds the nearest layer above the anchor or
 * makes one on the window. The builder passed along then creates the content, and a row's click
 * closes the popup with a value that arrives in the returned future. openMenuRows looks up the
 * same layer but never creates one.
 */
#include "app/widgets/popup/editor_popups.h"

#include "app/widgets/controls/editor_styles.h"
#include "app/widgets/popup/anchored_popup_layer.h"
#include "app/widgets/popup/anchored_popup_store.h"
#include "app/widgets/popup/menu_panels.h"


namespace app::widgets {
namespace {

// Goes from the anchor outwards, so a layer of a nearer ancestor wins over one further out. Only
// direct children count, else a layer belonging to some other nested part could be taken; among
// several the last child is used.
widgets::AnchoredPopupLayer* layerAbove(QWidget* anchor) {
  for (QWidget* w = anchor; w; w = w->parentWidget()) {
    const auto layers = w->findChildren<widgets::AnchoredPopupLayer*>(Qt::FindDirectChildrenOnly);
    if (!layers.isEmpty()) return layers.last();
  }
  return nullptr;
}

}  // namespace

PopupHost popupHostFor(QWidget* anchor) {
  // A null anchor gives a host with a null store. The openers below dereference the store, so they
  // need an anchor.
  if (!anchor) return {};
  widgets::AnchoredPopupLayer* layer = layerAbove(anchor);
  if (!layer) {
    QWidget* window = anchor->window();
    // Both are made on the window, where the walk in layerAbove finds the layer for the next
    // popup.
    auto* store = new widgets::AnchoredPopupStore(window);
    layer = new widgets::AnchoredPopupLayer(store, window);
    layer->setObjectName(QStringLiteral("editorPopupLayer"));
  }
  // Widgets added to the parent since the last popup would otherwise lie over the layer.
  layer->raise();
  return {layer->store(), anchor};
}

QWidget* panelShell(QWidget* content, bool dark, int width) {
  widgets::MenuPanelShellOptions options;
  options.width = width;
  return widgets::menuPanelShell(content, dark, options);
}

widgets::MenuRow* menuRow(const QString& label, bool current, std::function<void()> onTap, bool dark,
                          QWidget* trailing, const QString& iconName) {
  widgets::MenuRow::Fields fields;
  fields.look = widgets::MenuRow::Look::check;
  fields.text = label;
  fields.current = current;
  if (!iconName.isEmpty()) fields.iconSvg = editorIconPath(iconName);
  fields.checkSvg = editorIconPath(QStringLiteral("check"));
  fields.hoverTint = editorColors(dark).hover;
  auto* row = new widgets::MenuRow(std::move(fields));
  row->setTrailing(trailing);
  // The row is also the context object, so the connection and its copy of onTap end with the row.
  QObject::connect(row, &widgets::MenuRow::clicked, row, [onTap = std::move(onTap)] {
    if (onTap) onTap();
  });
  return row;
}

QFuture<QVariant> showMenuPopup(QWidget* anchor, widgets::PopupBuilder build, int width) {
  const PopupHost host = popupHostFor(anchor);
  widgets::AnchoredPopupOptions options;
  options.popupWidth = width;
  return widgets::showAnchoredPopup(
      anchor,
      [build = std::move(build), width](QWidget* parent, const widgets::PopupClose& close) {
        QWidget* content = build(parent, close);
        // The width is a request that menuWidthFor may adjust to the content; at 0 or less the
        // content keeps its own. A builder may return null, which is passed on as it is.
        if (content && width > 0) content->setFixedWidth(widgets::menuWidthFor(content, width));
        return content;
      },
      host.window, *host.store, options);
}

QFuture<QVariant> showChoiceMenu(QWidget* anchor, const QList<MenuChoice>& choices, int width) {
  return showMenuPopup(
      anchor,
      [choices](QWidget* parent, const widgets::PopupClose& close) -> QWidget* {
        QList<QWidget*> rows;
        const bool dark = isDarkFor(parent);
        for (const MenuChoice& choice : choices) {
          rows << menuRow(choice.label, choice.current, [close, value = choice.value] { close(value); }, dark);
        }
        return widgets::menuBody(parent, rows);
      },
      width);
}

QFuture<QVariant> showCenteredPopup(QWidget* anchor, widgets::PopupBuilder build) {
  const PopupHost host = popupHostFor(anchor);
  widgets::AnchoredPopupOptions options;
  options.transparent = true;
  // No width is set here, as the content draws its own panels.
  options.centered = true;
  return widgets::showAnchoredPopup(anchor, std::move(build), host.window, *host.store, options);
}

QList<widgets::MenuRow*> openMenuRows(QWidget* anchor) {
  widgets::AnchoredPopupLayer* layer = layerAbove(anchor);
  // The check for an empty store guards last() below, which needs at least one entry.
  if (!layer || layer->store()->isEmpty()) return {};
  QWidget* popup = layer->popupWidget(layer->store()->entries().last().popupKey);
  if (!popup) return {};
  return popup->findChildren<widgets::MenuRow*>();
}

}  // namespace app::widgets
