#include "app/widgets/frame/home_page.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "app/widgets/frame/side_nav.h"
#include "app/widgets/frame/title_bar.h"

namespace app::frame {

HomePage::HomePage(HomeNavIndex& navIndex, PageRegistry pages, window::WindowManagerClient* windows,
                   QWidget* parent)
    : QWidget(parent), navIndex_(navIndex), pages_(std::move(pages)) {
  setObjectName(QStringLiteral("HomePage"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  titleBar_ = new TitleBar(windows, this);
  column->addWidget(titleBar_);
  auto* row = new QHBoxLayout;
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  sideNav_ = new SideNav(pages_, navIndex_.value(), [this](int index) { navIndex_.set(index); }, this);
  row->addWidget(sideNav_);
  // The pages fill the room beside the navigation; a room smaller than a page's own
  // least size (what its panes and content need) scrolls it instead of squeezing them.
  pageScroll_ = new QScrollArea(this);
  pageScroll_->setObjectName(QStringLiteral("pageScroll"));
  pageScroll_->setFrameShape(QFrame::NoFrame);
  pageScroll_->setWidgetResizable(true);
  pageScroll_->viewport()->setAutoFillBackground(false);
  widgets::useThemeScrollBar(pageScroll_->verticalScrollBar());
  content_ = new QWidget;
  auto* contentLayout = new QVBoxLayout(content_);
  contentLayout->setContentsMargins(0, 0, 0, 0);
  contentLayout->setSpacing(0);
  pageScroll_->setWidget(content_);
  content_->setAutoFillBackground(false);  // setWidget turned it on; the pages paint themselves
  applyScrollBarTheme();
  row->addWidget(pageScroll_, 1);
  column->addLayout(row, 1);

  connect(&navIndex_, &HomeNavIndex::changed, this, [this](int index) { showPage(index); });
  showPage(navIndex_.value());
}


void HomePage::showPage(int index) {
  sideNav_->setSelectedIndex(index);
  // An index outside the table (written by a module) shows nothing.
  QWidget* next = pages_.build(index);
  if (page_) {
    page_->hide();
    page_->deleteLater();  // the old page may be the sender of the switch
  }
  page_ = next;
  if (next) {
    next->setParent(content_);
    content_->layout()->addWidget(next);
    next->show();
  }
  // Each page opens at its own start, not at the scroll the previous page was left at.
  pageScroll_->horizontalScrollBar()->setValue(0);
  pageScroll_->verticalScrollBar()->setValue(0);
}

QScrollArea* HomePage::pageScroll() const { return pageScroll_; }

void HomePage::applyScrollBarTheme() {
  pageScroll_->horizontalScrollBar()->setStyleSheet(theme().scrollBar.horizontalSheet());
}

bool HomePage::event(QEvent* event) {
  if (event->type() == QEvent::ThemeChange) applyScrollBarTheme();
  return QWidget::event(event);
}

void HomePage::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), theme().palette.surface);
}

}  // namespace app::frame
