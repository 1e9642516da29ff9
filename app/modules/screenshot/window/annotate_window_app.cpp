/*
 * Drives one annotation window through its phases, waiting, overlay and annotate, as told by
 * method calls from the host. A captured frame is shown under an overlay where the user selects a
 * part, and a page then edits that selection; a PNG can also be opened straight into the page. The
 * handlers first store the image, selection, mode and backdrop, and setPhase then builds the child
 * widget from them, so that order matters. Results go back over the channel as PNG bytes. Two
 * counters, one for captures and one for opens, mark pending work that a later request has
 * overtaken.
 */
#include "app/modules/screenshot/window/annotate_window_app.h"

#include "app/core/foundation/debug_log.h"
#include "app/modules/screenshot/model/frame_image.h"
#include "app/modules/screenshot/model/page_geometry.h"
#include "app/modules/screenshot/model/page_render.h"
#include "app/modules/screenshot/window/pin_toolbar_bridge.h"
#include "app/modules/screenshot/model/style_map.h"
#include "common/channels/annotate.h"
#include "common/channels/cursor.h"
#include "engine/app_interface.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace app::screenshot {
namespace annotate_wire = vorlenta::channels::annotate;
namespace cursorWire = vorlenta::channels::cursor;
using engine::EncodableList;
using engine::EncodableMap;
using engine::EncodableValue;

