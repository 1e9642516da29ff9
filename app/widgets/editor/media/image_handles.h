#pragma once
// The four resize handles around the selected inline image: 28 x 28 areas centred on
// the picture's corners, each showing a 12 x 12 white square with a blue outline. A
// press starts the resize drag, moves resize (right widens, left narrows, whichever
// corner is held), a release ends it.

#include <QPointer>
#include <QWidget>
#include <array>
#include <functional>
#include <vector>

namespace app::widgets::editor {

class ImageHandle : public QWidget {
  Q_OBJECT
 public:
  ImageHandle(const QString& corner, QWidget* parent);
  QString corner() const { return corner_; }
  std::function<void()> onBegin;
  std::function<void(double dx)> onMove;
  std::function<void()> onEnd;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  QString corner_;
  double lastX_ = 0;
  bool dragging_ = false;
};

// Owns its four handles: they go with it, or with the viewport when that goes first.
class ImageHandles {
 public:
  explicit ImageHandles(QWidget* viewport);
  ~ImageHandles();
  ImageHandles(const ImageHandles&) = delete;
  ImageHandles& operator=(const ImageHandles&) = delete;
  // Places the handles on the corners of `box` (viewport coordinates) and shows them.
  void showAt(const QRectF& box);
  void hide();
  bool visible() const;
  ImageHandle* handle(const QString& corner) const;
  // The handles still there (none once the viewport has gone).
  std::vector<ImageHandle*> all() const;

 private:
  std::array<QPointer<ImageHandle>, 4> handles_{};
};

}  // namespace app::widgets::editor
