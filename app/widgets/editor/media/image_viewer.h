#pragma once
// The image viewer: the picture as stored (no rotation, size or style) centred over a
// black veil, scaled down to fit, with wheel zoom, drag to pan and a close button
// ("关闭"). A click on the veil closes it, as does Esc.

#include <QImage>
#include <QWidget>

class QToolButton;

namespace app::widgets::editor {

class ImageViewer : public QWidget {
  Q_OBJECT
 public:
  ImageViewer(const QImage& image, QWidget* over);
  double zoom() const { return zoom_; }
  QToolButton* closeButton() const { return close_; }
  // The picture's rectangle now.
  QRectF pictureRect() const;

 protected:
  void paintEvent(QPaintEvent*) override;
  void wheelEvent(QWheelEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  QImage image_;
  QToolButton* close_ = nullptr;
  double zoom_ = 1;
  QPointF pan_;
  QPointF pressPos_;
  bool pressedOnPicture_ = false;
  bool moved_ = false;
};

}  // namespace app::widgets::editor
