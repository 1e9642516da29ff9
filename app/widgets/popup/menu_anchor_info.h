#pragma once
// The room a popup has on the side where it opens, handed by the popup layer to the
// popup's content: the layer puts the content inside a MenuAnchorInfo, and menus
// find the nearest one by walking up their parents.

#include <QWidget>

namespace app::widgets {

class MenuAnchorInfo : public QWidget {
  Q_OBJECT

 public:
  explicit MenuAnchorInfo(QWidget* parent = nullptr, qreal availableHeight = 0);

  qreal availableHeight() const { return availableHeight_; }
  // Dependents are told whenever the value changes (an unordered comparison, such
  // as with NaN, counts as a change).
  void setAvailableHeight(qreal height);

  // The nearest MenuAnchorInfo at or above `widget`; null when there is none.
  static MenuAnchorInfo* maybeOf(const QWidget* widget);

 signals:
  void availableHeightChanged(qreal height);

 private:
  qreal availableHeight_ = 0;
};

}  // namespace app::widgets