namespace {

// Largest PNG an `open` may decode: a 3 x 5K capture at 4 bytes a pixel, with room.
constexpr int kPngAllocationLimitMb = 1024;

// Copies the bytes into the vector type that the handlers here also expect for incoming byte
// lists.
EncodableValue bytesValue(const QByteArray& bytes) {
  return EncodableValue(std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

// Points into the map itself, so the caller can move the value out instead of copying it. Null
// when the arguments are not a map or the key is absent.
EncodableValue* findMutable(EncodableValue& args, const char* key) {
  auto* map = args.getIf<EncodableMap>();
  if (!map) return nullptr;
  auto it = map->find(EncodableValue(std::string(key)));
  return it == map->end() ? nullptr : &it->second;
}

// The raw frame of a map as an image without a copy: the byte list moves into the
// image's keeper. None on bad sizes or a short list.
std::optional<QImage> takeFrame(EncodableValue& args, const char* bytesKey, qint64 w, qint64 h) {
  // Treat the list in the arguments as spent after this call, even when no image comes back,
  // because its storage is handed to wrapFrame.
  EncodableValue* v = findMutable(args, bytesKey);
  auto* bytes = v ? v->getIf<std::vector<uint8_t>>() : nullptr;
  if (!bytes) return std::nullopt;
  return wrapFrame(std::move(*bytes), w, h);
}

// Text for the log only: Qt's default keeps six significant digits, so 1.5 stays "1.5" but 1234567
// becomes "1.23457e+06".
QString number(double v) { return QString::number(v); }

}  // namespace

AnnotateWindowApp::AnnotateWindowApp(engine::BinaryMessenger& messenger, QWidget* parent) : QWidget(parent) {
  // Qt no longer clears the background before painting, so paintEvent has to cover the whole
  // widget.
  setAttribute(Qt::WA_OpaquePaintEvent);
  channel_ = std::make_unique<engine::MethodChannel>(messenger, annotate_wire::kChannel);
  cursorChannel_ = std::make_unique<engine::MethodChannel>(messenger, annotate_wire::kCursorChannel);
  QPointer<AnnotateWindowApp> self(this);
  channel_->setMethodCallHandler([self](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result) {
    // The reply goes out before the work starts, so it tells the host only that the call arrived.
    // Bad arguments and failed decodes appear in the log, and readiness is reported by separate
    // notifications.
    result->success();
    if (!self) return;
    // The decoded call belongs to this handler alone: its frame moves on without a copy.
    auto& args = const_cast<EncodableValue&>(call.arguments);
    if (call.method == annotate_wire::kShowCapture) self->handleShowCapture(args);
    else if (call.method == annotate_wire::kOpen) self->handleOpen(args);
    else if (call.method == annotate_wire::kHide) self->handleHide();
    else if (call.method == annotate_wire::kPinBg) {
      const auto* map = args.getIf<EncodableMap>();
      const qint64 w = engine::GetInt64Arg(map, annotate_wire::kWidth, 0), h = engine::GetInt64Arg(map, annotate_wire::kHeight, 0);
      const EncodableValue* bytes = engine::FindArg(map, annotate_wire::kBytes);
      // The list's presence and type are checked before takeFrame so that the log can tell missing
      // arguments from a list that does not fit the given size.
      if (!bytes || !bytes->is<std::vector<uint8_t>>() || w <= 0 || h <= 0) {
        dlog("[ANNOTATE] pinBg bad args");
      } else if (auto img = takeFrame(args, annotate_wire::kBytes, w, h)) {
        self->pinBg_ = *img;
        // A pin under edit shows the new backdrop now, not only at its next open.
        if (self->page_ && self->mode_ == QLatin1String("pin")) self->page_->setPinBackdrop(self->pinBg_);
        dlog(QStringLiteral("[ANNOTATE] pinBg refreshed %1x%2").arg(w).arg(h));
      } else {
        dlog("[ANNOTATE] pinBg decode failed: bad size");
      }
    } else if (call.method == annotate_wire::kPinToolbarAction) {
      self->pinToolbar_.dispatch(PinToolbarBridge::actionFromMap(args.getIf<EncodableMap>()));
    }
  });
  // Each change reported by the bridge sends the host the state map as it stands at that moment.
  pinToolbar_.onStateChanged = [self] {
    if (self) self->notify(annotate_wire::kPinToolbarState, EncodableValue(self->pinToolbar_.stateMap()));
  };
}

// Both callbacks are detached while the members still exist. A QPointer to this window is not yet
// null at this point, so the guards inside the callbacks would not stop a late call.
AnnotateWindowApp::~AnnotateWindowApp() {
  if (channel_) channel_->setMethodCallHandler(nullptr);
  pinToolbar_.onStateChanged = nullptr;
}

// Sends a one-way event: nobody waits for the outcome, and only an error reply leaves a trace, in
// the log. The name is copied because the reply handler outlives this call.
void AnnotateWindowApp::notify(const char* method, EncodableValue args) {
  const std::string name = method;
  channel_->invokeMethod(name, std::move(args),
                         std::make_unique<engine::CallbackMethodResult>(
                             nullptr,
                             [name](const std::string& code, const std::string& message, const EncodableValue*) {
                               dlog(QString::fromStdString("[ANNOTATE] notify " + name + " failed: " + code + " " + message));
                             },
                             nullptr));
}

// Sends a request whose caller waits for the end. Success, error and "not implemented" all lead to
// done, so the caller is released even when the host refuses; it does not learn which of the three
// it was. An empty done is allowed.
void AnnotateWindowApp::action(const char* method, EncodableValue args, std::function<void()> done) {
  const std::string name = method;
  // Three reply handlers need the same callback, so it is moved once into shared storage. They
  // hold no pointer to the window and still work if it has gone by the time of the reply.
  auto shared = std::make_shared<std::function<void()>>(std::move(done));
  auto finish = [shared] {
    if (*shared) (*shared)();
  };
  channel_->invokeMethod(
      name, std::move(args),
      std::make_unique<engine::CallbackMethodResult>(
          [finish](const EncodableValue*) { finish(); },
          [name, finish](const std::string& code, const std::string& message, const EncodableValue*) {
            dlog(QString::fromStdString("[ANNOTATE] action " + name + " failed: " + code + " " + message));
            finish();
          },
          [name, finish] {
            dlog(QString::fromStdString("[ANNOTATE] action " + name + " failed: not implemented"));
            finish();
          }));
}

void AnnotateWindowApp::requestCursor(const QString& kind) {
  // Fire and forget: the answer changes nothing.
  cursorChannel_->invokeMethod(cursorWire::kSetResizeCursor, EncodableValue(kind.toStdString()));
}

// Reports nothing on success and an error text otherwise: code "E1" with message "too big" gives
// "E1: too big", and an empty message leaves just "E1". Unlike in action, done is called without a
// check, so it must not be empty.
void AnnotateWindowApp::sendCursorBitmap(const QByteArray& rgba, QSize size, QPoint hotspot,
                                         std::function<void(const std::optional<QString>&)> done) {
  EncodableMap m;
  m.emplace(EncodableValue(cursorWire::kWidth), EncodableValue(int32_t(size.width())));
  m.emplace(EncodableValue(cursorWire::kHeight), EncodableValue(int32_t(size.height())));
  m.emplace(EncodableValue(cursorWire::kHotspotX), EncodableValue(int32_t(hotspot.x())));
  m.emplace(EncodableValue(cursorWire::kHotspotY), EncodableValue(int32_t(hotspot.y())));
  m.emplace(EncodableValue(cursorWire::kBytes), bytesValue(rgba));
  auto shared = std::make_shared<std::function<void(const std::optional<QString>&)>>(std::move(done));
  cursorChannel_->invokeMethod(
      cursorWire::kSetCursorBitmap, EncodableValue(std::move(m)),
      std::make_unique<engine::CallbackMethodResult>(
          [shared](const EncodableValue*) { (*shared)(std::nullopt); },
          [shared](const std::string& code, const std::string& message, const EncodableValue*) {
            (*shared)(QString::fromStdString(message.empty() ? code : code + ": " + message));
          },
          [shared] { (*shared)(QStringLiteral("not implemented")); }));
}

// Every failure is delivered as an empty list, so the receiver gets an answer but cannot tell a
// failed query from a host without fonts.
void AnnotateWindowApp::listSystemFonts(std::function<void(const QStringList&)> done) {
  auto shared = std::make_shared<std::function<void(const QStringList&)>>(std::move(done));
  auto fail = [shared](const std::string& error) {
    dlog(QString::fromStdString("[ANNOTATE] listSystemFonts failed: " + error));
    (*shared)({});
  };
  channel_->invokeMethod(
      annotate_wire::kListSystemFonts, EncodableValue(),
      std::make_unique<engine::CallbackMethodResult>(
          [shared](const EncodableValue* result) {
            // Entries that are not strings are skipped, and a result that is not a list leaves
            // this empty.
            QStringList families;
            if (const auto* list = result ? result->getIf<engine::EncodableList>() : nullptr)
              for (const EncodableValue& v : *list)
                if (const auto* t = v.getIf<std::string>()) families << engine::Utf8ToWide(*t);
            (*shared)(families);
          },
          [fail](const std::string& code, const std::string& message, const EncodableValue*) {
            fail(code + " " + message);
          },
          [fail] { fail("not implemented"); }));
}

// Runs the callback once the window has had a chance to draw. A later phase change does not cancel
// it, so a caller that can be overtaken must check for that itself, as handleOpen does with its
// counter.
void AnnotateWindowApp::afterFrames(std::function<void()> callback) {
  // Frames are drawn only while the window is shown; the host shows it only after
  // this report. Draw now when visible, then let two event-loop turns pass.
  if (isVisible()) repaint();
  // Both timers are tied to the window. If it is destroyed between the two turns, the callback is
  // dropped.
  QPointer<AnnotateWindowApp> self(this);
  QTimer::singleShot(0, this, [self, callback = std::move(callback)]() mutable {
    if (!self) return;
    QTimer::singleShot(0, self, std::move(callback));
  });
}

// Asks the host for the window rectangles and turns them from desktop coordinates into image
// coordinates. With the frame's origin at (-1920, 0), the entry [-1800, 100, -1000, 700] becomes a
// rectangle at (120, 100), 800 wide and 600 high.
void AnnotateWindowApp::loadWindows(std::function<void(QVector<QRectF>)> done) {
  // Taken now rather than in the reply, because a newer capture may have changed virtRect_ by
  // then.
  const QPointF origin = virtRect_.topLeft();
  auto shared = std::make_shared<std::function<void(QVector<QRectF>)>>(std::move(done));
  channel_->invokeMethod(
      annotate_wire::kListWindows, EncodableValue(),
      std::make_unique<engine::CallbackMethodResult>(
          [shared, origin](const EncodableValue* result) {
            QVector<QRectF> rects;
            const auto* map = result ? result->getIf<EncodableMap>() : nullptr;
            const EncodableValue* windows = engine::FindArg(map, annotate_wire::kWindows);
            const auto* list = windows ? windows->getIf<EncodableList>() : nullptr;
            if (list) {
              for (const EncodableValue& entry : *list) {
                std::vector<double> n;
                // The four numbers can arrive as a list of mixed values or as a packed list of
                // 64-bit or 32-bit integers, so all three forms are read into doubles.
                if (const auto* l = entry.getIf<EncodableList>()) {
                  for (const EncodableValue& v : *l) {
                    // Reading stops at the first value that is not a number: [0, 0, "x", 5] yields
                    // two numbers and the entry is skipped below.
                    if (const auto* d = v.getIf<double>()) n.push_back(*d);
                    else if (v.is<int32_t>() || v.is<int64_t>()) n.push_back(double(v.longValue()));
                    else break;
                  }
                } else if (const auto* l64 = entry.getIf<std::vector<int64_t>>()) {
                  for (int64_t v : *l64) n.push_back(double(v));
                } else if (const auto* l32 = entry.getIf<std::vector<int32_t>>()) {
                  for (int32_t v : *l32) n.push_back(double(v));
                }
                // The order is left, top, right, bottom. Numbers after the fourth are ignored.
                if (n.size() < 4) continue;
                rects.push_back(QRectF(QPointF(n[0], n[1]) - origin, QPointF(n[2], n[3]) - origin));
              }
            }
            (*shared)(rects);
          },
          [shared](const std::string& code, const std::string& message, const EncodableValue*) {
            // A failed query still answers, with no rectangles, so the capture goes on without
            // them.
            dlog(QString::fromStdString("[CAPTURE] listWindows failed: " + code + " " + message));
            (*shared)({});
          },
          [shared] {
            dlog("[CAPTURE] listWindows failed: not implemented");
            (*shared)({});
          }));
}

// Wraps the frame at once but changes the shown state only when the window list has come back, so
// the overlay is built with both.
void AnnotateWindowApp::handleShowCapture(EncodableValue& args) {
  const auto* map = args.getIf<EncodableMap>();
  const qint64 w = engine::GetInt64Arg(map, annotate_wire::kWidth, 0), h = engine::GetInt64Arg(map, annotate_wire::kHeight, 0);
  const EncodableValue* bytes = engine::FindArg(map, annotate_wire::kBytes);
  const bool byteList = bytes && bytes->is<std::vector<uint8_t>>();
  // The host hands a large frame over in shared memory rather than as a byte list.
  const vorlenta::SharedFrameHandle shared{engine::GetInt64Arg(map, annotate_wire::kShmId, -1),
                                           engine::GetInt64Arg(map, annotate_wire::kShmToken, 0)};
  // An id below 0 means no shared memory was offered; 0 counts as a real id. When both a byte list
  // and an id are present, the byte list is used.
  if ((!byteList && shared.id < 0) || w <= 0 || h <= 0) {
    dlog("[ANNOTATE] showCapture bad args");
    return;
  }
  const double virtLeft = engine::GetNumberArg(map, annotate_wire::kVirtLeft, 0);
  const double virtTop = engine::GetNumberArg(map, annotate_wire::kVirtTop, 0);
  const EncodableValue* monitors = engine::FindArg(map, annotate_wire::kMonitors);
  const auto* monitorList = monitors ? monitors->getIf<EncodableList>() : nullptr;
  const int monitorCount = monitorList ? int(monitorList->size()) : 0;
  QString error;
  // Only the shared-memory path receives the error string. A byte list of the wrong size therefore
  // ends in the plain "bad args" text below.
  std::optional<QImage> image =
      byteList ? takeFrame(args, annotate_wire::kBytes, w, h) : wrapSharedFrame(shared, w, h, &error);
  if (!image) {
    dlog(error.isEmpty() ? QStringLiteral("[ANNOTATE] showCapture bad args")
                         : "[ANNOTATE] showCapture decode failed: " + error);
    return;
  }
  // Has to be set before loadWindows, which takes its origin from here.
  virtRect_ = QRectF(virtLeft, virtTop, double(w), double(h));
  // Marks this capture as the newest. If two captures get the numbers 1 and 2, the reply for 1
  // finds 2 in the counter and is dropped. Hiding raises the counter too, so a late reply cannot
  // bring the overlay back.
  const int seq = ++captureSeq_;
  QPointer<AnnotateWindowApp> self(this);
  loadWindows([self, seq, img = std::move(*image), virtLeft, virtTop, monitorCount](QVector<QRectF> rects) {
    if (!self || seq != self->captureSeq_) return;
    dlog(QStringLiteral("[ANNOTATE] showCapture virt=(%1,%2) monitors=%3").arg(number(virtLeft), number(virtTop)).arg(monitorCount));
    self->image_ = img;
    self->selection_ = QRectF();
    self->windowRects_ = std::move(rects);
    self->mode_ = QStringLiteral("normal");
    self->pinBg_ = QImage();
    self->setPhase(Phase::overlay);
    self->afterFrames([self] {
      if (self) self->notify(annotate_wire::kOverlayReady);
    });
  });
}

// Decodes the PNG, cuts it to one screen if asked, and opens a new page on it. Up to the decode a
// failure just returns, so whatever the window showed before stays.
void AnnotateWindowApp::handleOpen(const EncodableValue& args) {
  // Raised before any check, so even an open that fails silences the ready report of the one
  // before it.
  const int gen = ++openSeq_;
  const auto* map = args.getIf<EncodableMap>();
  const EncodableValue* pngValue = engine::FindArg(map, annotate_wire::kPng);
  const auto* png = pngValue ? pngValue->getIf<std::vector<uint8_t>>() : nullptr;
  if (!png || png->empty()) {
    dlog("[ANNOTATE] open: bad png");
    return;
  }
  const bool warmup = engine::GetBoolArg(map, annotate_wire::kWarmup, false);
  const QString mode = QString::fromStdString(engine::GetStringArg(map, annotate_wire::kMode, "normal"));
  const double pinScaleArg = engine::GetNumberArg(map, "pinScale", 1);
  const double pinDisplayScale = engine::GetNumberArg(map, "pinDisplayScale", 0);
  const double pinPadX = engine::GetNumberArg(map, "pinPadX", 14);
  const double pinPadY = engine::GetNumberArg(map, "pinPadY", 14);
  QImage backdrop;
  {
    const qint64 bw = engine::GetInt64Arg(map, "bgW", 0), bh = engine::GetInt64Arg(map, "bgH", 0);
    const EncodableValue* bg = engine::FindArg(map, "bgBytes");
    if (bg && bg->is<std::vector<uint8_t>>() && bw > 0 && bh > 0) {
      // The arguments are const here, so the backdrop list is copied, unlike in takeFrame. A bad
      // size only costs the backdrop; the open continues.
      const auto& raw = *bg->getIf<std::vector<uint8_t>>();
      if (auto img = wrapFrame(std::vector<uint8_t>(raw), bw, bh)) backdrop = *img;
      else dlog("[ANNOTATE] pin bg decode failed: bad size");
    }
  }
  QRectF sel(engine::GetNumberArg(map, annotate_wire::kSelLeft, 0), engine::GetNumberArg(map, annotate_wire::kSelTop, 0),
             engine::GetNumberArg(map, annotate_wire::kSelW, 0), engine::GetNumberArg(map, annotate_wire::kSelH, 0));
  QByteArray data(reinterpret_cast<const char*>(png->data()), qsizetype(png->size()));
  QBuffer buffer(&data);
  QImageReader reader(&buffer, "png");
  // The limit is a static setting in Qt and so applies to every image reader in the process. A PNG
  // that needs more fails to read and ends in the log below.
  reader.setAllocationLimit(kPngAllocationLimitMb);
  QImage image = reader.read();
  if (image.isNull()) {
    dlog("[ANNOTATE] open decode failed: " + reader.errorString());
    return;
  }
  if (gen != openSeq_) return;
  image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  const EncodableValue* screen = engine::FindArg(map, "screenRect");
  if (const auto* sr = screen ? screen->getIf<EncodableMap>() : nullptr) {
    const QRectF r(engine::GetNumberArg(sr, annotate_wire::kX, 0), engine::GetNumberArg(sr, annotate_wire::kY, 0),
                   engine::GetNumberArg(sr, annotate_wire::kW, 0), engine::GetNumberArg(sr, annotate_wire::kH, 0));
    const QRectF whole(0, 0, image.width(), image.height());
    // A rectangle of at most one pixel in either direction, or one equal to the whole image, means
    // no crop. One that reaches past the edge is clipped, and if almost nothing is left the image
    // stays whole.
    if (r.width() > 1 && r.height() > 1 && r != whole) {
      const QRectF c = r.intersected(whole);
      if (c.width() > 1 && c.height() > 1) {
        QImage cropped(int(std::lround(c.width())), int(std::lround(c.height())), QImage::Format_ARGB32_Premultiplied);
        // A new QImage has undefined pixels until it is filled.
        cropped.fill(Qt::transparent);
        QPainter p(&cropped);
        p.drawImage(QPointF(0, 0), image, c);
        p.end();
        image = cropped;
        // The selection moves along with the crop. For a 3840 x 1080 image and a screen at (1920,
        // 0), a selection at (2000, 50) ends up at (80, 50).
        sel.translate(-c.topLeft());
      }
    }
  }
  // Without a usable selection the whole image is selected. This comes after the crop so that it
  // uses the final size.
  if (sel.width() <= 0 || sel.height() <= 0) sel = QRectF(0, 0, image.width(), image.height());
  image_ = image;
  selection_ = wholePixelSelection(sel, image.size());
  mode_ = mode;
  const double dpr = devicePixelRatioF();
  // A given display scale wins and is divided by the device pixel ratio: 1.5 on a display with
  // ratio 1.5 gives 1. When it is 0 or missing, the pinScale argument is used as it is.
  pinScale_ = pinDisplayScale > 0 && dpr > 0 ? pinDisplayScale / dpr : pinScaleArg;
  pinPadY_ = pinPadY;
  pinBg_ = backdrop;
  // setPhase keeps an existing page when the phase stays annotate, so the old one has to go here
  // or it would keep showing the previous image.
  if (page_) {  // a new image gets a new page
    page_->hide();
    page_->deleteLater();
    page_ = nullptr;
    pinToolbar_.onAction = nullptr;
  }
  setPhase(Phase::annotate);
  dlog(QStringLiteral("[ANNOTATE] open ok phase=annotate mode=%1 img=%2x%3 scale=%4 padX=%5 padY=%6")
           .arg(mode).arg(image.width()).arg(image.height()).arg(number(pinScaleArg), number(pinPadX), number(pinPadY)));
  // A warm-up builds the page like any other open but never reports ready.
  if (warmup) return;
  // Two routes lead to the ready report, the drawn frames and a fallback timer. Whichever comes
  // first sends it, and this shared flag stops the other.
  auto sent = std::make_shared<bool>(false);
  QPointer<AnnotateWindowApp> self(this);
  auto sendReady = [self, sent, gen] {
    // Also silent when a newer open or a hide has raised the counter in the meantime.
    if (*sent || !self || self->openSeq_ != gen) return;
    *sent = true;
    self->notify(annotate_wire::kReady);
  };
  afterFrames(sendReady);
  QTimer::singleShot(mode == QLatin1String("pin") ? 500 : 50, this, sendReady);
}

// Raising both counters first makes pending window lists and ready reports stale, so nothing
// requested earlier can show up after the window was emptied.
void AnnotateWindowApp::handleHide() {
  ++openSeq_;
  ++captureSeq_;
  image_ = QImage();
  selection_ = QRectF();
  mode_ = QStringLiteral("normal");
  pinBg_ = QImage();
  setPhase(Phase::waiting);
}

// The image stays the full frame; only the selection narrows, and the page receives both.
void AnnotateWindowApp::onSelected(const QRectF& rect) {
  selection_ = wholePixelSelection(rect, image_.size());
  setPhase(Phase::annotate);
  QPointer<AnnotateWindowApp> self(this);
  afterFrames([self] {
    if (self) self->notify(annotate_wire::kAnnotateReady);
  });
}

// Copies the selected part without ever building the page. The window is emptied and the host
// notified before the slow PNG encoding; if that fails, the capture is still over and nothing is
// copied.
void AnnotateWindowApp::finishCapture(const QRectF& rect) {
  if (image_.isNull()) return;
  // Keeps the pixels alive while the member is cleared. QImage shares its data, so this costs no
  // copy.
  const QImage image = image_;
  image_ = QImage();
  selection_ = QRectF();
  setPhase(Phase::waiting);
  notify(annotate_wire::kCaptureCancelled);
  const QRect crop = quickCopyRect(rect, image.size());
  const QByteArray png = encodePng(image.copy(crop));
  if (png.isEmpty()) {
    dlog("[ANNOTATE] finishCapture failed: encode");
    return;
  }
  action(annotate_wire::kCopy, bytesValue(png));
}

// Removes the child widgets that do not belong to the new phase, then builds the one that does.
// Set the image, selection, mode and pin values beforehand, since the child takes them when it is
// built. With a null image no child is made and only the backdrop shows.
void AnnotateWindowApp::setPhase(Phase phase) {
  const Phase before = phase_;
  phase_ = phase;
  if (phase != Phase::overlay && overlay_) {
    overlay_->hide();
    // Deletion waits for the event loop because this can run inside one of the overlay's own
    // callbacks, as when a selection is made.
    overlay_->deleteLater();
    overlay_ = nullptr;
  }
  // A page survives only a change from annotate to annotate. Its toolbar handler is cleared with
  // it, so later toolbar actions do not reach a page that is going away.
  if ((phase != Phase::annotate || before != Phase::annotate) && page_) {
    page_->hide();
    page_->deleteLater();
    page_ = nullptr;
    pinToolbar_.onAction = nullptr;
  }
  if (phase == Phase::overlay && !image_.isNull()) {
    QPointer<AnnotateWindowApp> self(this);
    CaptureOverlay::Callbacks cb;
    cb.onSelected = [self](const QRectF& r) {
      if (self) self->onSelected(r);
    };
    cb.onQuickFinish = [self](const QRectF& r) {
      if (self) self->finishCapture(r);
    };
    // Cancelling only tells the host; the phase does not change here.
    cb.onCancel = [self] {
      if (self) self->action(annotate_wire::kCaptureCancelled, EncodableValue());
    };
    overlay_ = new CaptureOverlay(image_, windowRects_, std::move(cb), this);
    overlay_->setGeometry(rect());
    overlay_->prepareFirstFrame(firstFrameStore_);
    overlay_->show();
    overlay_->setFocus();
  } else if (phase == Phase::annotate && !image_.isNull() && !page_) {
    QPointer<AnnotateWindowApp> self(this);
    // Fixed when the page is built, so its exit reports the right kind even if mode_ changes
    // later.
    const bool pin = mode_ == QLatin1String("pin");
    AnnotatePage::Inputs in{image_, selection_, pin, pinScale_, pinPadY_, pinBg_};
    // Makes the callback for one method name. Copy, save and pin done differ only in that name;
    // the image size they receive is not sent, while paste below sends it.
    auto send = [self](const char* method) {
      return [self, method](const QByteArray& png, int, int, std::function<void()> done) {
        // With the window gone nothing can be sent, but done still runs so that the caller is not
        // left waiting.
        if (!self) return done();
        self->action(method, bytesValue(png), std::move(done));
      };
    };
    AnnotatePage::Callbacks cb;
    cb.onCopy = send(annotate_wire::kCopy);
    cb.onSave = send(annotate_wire::kSave);
    cb.onPinDone = send(annotate_wire::kPinDone);
    cb.onPaste = [self](const QByteArray& png, int w, int h, std::function<void()> done) {
      if (!self) return done();
      EncodableMap m;
      m.emplace(EncodableValue(annotate_wire::kBytes), bytesValue(png));
      m.emplace(EncodableValue(annotate_wire::kW), EncodableValue(int32_t(w)));
      m.emplace(EncodableValue(annotate_wire::kH), EncodableValue(int32_t(h)));
      self->action(annotate_wire::kPaste, EncodableValue(std::move(m)), std::move(done));
    };
    cb.onExit = [self, pin] {
      if (self) self->action(pin ? annotate_wire::kPinCancel : annotate_wire::kExit, EncodableValue());
    };
    cb.listFonts = [self](std::function<void(const QStringList&)> done) {
      if (self) self->listSystemFonts(std::move(done));
    };
    cb.onMosaicModeChanged = [](bool) {};  // nothing listens to the mode here
    cb.setNativeCursor = [self](const QString& kind) {
      if (self) self->requestCursor(kind);
    };
    cb.setCursorBitmap = [self](const QByteArray& rgba, QSize size, QPoint hotspot,
                                std::function<void(const std::optional<QString>&)> done) {
      if (self) self->sendCursorBitmap(rgba, size, hotspot, std::move(done));
    };
    page_ = new AnnotatePage(std::move(in), std::move(cb), this);
    page_->setGeometry(rect());
    page_->show();
    page_->setFocus();
    if (pin) bindPinToolbar(page_);
  }
  update();
}

// Connects the page to the toolbar bridge in both directions: page state goes out through push,
// and toolbar actions come in through onAction. The lambdas can outlive the page, so they hold a
// guarded pointer and check it first.
void AnnotateWindowApp::bindPinToolbar(AnnotatePage* page) {
  QPointer<AnnotatePage> pg(page);
  // The installed font families, once the host has listed them.
  auto fonts = std::make_shared<std::optional<QStringList>>();
  PinToolbarBridge* bridge = &pinToolbar_;  // a member: it lives as long as the page, its child
  // A short push carries the tool and the undo and redo availability. A full one adds the style,
  // and the fonts if they have arrived.
  auto push = [pg, fonts, bridge](bool full) {
    if (!pg) return;
    PinToolbarStateUpdate u;
    u.tool = annotationToolName(pg->tool());
    u.canUndo = pg->engine().canUndo();
    u.canRedo = pg->engine().canRedo();
    u.isDark = false;
    if (full) {
      u.style = styleMap(pg->style());
      if (*fonts) u.fonts = **fonts;
    }
    bridge->updateState(u);
  };
  // The list may arrive long after the toolbar is in use, so it is sent on its own and also kept
  // for later full pushes.
  listSystemFonts([pg, fonts, bridge](const QStringList& families) {
    if (!pg) return;
    *fonts = families;
    PinToolbarStateUpdate u;
    u.fonts = families;
    bridge->updateState(u);
  });
  // The undo and redo branches below do not push; their new availability reaches the toolbar
  // through this listener.
  page->engine().addListener([push] { push(false); });
  pinToolbar_.onAction = [pg, push](const PinToolbarAction& a) {
    if (!pg) return;
    if (a.action == QLatin1String("pickTool")) {
      pg->pickTool(annotationToolFromName(a.tool.value_or(QString())));
      // A full push, so that the toolbar receives the page's style together with the new tool.
      push(true);
    } else if (a.action == QLatin1String("undo")) {
      pg->undo();
    } else if (a.action == QLatin1String("redo")) {
      pg->redo();
    } else if (a.action == QLatin1String("save")) {
      pg->finish(AnnotationAction::save);
    } else if (a.action == QLatin1String("copy")) {
      pg->finish(AnnotationAction::copy);
    } else if (a.action == QLatin1String("pinDone")) {
      pg->finish(AnnotationAction::pinDone);
    } else if (a.action == QLatin1String("style")) {
      // Needs a text key and some value; otherwise the action is ignored, as are actions with an
      // unknown name.
      const EncodableValue* key = engine::FindArg(&a.args, "key");
      const EncodableValue* value = engine::FindArg(&a.args, "value");
      const auto* k = key ? key->getIf<std::string>() : nullptr;
      if (k && value) pg->applyToolbarStyle(*k, *value);
    }
  };
  // The first state goes out one event-loop turn later, and not at all if the page is destroyed
  // before that.
  QTimer::singleShot(0, page, [push] { push(false); });
}

void AnnotateWindowApp::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), QColor::fromRgb(kBackdropGrey));
}

