#pragma once
// HomeBoard: the home page "首页": the top bar (its place stays empty without the bar's
// services) over the canvas, which takes the remaining height, and the home
// popup layer over both. Background #F7F7F8 (light) / #161618 (dark).

#include "app/modules/home/board/home_canvas.h"

#include <QWidget>

namespace app::widgets {
class AnchoredPopupLayer;
class AnchoredPopupStore;
}  // namespace app::widgets

namespace app::home {

class HomeBoard : public QWidget {
  Q_OBJECT
 public:
  // `deps.popups` is ignored: the board has its own popup list.
  explicit HomeBoard(HomeCanvasDeps deps, QWidget* parent = nullptr);

  HomeCanvas* canvas() const { return canvas_; }
  QWidget* topBar() const { return topBar_; }
  widgets::AnchoredPopupStore* popups() const { return popups_; }
  widgets::AnchoredPopupLayer* popupLayer() const { return layer_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // The bar over the canvas, following the page's edit mode and posting its requests.
  QWidget* makeTopBar(TopBarServices services, HomeState& state);

  widgets::AnchoredPopupStore* popups_ = nullptr;
  QWidget* topBar_ = nullptr;
  HomeCanvas* canvas_ = nullptr;
  widgets::AnchoredPopupLayer* layer_ = nullptr;
};

}  // namespace app::home
