#pragma once
// The side navigation: a column 92 px wide on the page background with a 1 px
// hairline on its right; 8 px, one tile per registered page in a scrollable column,
// 12 px. A tile is the page's 20 x 20 icon, 3 px, and its 14 px label, in the
// secondary accent when selected or hovered (otherwise the primary text colour), bold
// when selected. A tap anywhere on a tile calls the selection callback with the
// tile's index.

#include <QWidget>
#include <functional>
#include <vector>

#include "app/widgets/frame/tap_widget.h"

class QScrollArea;

namespace app::frame {

class PageRegistry;

class NavTile : public TapWidget {
  Q_OBJECT
 public:
  static constexpr int kIconSize = 20;
  static constexpr int kIconLabelGap = 3;
  static constexpr int kLabelPixelSize = 14;
  static constexpr int kVerticalPadding = 10;

  NavTile(int index, QString label, QString icon, QWidget* parent = nullptr);
  void setSelected(bool selected);
  bool isSelected() const { return selected_; }
  // The colour the icon and the label are drawn in.
  QColor tileColor() const;
  int labelWeight() const { return selected_ ? 700 : 400; }
  void setOnTap(std::function<void(int)> onTap) { onTap_ = std::move(onTap); }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void tapped() override;

 private:
  QFont labelFont() const;

  int index_;
  QString label_;
  QString icon_;
  bool selected_ = false;
  std::function<void(int)> onTap_;
};

class SideNav : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kWidth = 92;
  static constexpr int kTopGap = 8;
  static constexpr int kBottomGap = 12;

  // One tile per page of `pages`, in its order.
  SideNav(const PageRegistry& pages, int selectedIndex, std::function<void(int)> onSelect,
          QWidget* parent = nullptr);
  void setSelectedIndex(int index);
  const widgets::AppTheme& theme() const { return widgets::themeOf(this); }
  int selectedIndex() const { return selected_; }
  NavTile* tile(int index) const { return tiles_.at(static_cast<size_t>(index)); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QScrollArea* scroll_;
  std::vector<NavTile*> tiles_;
  int selected_;
  std::function<void(int)> onSelect_;
};

}  // namespace app::frame
