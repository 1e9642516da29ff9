#pragma once
// The page of the annotate phase: the capture fitted to the window (or, in pin mode, a
// pinned image at its zoom), the selected region with its frame and eight handles,
// the annotations, the tool row next to the selection, and the finishing actions.
// The image and the committed annotations are cached as layers; a pointer move
// repaints only the element being drawn.

#include "app/modules/screenshot/model/annotation_engine.h"
#include "app/modules/screenshot/model/annotation_style.h"
#include "app/modules/screenshot/model/page_geometry.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

namespace app::screenshot {

class ToolRow;
class HoverTip;

enum class AnnotationAction { exit, copy, save, paste, pinDone };

class AnnotatePage : public QWidget {
 public:
  struct Inputs {
    QImage image;
    QRectF selection;
    bool pinMode = false;
    double pinScale = 1;
    double pinPadY = 14;
    QImage pinBg;
  };
  // Called with the PNG and the selection's whole-pixel size; `done` ends the action.
  using FinishFn = std::function<void(const QByteArray& png, int w, int h, std::function<void()> done)>;
  struct Callbacks {
    FinishFn onCopy, onSave, onPaste, onPinDone;
    std::function<void()> onExit;
  };

  static constexpr double kPanThreshold = 2;
  static constexpr int kReadyDelayMs = 250;

  AnnotatePage(Inputs inputs, Callbacks callbacks, QWidget* parent = nullptr);
  ~AnnotatePage() override;

  AnnotationEngine& engine() { return engine_; }
  AnnotationStyle& style() { return style_; }
  AnnotationTool tool() const { return tool_; }
  QRectF selection() const { return selection_; }
  bool busy() const { return busy_; }
  bool ready() const { return ready_; }
  ToolRow* toolRow() const { return toolRow_; }

  void pickTool(AnnotationTool tool);
  void finish(AnnotationAction action);
  // The element being drawn, for the painter; null when none.
  AnnPtr inProgressElement() const;
  PageMapping mapping() const;
  // The PNG of the result (the selection, or the whole image in pin mode).
  QByteArray renderPng() const;
  // Paints the canvas as on screen (used by paintEvent).
  void paintCanvas(QPainter& p);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void onPanStart(const QPointF& p);
  void onPanUpdate(const QPointF& p);
  void onPanEnd();
  void onTap();
  void rebuildSmudge();
  void buildBoxMosaic(const std::shared_ptr<MosaicAnn>& element);
  void updateCursor();
  void layoutToolbar();
  void refreshToolbar();
  void invalidateBase();
  void invalidateElements();
  void ensureCaches();
  double deviceRatio() const;

  Inputs in_;
  Callbacks cb_;
  AnnotationEngine engine_;
  AnnotationStyle style_;
  AnnotationTool tool_ = AnnotationTool::none;
  QRectF selection_;
  bool busy_ = false;
  bool ready_ = false;

  std::optional<QPointF> dragFrom_, dragTo_;
  QVector<QPointF> penPoints_;
  std::shared_ptr<MosaicSmudgeAnn> smudge_;
  int smudgeSeq_ = 0;
  std::optional<SelHandle> adjustHandle_;
  QRectF adjustFrom_;
  QPointF adjustOrigin_;
  std::optional<QRectF> moveFrom_;
  QPointF moveOrigin_;
  std::optional<QPointF> pointer_;

  // pointer gesture
  bool pressed_ = false;
  bool panning_ = false;
  QPointF pressPos_;
  qint64 lastTapAt_ = -1;
  QPointF lastTapPos_;

  // cached layers at device resolution: the image with its dim, and that with the
  // committed elements over it
  QImage baseCache_;
  QImage elementCache_;
  bool baseValid_ = false;
  bool elementsValid_ = false;

  ToolRow* toolRow_ = nullptr;
  HoverTip* hoverTip_ = nullptr;
};

}  // namespace app::screenshot
