#pragma once
// The home page's own menus, opened as anchored popups in the page's popup list: the
// blank-area menu, the card menu and the per-card two-level sort menu; and the policy
// of the home popup layer: its placement rule, no measuring, and the replay of a right
// click that closed a popup, so that it opens the menu of the place clicked.

#include "app/modules/home/data/home_types.h"
#include "app/modules/home/logic/home_board_logic.h"
#include "app/widgets/popup/anchored_popup_layer.h"
#include "app/widgets/popup/sub_panel_height_fix.h"

#include <QAbstractButton>
#include <QFuture>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <functional>

namespace app::widgets {
class AnchoredPopupStore;
}

namespace app::home {

// A 30 px row of the blank and card menus: the label in tab style, 10 px at the sides,
// the hover fill.
class HomeMenuRow : public QAbstractButton {
  Q_OBJECT
 public:
  HomeMenuRow(const QString& label, const QString& value, QWidget* parent = nullptr);
  const QString& value() const { return value_; }
  QSize sizeHint() const override { return {160, 30}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  QString value_;
  bool hovered_ = false;
};

// `globalPoint` in window coordinates of `context`'s window. Futures give the chosen
// value's text, or null when the menu was closed another way.
QFuture<QVariant> showHomeBlankMenu(QPointF globalPoint, QWidget* context, widgets::AnchoredPopupStore& store);
QFuture<QVariant> showHomeCardMenu(QPointF globalPoint, QWidget* context, bool editable,
                                   widgets::AnchoredPopupStore& store);

// The sort menu's panel: rows "排序" and "顺序", each opening its choices beside it.
class HomeSortMenuPanel : public QWidget {
  Q_OBJECT
 public:
  HomeSortMenuPanel(HomeSource source, const QString& field, bool descending, bool opensRight,
                    std::function<void(const QString& field, bool descending)> onChange, std::function<void()> close,
                    bool dark, QWidget* parent = nullptr);

  const QString& openSub() const { return subKind_; }
  void openSubPanel(const QString& kind);  // "sort" or "order"
  QWidget* row(const QString& kind) const;
  QWidget* mainPanel() const { return main_; }
  QWidget* subPanel() const { return sub_; }
  // The options of the open sub-panel (for tests and keyboard-free use).
  QList<QAbstractButton*> subOptions() const;

 private:
  void resizeToContent();

  HomeSource source_;
  QString field_;
  bool descending_;
  bool opensRight_;
  std::function<void(const QString&, bool)> onChange_;
  std::function<void()> close_;
  bool dark_;
  QWidget* main_ = nullptr;
  QWidget* sortRow_ = nullptr;
  QWidget* orderRow_ = nullptr;
  QWidget* sub_ = nullptr;
  QString subKind_;
  int subTop_ = 0;
  widgets::SubPanelHeightFix heightFix_;
};

// Opens the sort menu at `anchor` (the sort icon); each choice that changes the pair
// calls onChange. Completes when the menu closes.
QFuture<QVariant> showHomeSortMenu(QWidget* anchor, std::function<void(const QString& field, bool descending)> onChange,
                                   widgets::AnchoredPopupStore& store, const QString& currentField, bool descending,
                                   HomeSource source);

// The home layer's policy; `window` receives the replayed right clicks.
widgets::PopupLayerPolicy homePopupLayerPolicy(QWidget* page);

// Sends a right button press and release to whatever lies under `globalPos` (window
// coordinates of `window`).
void redispatchRightClick(QWidget* window, QPointF globalPos);

}  // namespace app::home
