#include "app/widgets/editor/editor_frame.h"

#include <QEvent>
#include <QPainter>
#include <QTextBlock>
#include <cmath>

#include "app/core/richdoc/rich_doc.h"
#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/editor/rich_doc_adapter.h"
#include "app/widgets/editor/rich_text_editor.h"
#include "app/widgets/editor/text_style_commands.h"

namespace app::widgets::editor {

namespace {

qreal roomOf(int side) { return side > 0 ? qreal(side) : 400; }

// A part's height: its size hint within its own minimum and maximum.
int heightOf(const QWidget* part) {
  return part->sizeHint().expandedTo(part->minimumSize()).boundedTo(part->maximumSize()).height();
}

}  // namespace

EditorFrame::EditorFrame(RichTextEditor* editor, QWidget* parent) : QWidget(parent), editor_(editor) {
  editor_->setParent(this);
  editor_->show();
}

void EditorFrame::setToolbar(QWidget* toolbar) {
  if (toolbar_) toolbar_->removeEventFilter(this);
  toolbar_ = toolbar;
  if (toolbar_) {
    toolbar_->setParent(this);
    toolbar_->installEventFilter(this);
    toolbar_->show();
  }
  layoutParts();
}

void EditorFrame::setFindBar(QWidget* findBar) {
  findBar_ = findBar;
  if (findBar_) {
    findBar_->setParent(this);
    findBar_->setVisible(findBarOpen_);
  }
  layoutParts();
}

void EditorFrame::setFindBarOpen(bool open) {
  findBarOpen_ = open;
  if (findBar_) findBar_->setVisible(open);
  layoutParts();
}

void EditorFrame::setAttachmentSection(QWidget* section) {
  if (attachments_) attachments_->removeEventFilter(this);
  attachments_ = section;
  if (attachments_) {
    attachments_->setParent(this);
    attachments_->installEventFilter(this);
    attachments_->show();
  }
  measureAttachments();
  layoutParts();
}

void EditorFrame::ensureSelection() { app::widgets::editor::ensureSelection(*editor_); }

void EditorFrame::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  available_ = QSizeF(roomOf(width()), roomOf(height()));
  layoutParts();
}

void EditorFrame::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  layoutParts();
}

void EditorFrame::measureAttachments() {
  // No section (or an empty one) keeps the band as it was last measured.
  if (!attachments_ || attachments_->isHidden()) return;
  const qreal h = heightOf(attachments_);
  if (h > 0 && std::abs(h - reservedAttachmentHeight_) > 0.5) reservedAttachmentHeight_ = h;
}

void EditorFrame::layoutParts() {
  int y = 0;
  if (toolbar_ && !toolbar_->isHidden()) {
    const int h = heightOf(toolbar_);
    toolbar_->setGeometry(0, 0, width(), h);
    y = h + 1;  // the thin border below the toolbar
  }
  toolbarBottom_ = y;
  if (findBar_ && findBarOpen_) {
    const int h = heightOf(findBar_);
    findBar_->setGeometry(0, y, width(), h);
    y += h;
  }
  const bool withAttachments = attachments_ && !attachments_->isHidden();
  const int band = withAttachments ? int(std::ceil(reservedAttachmentHeight_)) + 4 : 0;
  editor_->setGeometry(0, y, width(), std::max(0, height() - y - band));
  if (withAttachments) {
    const int h = int(std::ceil(reservedAttachmentHeight_));
    attachments_->setGeometry(0, height() - h, width(), h);
  }
  update();
}

void EditorFrame::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const AppTheme& theme = themeOf(this);
  painter.fillRect(rect(), theme.pageBackground);
  if (toolbarBottom_ > 0) painter.fillRect(QRect(0, toolbarBottom_ - 1, width(), 1), theme.dividerColor);
}

bool EditorFrame::eventFilter(QObject* watched, QEvent* event) {
  const bool part = watched == toolbar_ || watched == attachments_;
  if (part && (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Show ||
               event->type() == QEvent::Hide)) {
    if (watched == attachments_) measureAttachments();
    layoutParts();
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace app::widgets::editor
