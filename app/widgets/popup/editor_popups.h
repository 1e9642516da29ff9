#pragma once
// The popups of the editor forms (the task editor and its pickers, the documents'
// quick add and editor, the card editor), drawn by the popup kit: anchored
// menus whose rows carry a check mark on the current entry, and centred transparent
// popups for the panels that draw their own shell.
//
// The popups go into the popup list of the page that holds the anchor (the
// AnchoredPopupLayer among the children of one of the anchor's ancestors). Where no
// page layer exists (an editor shown on its own), a list and a layer are made on the
// anchor's window once and used from then on.

#include <QFuture>
#include <QList>
#include <QVariant>
#include <QWidget>

#include <functional>

#include "app/widgets/popup/menu_row.h"
#include "app/widgets/popup/show_anchored_popup.h"

class QLabel;

namespace app::widgets {

class AnchoredPopupStore;

struct PopupHost {
  widgets::AnchoredPopupStore* store = nullptr;
  QWidget* window = nullptr;  // the window context of the popups
};

PopupHost popupHostFor(QWidget* anchor);

// The standard panel (menuPanelShell) around `content`, `width` wide.
QWidget* panelShell(QWidget* content, bool dark, int width);

// A row of the editor's menus (the popup kit's check look): the label on one line (cut
// with an ellipsis), a flexible space, the blue check mark (16 px) when current, then an
// optional trailing widget; an optional icon before the label. A click on the row (not
// on the trailing widget) runs onTap.
widgets::MenuRow* menuRow(const QString& label, bool current, std::function<void()> onTap, bool dark,
                          QWidget* trailing = nullptr, const QString& iconName = {});

struct MenuChoice {
  QVariant value;
  QString label;
  bool current = false;
};

// A menu below `anchor`, `width` wide, of one row per choice; the future gives the
// chosen value, or null when the menu is closed otherwise (or the anchor is not laid out).
QFuture<QVariant> showChoiceMenu(QWidget* anchor, const QList<MenuChoice>& choices, int width);
// A popup below `anchor` with the content `build` makes (in the standard panel).
QFuture<QVariant> showMenuPopup(QWidget* anchor, widgets::PopupBuilder build, int width);
// A transparent popup centred right of the sidebar; its content draws its own panels.
QFuture<QVariant> showCenteredPopup(QWidget* anchor, widgets::PopupBuilder build);

// The rows of the newest open popup of the host of `anchor` (for tests and callers
// that drive a menu by its labels); empty when none is open.
QList<widgets::MenuRow*> openMenuRows(QWidget* anchor);

}  // namespace app::widgets
