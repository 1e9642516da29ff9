#include "app/widgets/popup/menu_panels.h"

#include <QEvent>
#include <QLayout>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/popup/menu_anchor_info.h"
#include "app/widgets/popup/menu_row.h"
#include "app/widgets/popup/popup_placement.h"
#include "app/widgets/theme/app_theme.h"

namespace app::widgets {

MenuBody::MenuBody(QWidget* context, const QList<QWidget*>& rows) : QScrollArea(context) {
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setWidgetResizable(true);
  setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
  setAutoFillBackground(false);
  viewport()->setAutoFillBackground(false);

  column_ = new QWidget;
  column_->setAutoFillBackground(false);
  // The column takes the body's width, also where that is less than its rows need (a
  // body held narrower than its menu): its rows then cut their texts with an ellipsis
  // instead of running past the body's edge.
  column_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  auto* layout = new QVBoxLayout(column_);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  for (QWidget* row : rows) {
    if (row) layout->addWidget(row);
  }
  setWidget(column_);
  column_->setAutoFillBackground(false);  // setWidget turns it on; the panel paints the background

  styleScrollBar();
  attach();
}

// A thin bar with rounded ends and no track, over the thumb colours of the theme the
// menu is in (again after each change of it).
void MenuBody::styleScrollBar() {
  const ScrollBarStyle& bar = themeOf(this).scrollBar;
  verticalScrollBar()->setStyleSheet(QStringLiteral("QScrollBar:vertical{width:%1px;background:transparent;margin:0;}"
                                                    "QScrollBar::handle:vertical{min-height:%2px;border-radius:1px;"
                                                    "background:rgba(%3,%4,%5,%6);}"
                                                    "QScrollBar::add-line,QScrollBar::sub-line{height:0;}"
                                                    "QScrollBar::add-page,QScrollBar::sub-page{background:none;}")
                                         .arg(bar.thickness)
                                         .arg(bar.minThumbLength)
                                         .arg(bar.thumb.red())
                                         .arg(bar.thumb.green())
                                         .arg(bar.thumb.blue())
                                         .arg(bar.thumb.alpha()));
}

bool MenuBody::event(QEvent* event) {
  if (event->type() == QEvent::ThemeChange) styleScrollBar();
  return QScrollArea::event(event);
}

void MenuBody::attach() {
  MenuAnchorInfo* info = MenuAnchorInfo::maybeOf(this);
  if (info != info_) {
    if (info_) disconnect(info_, nullptr, this, nullptr);
    info_ = info;
    if (info_) connect(info_, &MenuAnchorInfo::availableHeightChanged, this, &MenuBody::updateBudget);
  }
  updateBudget();
}

void MenuBody::setFixedBudget(std::optional<qreal> height) {
  fixedBudget_ = height;
  updateBudget();
}

void MenuBody::setReservedHeight(qreal height) {
  reserved_ = std::max<qreal>(0, height);
  updateBudget();
}

void MenuBody::updateBudget() {
  if (fixedBudget_) {
    budget_ = *fixedBudget_;
  } else if (info_) {
    budget_ = menuBudgetFor(info_->availableHeight());
  } else {
    const QWidget* w = window();
    budget_ = 0.7 * (w ? w->height() : 0);
  }
  if (std::isfinite(budget_)) budget_ = std::max<qreal>(0, budget_ - reserved_);
  const int maxH = std::isfinite(budget_) ? std::max(0, static_cast<int>(std::floor(budget_))) : QWIDGETSIZE_MAX;
  setMaximumHeight(maxH);
  updateGeometry();
}

void MenuBody::showEvent(QShowEvent* event) {
  QScrollArea::showEvent(event);
  attach();
}

QSize MenuBody::sizeHint() const {
  const QSize content = column_->sizeHint();
  int w = content.width();
  if (content.height() > maximumHeight()) w += verticalScrollBar()->sizeHint().width();
  return {w, std::min(content.height(), maximumHeight())};
}

QSize MenuBody::minimumSizeHint() const {
  // What the widest row needs, and the scroll bar beside the rows when they scroll.
  const QLayout* layout = column_->layout();
  int w = layout ? layout->minimumSize().width() : 0;
  if (column_->sizeHint().height() > maximumHeight()) w += verticalScrollBar()->sizeHint().width();
  return {w, 0};
}

int menuWidthFor(const QWidget* content, int width) {
  // Panels of other content (pickers, lists) keep the width they were given.
  if (!content || content->findChildren<MenuRow*>().isEmpty()) return width;
  int need = content->minimumSizeHint().width();
  // Never wider than the window the menu opens in, less the margins kept around popups.
  const QWidget* window = content->window();
  if (window && window != content && window->width() > 0)
    need = std::min(need, window->width() - 2 * static_cast<int>(kPopupEdgeMargin));
  return std::max(width, need);
}

MenuBody* menuBody(QWidget* context, const QList<QWidget*>& rows) { return new MenuBody(context, rows); }

QWidget* menuBodyWithFooter(QWidget* context, const QList<QWidget*>& rows, const QList<QWidget*>& footer) {
  auto* menu = new QWidget(context);
  menu->setAutoFillBackground(false);
  auto* layout = new QVBoxLayout(menu);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* body = new MenuBody(menu, rows);
  layout->addWidget(body);
  qreal pinned = 0;
  for (QWidget* row : footer) {
    if (!row) continue;
    layout->addWidget(row);
    pinned += std::max(row->sizeHint().height(), row->minimumHeight());
  }
  body->setReservedHeight(pinned);
  return menu;
}

PopupPanelFrame* menuPanelShell(QWidget* content, bool isDark, const MenuPanelShellOptions& options) {
  const AppTheme& theme = AppTheme::of(isDark ? Brightness::dark : Brightness::light);
  PanelLook look;
  look.background = theme.menu.background;
  look.border = options.borderColor.value_or(theme.menu.border);
  look.radius = options.borderRadius;
  look.shadow = options.shadows.value_or(PanelShadow{QPointF(0, 4), 16, PopupPanelFrame::shadowColor(isDark)});
  auto* shell = new PopupPanelFrame(look, content ? content->parentWidget() : nullptr);
  shell->setContent(content);
  if (options.width) shell->setFixedWidth(menuWidthFor(shell, *options.width));
  if (!options.key.isEmpty()) shell->setObjectName(options.key);
  applyPanelShadow(shell, look.shadow);
  return shell;
}

}  // namespace app::widgets
