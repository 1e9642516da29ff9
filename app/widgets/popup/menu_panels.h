#pragma once
// Building blocks for popup content: a menu body that scrolls within the room the
// popup has, and the panel shell that transparent popups draw themselves.

#include <QColor>
#include <QList>
#include <QScrollArea>
#include <optional>

#include "app/widgets/popup/popup_panel_frame.h"

namespace app::widgets {

class MenuAnchorInfo;

// Rows in a column as tall as its content, in a vertical scroll view at most
// menuBudgetFor(room on the popup's side) high, or 0.7 x the window height when
// the body is not inside a popup, or a fixed limit given by the menu.
class MenuBody : public QScrollArea {
  Q_OBJECT

 public:
  MenuBody(QWidget* context, const QList<QWidget*>& rows);

  qreal budget() const { return budget_; }
  // A fixed height limit in place of the room budget (none: the budget again).
  void setFixedBudget(std::optional<qreal> height);
  // Room the menu keeps for rows pinned under the body: the body's limit is the budget
  // less this.
  void setReservedHeight(qreal height);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void showEvent(QShowEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void styleScrollBar();
  void attach();
  void updateBudget();

  QWidget* column_ = nullptr;
  MenuAnchorInfo* info_ = nullptr;
  qreal budget_ = 0;
  std::optional<qreal> fixedBudget_;
  qreal reserved_ = 0;
};

// `context` is the widget the body is built in (it becomes the body's parent; its
// theme colours the scroll bar).
MenuBody* menuBody(QWidget* context, const QList<QWidget*>& rows);
// A menu body with rows pinned below it, outside the scrolling part (a divider and a
// "new …" entry, say): body and pinned rows together stay within the menu's budget.
QWidget* menuBodyWithFooter(QWidget* context, const QList<QWidget*>& rows, const QList<QWidget*>& footer);

// The width of a menu meant to be `width` wide: at least what its widest row needs to
// show its text and check mark whole (the content's least width), at most the window
// it opens in less the popup margins, and never below `width`. Content without menu
// rows keeps `width`.
int menuWidthFor(const QWidget* content, int width);

struct MenuPanelShellOptions {
  std::optional<QColor> borderColor;   // default: the theme's faint border
  qreal borderRadius = 8;
  std::optional<PanelShadow> shadows;  // default: 4 px down, blur 16
  std::optional<int> width;            // fixed width, widened to what the rows need (menuWidthFor)
  QString key;                         // object name of the panel
};

// The standard panel for content of popups opened with `transparent`: background,
// 1 px border, rounded corners, one soft shadow.
PopupPanelFrame* menuPanelShell(QWidget* content, bool isDark, const MenuPanelShellOptions& options = {});

}  // namespace app::widgets
