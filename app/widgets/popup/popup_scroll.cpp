#include "app/widgets/popup/popup_scroll.h"

#include <QEvent>
#include <QResizeEvent>
#include <QScrollBar>
#include <algorithm>

#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/theme/app_theme.h"

namespace app::widgets {

QSize naturalPopupSize(const QWidget* content) {
  if (!content) return {};
  return content->sizeHint()
      .expandedTo(content->minimumSizeHint())
      .expandedTo(content->minimumSize())
      .boundedTo(content->maximumSize());
}

PopupScroll::PopupScroll(QWidget* content, QWidget* parent) : QScrollArea(parent), content_(content) {
  setObjectName(QStringLiteral("popupScroll"));
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setWidgetResizable(false);
  setAutoFillBackground(false);
  viewport()->setAutoFillBackground(false);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  setFocusPolicy(Qt::NoFocus);  // the keyboard stays with the content
  const bool filled = content && content->autoFillBackground();
  setWidget(content);
  if (content) {
    content->setAutoFillBackground(filled);  // setWidget turns it on; the content paints as before
    content->installEventFilter(this);
  }
  styleBar();
}

void PopupScroll::styleBar() { verticalScrollBar()->setStyleSheet(themeOf(this).scrollBar.verticalSheet()); }

int PopupScroll::barWidth() const { return std::max(verticalScrollBar()->sizeHint().width(), 1); }

QSize PopupScroll::contentSize() const { return naturalPopupSize(content_); }

QSize PopupScroll::sizeHint() const { return contentSize(); }

QSize PopupScroll::minimumSizeHint() const { return {std::min(contentSize().width(), 1), 0}; }

bool PopupScroll::event(QEvent* event) {
  if (event->type() == QEvent::ThemeChange) styleBar();
  const bool result = QScrollArea::event(event);
  // A content without a layout of its own tells of a new wanted size to its parent,
  // the view's viewport, whose layout requests end up here.
  if (event->type() == QEvent::LayoutRequest && !fitting_) {
    updateGeometry();
    fitContent();
  }
  return result;
}

bool PopupScroll::eventFilter(QObject* watched, QEvent* event) {
  // The content's wanted size changed (a second panel opened, rows were added): the
  // popup is laid out again, and the content takes its new size.
  if (watched == content_ && !fitting_ &&
      (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Resize)) {
    updateGeometry();
    fitContent();
  }
  return QScrollArea::eventFilter(watched, event);
}

void PopupScroll::resizeEvent(QResizeEvent* event) {
  QScrollArea::resizeEvent(event);
  fitContent();
}

// The content as wide as the view (within its own limits) and as high as it wants.
void PopupScroll::fitContent() {
  if (!content_ || fitting_) return;
  fitting_ = true;
  const QSize natural = contentSize();
  const bool scrolls = natural.height() > height();
  const int room = std::max(1, width() - (scrolls ? barWidth() : 0));
  int w = std::clamp(room, content_->minimumWidth(), std::max(content_->minimumWidth(), content_->maximumWidth()));
  int h = natural.height();
  if (content_->hasHeightForWidth()) h = std::max(h, content_->heightForWidth(w));
  if (content_->size() != QSize(w, h)) content_->resize(w, h);
  fitting_ = false;
}

}  // namespace app::widgets
