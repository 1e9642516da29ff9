/*
 * Stacks the home page and joins the top bar to the page state. The bar does not call the canvas:
 * its signals become requests or an edit mode on HomeState, and the state's signal brings the edit
 * mode back to the bar. The popup store has to exist before the canvas, which receives it through
 * the dependencies.
 */
#include "app/modules/home/board/home_board.h"

#include "app/modules/home/board/home_menus.h"
#include "app/modules/home/board/home_style.h"
#include "app/modules/home/state/home_state.h"
#include "app/modules/home/topbar/home_top_bar.h"
#include "app/widgets/popup/anchored_popup_layer.h"
#include "app/widgets/popup/anchored_popup_store.h"

#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace app::home {

HomeBoard::HomeBoard(HomeCanvasDeps deps, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("home"));
  popups_ = new widgets::AnchoredPopupStore(this);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  if (deps.topBar && deps.state) topBar_ = makeTopBar(*deps.topBar, *deps.state);
  if (!topBar_) {
    // The bar's place: 8 px above a 34 px row.
    topBar_ = new QWidget(this);
    topBar_->setObjectName(QStringLiteral("homeTopBarSlot"));
    topBar_->setFixedHeight(8 + 34);
  }
  column->addWidget(topBar_, 0);
  // The canvas's menus must land in the same store that layer_ is built on.
  deps.popups = popups_;
  canvas_ = new HomeCanvas(std::move(deps), this);
  column->addWidget(canvas_, 1);
  // Made last: as the newest child it is stacked above the bar and the canvas.
  layer_ = new widgets::AnchoredPopupLayer(popups_, this, homePopupLayerPolicy(this));
  layer_->setObjectName(QStringLiteral("homePopupLayer"));
}

QWidget* HomeBoard::makeTopBar(TopBarServices services, HomeState& state) {
  services.clock = &state.clock();
  auto* bar = new HomeTopBar(std::move(services), this);
  // The signal connected below reports later changes only, so the current mode is set by hand.
  bar->setEditing(state.editing());
  QPointer<HomeState> st(&state);
  connect(&state, &HomeState::editingChanged, bar, &HomeTopBar::setEditing);
  connect(bar, &HomeTopBar::editingToggleRequested, &state, &HomeState::setEditing);
  connect(bar, &HomeTopBar::addCardRequested, &state, [st] {
    if (st) st->setAddRequest(HomeAddRequest{});
  });
  connect(bar, &HomeTopBar::blankMenuRequested, &state, [st](QPointF globalPos) {
    if (st) st->setBlankMenuRequest(globalPos);
  });
  return bar;
}

void HomeBoard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), HomeColors::of(homeIsDark(this)).page);
}

}  // namespace app::home
