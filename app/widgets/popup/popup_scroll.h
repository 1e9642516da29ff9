#pragma once
// The scroll view the popup layer puts around a popup's content when the content is
// taller than the room the popup has: the content keeps its own size and scrolls
// inside a view the layer sizes to the room, so that every row and button of it can
// still be reached. Its size hint is the content's own size, so the layer sees what
// the content wants whether or not it is wrapped.

#include <QPointer>
#include <QScrollArea>

namespace app::widgets {

class PopupScroll : public QScrollArea {
  Q_OBJECT

 public:
  // Takes `content` (reparented into the view).
  explicit PopupScroll(QWidget* content, QWidget* parent = nullptr);

  QWidget* content() const { return content_; }
  // The size the content takes by itself (its hint within its own limits).
  QSize contentSize() const;
  // The width of the vertical scroll bar shown while the content scrolls.
  int barWidth() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void styleBar();
  void fitContent();

  QPointer<QWidget> content_;
  bool fitting_ = false;
};

// The size a popup's content takes by itself: its size hint, at least its least size
// hint, within its own minimum and maximum size.
QSize naturalPopupSize(const QWidget* content);

}  // namespace app::widgets
