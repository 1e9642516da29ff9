#pragma once
// ToolsGrid: the body of a tools card: the twelve fixed tools as 72 x 90 tiles with the
// system's icons (the emoji while an icon is missing), four per row, spread over the
// body's height. A press selects a tile, a double click runs its tool; a tool that
// cannot start shows a toast. In edit mode nothing highlights, selects or runs.

#include "app/modules/home/board/card_content.h"
#include "app/modules/home/logic/tool_actions.h"

#include <QHash>
#include <QImage>
#include <QWidget>

#include <optional>

namespace app::home {

class HomeState;

class ToolsGrid : public QWidget {
  Q_OBJECT
 public:
  ToolsGrid(HomeState& state, const HomeCardActions& actions, QWidget* parent = nullptr);

  // The tile rectangles in widget coordinates, in tool order (for tests and painting).
  std::vector<QRectF> tileRects() const;
  const std::optional<QString>& selectedTarget() const { return selected_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  int tileAt(QPointF pos) const;
  bool interactive() const;
  void loadIcons();

  QPointer<HomeState> state_;
  HomeCardActions actions_;
  std::optional<QString> selected_;
  std::optional<QString> hovered_;
  QHash<QString, QImage> icons_;  // by target
};

}  // namespace app::home
