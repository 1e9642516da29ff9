#pragma once
// The overlay of a fresh capture: the frozen screen, dimmed except the window under the
// pointer or the dragged region, with its size in image pixels. A drag selects its
// rectangle (one that covers no whole pixel in width or height selects nothing), a click selects the highlighted window 350 ms later, a double click or
// Enter copies it at once, Esc or the right button cancels.

#include <QElapsedTimer>
#include <QImage>
#include <QPointer>
#include <QTimer>
#include <QVector>
#include <QWidget>

#include <functional>
#include <optional>

namespace app::screenshot {

class CaptureOverlay : public QWidget {
 public:
  static constexpr int kDoubleClickMs = 350;
  static constexpr double kMinDragSide = 4;

  struct Callbacks {
    std::function<void(const QRectF&)> onSelected;
    std::function<void(const QRectF&)> onQuickFinish;
    std::function<void()> onCancel;
  };

  CaptureOverlay(QImage image, QVector<QRectF> windowRects, Callbacks callbacks, QWidget* parent = nullptr);

  // Milliseconds of a monotonic clock; tests replace it.
  void setClock(std::function<qint64()> clock) { clock_ = std::move(clock); }

  // Makes the frame shown before anything is framed (the whole image dimmed) cheap to
  // paint. Shown one to one, the overlay computes it straight into the window's memory
  // from the capture when painting, in bands on a few threads; otherwise it is rendered
  // here in the same way into `store`, memory the caller keeps from overlay to overlay
  // (reused when its size fits and no other overlay still shows it), and painting it
  // is one copy. Call after the geometry is set.
  void prepareFirstFrame(QImage& store);
  bool firstFramePrepared() const { return !dimmed_.isNull(); }

  std::optional<QRectF> hoverRect() const { return hover_; }
  std::optional<QRectF> dragRect() const { return drag_; }
  double scale() const;
  // The candidate under an image point: the first window containing it, else the image.
  static QRectF candidateAt(const QVector<QRectF>& windows, const QSizeF& image, const QPointF& p);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  std::optional<QPointF> imagePoint(const QPointF& logical) const;
  void setShown(std::optional<QRectF> hover, std::optional<QRectF> drag);
  QRect screenArea(const std::optional<QRectF>& r) const;
  void onClick(const QRectF& candidate);
  // Black, then the image at the overlay's scale; the painter is left scaled and clipped
  // to the image. False (only black) without an image or scale.
  bool paintFrozen(QPainter& p) const;
  // The same, dimmed all over: the look with nothing framed.
  void paintDimmed(QPainter& p) const;
  // The prepared first frame fits the overlay's present size and pixel ratio.
  bool dimmedFits() const;
  // The capture is shown pixel for pixel.
  bool oneToOne() const;
  // The dimmed look written straight into the painter's image where that is plain
  // memory; false (nothing drawn) otherwise.
  bool paintDimmedDirectly(QPainter& p, const QRegion& region) const;

  QImage image_;
  QImage dimmed_;  // the prepared first frame, in device pixels
  QVector<QRectF> windows_;
  Callbacks callbacks_;
  std::function<qint64()> clock_;
  std::optional<QRectF> hover_;
  std::optional<QRectF> pressCandidate_;
  std::optional<qint64> lastClickAt_;
  QTimer clickTimer_;
  std::optional<QRectF> drag_;
  bool dragging_ = false;
  QPointF dragStart_;
};

}  // namespace app::screenshot
