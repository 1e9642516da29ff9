#pragma once
// The root of the annotate engine: the app side of "vorlenta/annotate". It shows a grey
// fill while waiting, the capture overlay for a fresh capture and the annotate page once
// a region is chosen (or a pinned image is opened), reports readiness to the host, and
// hands the finished picture back (copy, save, pin, done, exit). The window's native
// cursors are the host's: the page asks for them on "vorlenta/cursor".

#include "app/modules/screenshot/ui/annotate_page.h"
#include "app/modules/screenshot/ui/capture_overlay.h"
#include "app/modules/screenshot/window/pin_toolbar_bridge.h"

#include "engine/method_channel.h"

#include <QPointer>
#include <QWidget>

#include <memory>

namespace engine {
class EngineContext;
class AppInstance;
}  // namespace engine

namespace app::screenshot {

class AnnotateWindowApp : public QWidget {
 public:
  enum class Phase { waiting, overlay, annotate };

  AnnotateWindowApp(engine::BinaryMessenger& messenger, QWidget* parent = nullptr);
  ~AnnotateWindowApp() override;

  Phase phase() const { return phase_; }
  QString mode() const { return mode_; }
  const QImage& image() const { return image_; }
  QRectF selectionRect() const { return selection_; }
  const QVector<QRectF>& windowRects() const { return windowRects_; }
  double pinScale() const { return pinScale_; }
  CaptureOverlay* overlay() const { return overlay_; }
  AnnotatePage* page() const { return page_; }

  // Channel handlers; `args` is the call's argument (its byte lists may be moved out).
  void handleShowCapture(engine::EncodableValue& args);
  void handleOpen(const engine::EncodableValue& args);
  void handleHide();
  // Overlay callbacks.
  void onSelected(const QRectF& rect);
  void finishCapture(const QRectF& rect);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void setPhase(Phase phase);
  // The installed font families from the host; an empty list when the call fails.
  void listSystemFonts(std::function<void(const QStringList&)> done);
  // The host's cursor for the window, on the cursor channel.
  void requestCursor(const QString& kind);
  // The rotate cursor's picture for the host; `done` gets none on success, else the
  // error's text.
  void sendCursorBitmap(const QByteArray& rgba, QSize size, QPoint hotspot,
                        std::function<void(const std::optional<QString>&)> done);
  void afterFrames(std::function<void()> callback);
  void notify(const char* method, engine::EncodableValue args = engine::EncodableValue());
  void action(const char* method, engine::EncodableValue args, std::function<void()> done = {});
  void loadWindows(std::function<void(QVector<QRectF>)> done);
  // A page editing a pinned image takes the pin toolbar's actions and reports its state.
  void bindPinToolbar(AnnotatePage* page);

  std::unique_ptr<engine::MethodChannel> channel_;
  std::unique_ptr<engine::MethodChannel> cursorChannel_;  // "vorlenta/cursor": the host owns the cursors
  PinToolbarBridge pinToolbar_;  // this engine's meeting point of the channel and a pin's page
  Phase phase_ = Phase::waiting;
  QString mode_ = QStringLiteral("normal");
  QImage image_;
  QRectF selection_;
  QVector<QRectF> windowRects_;
  QRectF virtRect_;
  double pinScale_ = 1;
  double pinPadY_ = 14;
  QImage pinBg_;
  int openSeq_ = 0;
  int captureSeq_ = 0;
  QPointer<CaptureOverlay> overlay_;
  QImage firstFrameStore_;  // the overlay's first frame, kept from capture to capture
  QPointer<AnnotatePage> page_;
};

// The engine entry "annotateWindowMain".
std::unique_ptr<engine::AppInstance> runAnnotateWindow(engine::EngineContext& context);

}  // namespace app::screenshot