// The overlay and the page are in no layout, so their size has to follow the window by hand.
void AnnotateWindowApp::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (overlay_) overlay_->setGeometry(rect());
  if (page_) page_->setGeometry(rect());
}

namespace {

// Ties the window's life to the engine instance. The view is also its parent and may delete it
// first; the guarded pointer is then null and the delete in the destructor does nothing.
class AnnotateInstance : public engine::AppInstance {
 public:
  explicit AnnotateInstance(engine::EngineContext& context) {
    QWidget* view = context.view();
    app_ = new AnnotateWindowApp(context.messenger(), view);
    // A widget can hold only one layout, so an existing one is reused.
    auto* layout = view->layout();
    if (!layout) layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(app_);
    context.setUncaughtErrorHandler([](const std::string& error) {
      dlog(QString::fromStdString("[ANNOTATE] PLATFORM ERROR: " + error));
      return true;
    });
  }
  ~AnnotateInstance() override { delete app_.data(); }

 private:
  QPointer<AnnotateWindowApp> app_;
};

}  // namespace

// The caller owns the returned instance, and destroying it closes down the window. A frame is
// requested only after the window is in place.
std::unique_ptr<engine::AppInstance> runAnnotateWindow(engine::EngineContext& context) {
  auto instance = std::make_unique<AnnotateInstance>(context);
  context.scheduleFrame();
  return instance;
}

}  // namespace app::screenshot
