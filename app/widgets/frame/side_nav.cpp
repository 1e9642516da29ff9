/*
 * Draws a vertical strip of tappable page tiles and reports which one was tapped. SideNav reads
 * the registry once, in its constructor, so pages registered later get no tile. A tap travels from
 * the tile's tapped() through its onTap_ to the callback given to SideNav. The highlight does not
 * move by itself: it changes when setSelectedIndex is called.
 */
#include "app/widgets/frame/side_nav.h"

#include <QFontMetrics>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/frame/frame_assets.h"
#include "app/widgets/frame/page_registry.h"

namespace app::frame {

NavTile::NavTile(int index, QString label, QString icon, QWidget* parent)
    : TapWidget(parent), index_(index), label_(std::move(label)), icon_(std::move(icon)) {
  setCursor(Qt::PointingHandCursor);
  setAccessibleName(label_);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}


void NavTile::setSelected(bool selected) {
  selected_ = selected;
  update();
}

QColor NavTile::tileColor() const {
  // Hover and selection share one colour; the bold weight is what sets the selected tile apart.
  return (selected_ || isHovered()) ? theme().palette.secondary : theme().palette.textPrimary;
}

QFont NavTile::labelFont() const {
  QFont f;
  f.setFamilies(theme().fontFamilies);
  f.setPixelSize(kLabelPixelSize);
  f.setWeight(static_cast<QFont::Weight>(labelWeight()));
  return f;
}

QSize NavTile::sizeHint() const {
  // The fixed parts add up to 10 + 20 + 3 + 10 = 43 px, so a font 19 px high gives a tile of 62
  // px. The terms must match the offsets used in paintEvent, or the label is cut off.
  const int h = kVerticalPadding + kIconSize + kIconLabelGap + QFontMetrics(labelFont()).height() + kVerticalPadding;
  return {SideNav::kWidth - 1, h};
}

void NavTile::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor c = tileColor();
  drawIcon(p, icon_, QPointF((width() - kIconSize) / 2.0, kVerticalPadding), QSize(kIconSize, kIconSize), c);
  const QFont f = labelFont();
  p.setFont(f);
  p.setPen(c);
  // The label starts at 10 + 20 + 3 = 33 px, right below the icon and its gap.
  const int top = kVerticalPadding + kIconSize + kIconLabelGap;
  p.drawText(QRect(0, top, width(), QFontMetrics(f).height()), Qt::AlignHCenter | Qt::AlignTop, label_);
}

void NavTile::tapped() {
  if (onTap_) onTap_(index_);
}

SideNav::SideNav(const PageRegistry& pages, int selectedIndex, std::function<void(int)> onSelect, QWidget* parent)
    : QWidget(parent), selected_(selectedIndex), onSelect_(std::move(onSelect)) {
  setFixedWidth(kWidth);
  auto* outer = new QVBoxLayout(this);
  // The right 1 px is the hairline.
  outer->setContentsMargins(0, kTopGap, 1, kBottomGap);
  outer->setSpacing(0);
  scroll_ = new QScrollArea(this);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setWidgetResizable(true);
  // The scroll area must not fill its own background, or it would cover the colour painted by
  // SideNav::paintEvent.
  scroll_->viewport()->setAutoFillBackground(false);
  auto* column = new QWidget;
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  for (int i = 0; i < pages.size(); ++i) {
    auto* tile = new NavTile(i, pages.at(i).label, pages.at(i).icon, column);
    tile->setSelected(i == selected_);
    tile->setOnTap([this](int index) {
      if (onSelect_) onSelect_(index);
    });
    layout->addWidget(tile);
    tiles_.push_back(tile);
  }
  // The stretch takes up the spare height, which keeps the tiles together at the top.
  layout->addStretch(1);
  scroll_->setWidget(column);
  column->setAutoFillBackground(false);  // setWidget turned it on; the column shows the nav's colour
  outer->addWidget(scroll_);
}


void SideNav::setSelectedIndex(int index) {
  selected_ = index;
  // An index that matches no tile leaves all tiles unselected.
  for (size_t i = 0; i < tiles_.size(); ++i) tiles_[i]->setSelected(static_cast<int>(i) == index);
}

void SideNav::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), theme().pageBackground);
  p.fillRect(QRect(width() - 1, 0, 1, height()), theme().palette.hairline);
}

}  // namespace app::frame
