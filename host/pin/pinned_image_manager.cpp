/*
 * Owns the pins from creation or restore until they are closed, and mirrors them to picture files
 * and a JSON list. A pin's rect, in screen pixels, is the reference for its place: methods change
 * it first and applyRect then carries it to the window. Access to screens, clipboard, dialogs and
 * timers goes through the functions in env_, most of which may be empty. Lasting changes are
 * written at once by FlushSave, while drags and zooms wait for ScheduleSave. RestoreFromFile has
 * to run before the first CreateFromPng, whose save would otherwise replace the stored list
 * without its earlier entries.
 */
#include "host/pin/pinned_image_manager.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCursor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QImageWriter>
#include <QRegion>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>
#include <QTransform>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <sys/stat.h>
#include <unistd.h>

#include "common/atomic_file.h"
#include "common/data_root.h"
#include "host/capture/capture_save_as.h"
#include "host/capture/save_texts.h"
#include "host/native_log.h"
#include "host/pin/pin_window.h"
#include "host/platform/clipboard_access.h"
#include "host/platform/compositor.h"
#include "host/platform/window_place.h"
#include "host/platform/window_shape.h"

namespace host::pin {

namespace {

// A single-shot timer behind the DelayedCall interface. Starting it while it runs replaces the
// callback and begins the wait anew, which is what lets a burst of requests end in one call.
class QtDelayedCall : public DelayedCall {
 public:
  QtDelayedCall() {
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      // Calling through a copy keeps the running function alive when start() assigns a new one to
      // fire_.
      auto f = fire_;  // the callback may start the timer again
      if (f) f();
    });
  }
  void start(int ms, std::function<void()> fire) override {
    fire_ = std::move(fire);
    timer_.start(ms);
  }
  void stop() override { timer_.stop(); }
  bool active() const override { return timer_.isActive(); }

 private:
  QTimer timer_;
  std::function<void()> fire_;
};

// Right and bottom are exclusive: rectAt(10, 20, 100, 50) is {10, 20, 110, 70}, so width is right
// - left without a correction.
platform::PixelRect rectAt(int x, int y, int w, int h) { return {x, y, x + w, y + h}; }

bool writeFile(const QString& path, const QByteArray& bytes) {
  return vorlenta::fileio::writeFileAtomic(path, bytes, 0644, false, nullptr);
}

// The list and the pictures of the pins; a larger file, or anything but a regular
// file, reads as empty without waiting on it.
constexpr qint64 kMaxPinFileBytes = 256 << 20;

// A folder that can be listed and entered now.
bool folderReadable(const QString& folder) {
  struct stat st {};
  const QByteArray native = QFile::encodeName(folder);
  return ::stat(native.constData(), &st) == 0 && S_ISDIR(st.st_mode) && ::access(native.constData(), R_OK | X_OK) == 0;
}

// A read that fails and an empty file both give an empty array, so callers need a single test for
// "nothing usable".
QByteArray readWhole(const QString& path) {
  return vorlenta::fileio::readSmallFile(path, kMaxPinFileBytes, nullptr, nullptr).value_or(QByteArray());
}

// Asks the desktop's file manager over D-Bus to show the file itself, and falls back to opening
// its folder when no such service can be reached.
void showInFileManager(const QString& path) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  const QString service = QStringLiteral("org.freedesktop.FileManager1");
  bool available = false;
  if (bus.isConnected() && bus.interface()) {
    // A file manager that is not running yet still counts when it is activatable, because the bus
    // starts it on the first call.
    available = bus.interface()->isServiceRegistered(service).value() ||
                bus.interface()->activatableServiceNames().value().contains(service);
  }
  if (available) {
    QDBusMessage call = QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/FileManager1"),
                                                       service, QStringLiteral("ShowItems"));
    // ShowItems takes a list of file URIs and a startup id, which may be empty.
    call << QStringList{QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)} << QString();
    // Sent without waiting for the reply, so a slow file manager does not hold up the interface.
    bus.asyncCall(call);
    return;
  }
  QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}

QString showPinSaveDialog(QWidget* owner, const QString& initialPath) {
  QFileDialog dialog(owner, QString::fromUtf8("保存图像"), initialPath, QString::fromUtf8("PNG 图片 (*.png)"));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setDefaultSuffix(QStringLiteral("png"));
  // Pin windows stay on top, so the dialog needs the same flag or it could open beneath them.
  dialog.setWindowFlag(Qt::WindowStaysOnTopHint);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().first();
}

}  // namespace

std::unique_ptr<DelayedCall> makeQtDelayedCall() { return std::make_unique<QtDelayedCall>(); }

// Fills the environment with the real system functions. A path that cannot be determined stays
// empty, and the manager takes that as "do not store": an empty listPath turns the list off, an
// empty folder leaves new pins without a file.
PinEnv defaultPinEnv() {
  PinEnv env;
  const QString data = vorlenta::localDataFolder();
  if (!data.isEmpty()) {
    QDir().mkpath(data);
    env.listPath = data + QStringLiteral("/pins.json");
  }
  QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
  if (pictures.isEmpty() && !QDir::homePath().isEmpty()) pictures = QDir::homePath() + QStringLiteral("/Pictures");
  if (!pictures.isEmpty()) {
    env.folder = pictures + QStringLiteral("/Vorlenta");
    QDir().mkpath(env.folder);
  }
  env.now = [] { return QDateTime::currentDateTime(); };
  auto& cache = platform::DisplayInfoCache::Instance();
  env.monitorAtCursor = [&cache] {
    platform::MonitorRecord r;
    cache.MonitorAtCursor(&r);
    return r;
  };
  env.monitorAt = [&cache](platform::PixelPoint p) {
    platform::MonitorRecord r;
    cache.MonitorAtPoint(p, &r);
    return r;
  };
  env.virtualScreen = [&cache] { return cache.VirtualScreenRect(); };
  // In screen pixels, as the monitor at the cursor is found: the toolkit's cursor
  // position is in its scaled coordinates.
  env.cursor = [&cache] {
    if (const std::optional<platform::PixelPoint> p = cache.CursorPosition()) return *p;
    const QPoint p = QCursor::pos();
    return toPhysical(p.x(), p.y(), mappingAtLogical(p.x(), p.y(), toolkitScreens()));
  };
  env.copyPng = [](const QByteArray& png) {
    return platform::CopyPngToClipboard(std::vector<uint8_t>(png.begin(), png.end()));
  };
  env.saveDialog = &showPinSaveDialog;
  env.saveNotice = &capture::showSaveNotice;
  env.showInFolder = &showInFileManager;
  env.makeTimer = &makeQtDelayedCall;
  env.screens = &toolkitScreens;
  env.compositing = &platform::compositorRunning;
  env.shapeWindow = &platform::setWindowShape;
  env.windowPosition = &platform::windowScreenPosition;
  env.makeClickWatcher = &platform::createGlobalClickWatcher;
  return env;
}

// Returns a null image for empty or unreadable bytes, which callers use as the test for "not a
// picture". Anything else comes back as 32-bit pixels, with or without alpha.
QImage decodePng(const QByteArray& png) {
  if (png.isEmpty()) return {};
  QBuffer buf;
  buf.setData(png);
  buf.open(QIODevice::ReadOnly);
  QImageReader reader(&buf);
  QImage img = reader.read();  // the reader refuses pictures above its allocation limit
  if (img.isNull() || img.width() < 1 || img.height() < 1) return {};
  if (img.format() != QImage::Format_ARGB32 && img.format() != QImage::Format_RGB32)
    img = img.convertToFormat(img.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  return img;
}

// An empty result means the encoding failed; BakeTransform tests for it before it touches the pin.
QByteArray encodePng(const QImage& image) {
  QByteArray out;
  QBuffer buf(&out);
  buf.open(QIODevice::WriteOnly);
  QImageWriter writer(&buf, "png");
  if (!writer.write(image)) return {};
  return out;
}

// Flips first and turns afterwards; the other order gives a different picture for a quarter turn
// combined with one flip. Turns are clockwise quarters, and odd ones swap width and height.
QImage transformedImage(const QImage& image, int turns, bool flipH, bool flipV) {
  // C++ keeps the sign in a remainder, hence the second step: -1 becomes (-1 + 4) % 4 = 3, and 5
  // becomes (1 + 4) % 4 = 1.
  const int t = ((turns % 4) + 4) % 4;
  QImage out = image.mirrored(flipH, flipV);
  if (t != 0) out = out.transformed(QTransform().rotate(90.0 * t));  // exact for quarter turns
  if (image.dotsPerMeterX() > 0 && image.dotsPerMeterY() > 0) {
    out.setDotsPerMeterX(image.dotsPerMeterX());
    out.setDotsPerMeterY(image.dotsPerMeterY());
  }
  return out;
}

// The three timers are used without a null test, so a missing factory is replaced here. The other
// functions in env_ may stay empty and are tested where they are called.
PinnedImageManager::PinnedImageManager(PinEnv env) : env_(std::move(env)) {
  if (!env_.makeTimer) env_.makeTimer = &makeQtDelayedCall;
  saveTimer_ = env_.makeTimer();
  editTimer_ = env_.makeTimer();
  followTimer_ = env_.makeTimer();
}

PinnedImageManager::~PinnedImageManager() {
  // After the toolkit is gone (a manager that outlives the application object) its
  // widgets can no longer be deleted.
  const bool toolkit = QCoreApplication::instance() != nullptr;
  for (auto& p : pins_) {
    if (toolkit) p->window.reset();
    else (void)p->window.release();
  }
}

Pin* PinnedImageManager::pinOf(const PinWindow* window) const {
  for (const auto& p : pins_)
    if (p->window.get() == window) return p.get();
  return nullptr;
}

// Only queues a paint; several calls before the event loop runs again are merged into one.
void PinnedImageManager::redraw(Pin* pin) {
  if (pin->window) pin->window->update();
}

// Compares addresses and does not look into the pin, so it can be asked about a pointer whose pin
// may already be closed.
bool PinnedImageManager::contains(const Pin* pin) const {
  return pin && std::any_of(pins_.begin(), pins_.end(), [pin](const auto& p) { return p.get() == pin; });
}

// The monitor under the rectangle's top-left corner decides, even when the pin spans two; without
// a usable mapping the ratio is 1.
double PinnedImageManager::ratioAt(const platform::PixelRect& r) const {
  if (!env_.screens) return 1.0;
  const ScreenMapping s = mappingAtPhysical({r.left, r.top}, env_.screens());
  return s.ratio > 0 ? s.ratio : 1.0;
}

// Turns a toolkit position, as mouse events report it, into screen pixels with the mapping of the
// monitor it lies on. Without screen data the values are just rounded.
platform::PixelPoint PinnedImageManager::toScreen(double x, double y) const {
  if (!env_.screens) return {int(std::lround(x)), int(std::lround(y))};
  const std::vector<ScreenMapping> screens = env_.screens();
  return toPhysical(x, y, mappingAtLogical(x, y, screens));
}

// Carries pin->rect over to the window. The toolkit places windows in whole units of its own, and
// at a ratio of 2 a left edge at pixel 101 falls between two of them; the window then starts a
// little earlier, and offsetX and offsetY hold the difference. Pass resized as true when the size
// or the image area may have changed, so that the shape is cut again.
void PinnedImageManager::applyRect(Pin* pin, bool resized) {
  if (!pin->window) return;
  const ScreenMapping s = env_.screens ? mappingAtPhysical({pin->rect.left, pin->rect.top}, env_.screens()) : ScreenMapping{};
  const WindowPlacement placed = placeWindow(pin->rect, s);
  const LogicalRect& g = placed.window;
  const bool shifted = placed.dx != pin->offsetX || placed.dy != pin->offsetY;
  // Stored before the shape is cut and the window repainted, since both read the offsets.
  pin->offsetX = placed.dx;
  pin->offsetY = placed.dy;
  if (resized || shifted || pin->window->width() != g.width || pin->window->height() != g.height) {
    pin->window->setGeometry(g.x, g.y, g.width, g.height);
    updateShape(pin);
    // The image now sits elsewhere inside the window, so a plain move of the old pixels would show
    // it displaced.
    if (shifted) redraw(pin);
  } else {
    pin->window->move(g.x, g.y);
  }
}

// Has to run again after each change of size or offset, because the cut is relative to the
// window's own corner.
void PinnedImageManager::updateShape(Pin* pin) {
  if (!pin->window) return;
  if (pin->translucent) {
    pin->window->clearMask();
    return;
  }
  // Without a compositor the transparent margin would show black: the window is cut
  // to the image, to the screen pixel (the image may start on an odd one at a scale of 2,
  // where the toolkit's mask would take a row of the margin along).
  const double k = ratioAt(pin->rect);
  const int W = pin->rect.right - pin->rect.left, H = pin->rect.bottom - pin->rect.top;
  const QRect img = PinWindow::imageRect(*pin, W, H).translated(pin->offsetX, pin->offsetY);
  // QRect::right() and bottom() are the last pixel inside, while PixelRect wants the one after:
  // left 10 and width 200 give right() 209, hence 210. If this call succeeds the toolkit's coarser
  // mask is not needed.
  if (env_.shapeWindow &&
      env_.shapeWindow(uint64_t(pin->window->winId()), {{img.left(), img.top(), img.right() + 1, img.bottom() + 1}}))
    return;
  // The mask is in toolkit units, so the start is rounded down and the size up. At a ratio of 2, x
  // = 11 and width 101 become 5 and 51, which covers pixels 10 to 111 for an image on 11 to 111.
  pin->window->setMask(QRegion(int(std::floor(img.x() / k)), int(std::floor(img.y() / k)),
                               std::max(1, int(std::ceil(img.width() / k))), std::max(1, int(std::ceil(img.height() / k)))));
}

// Clicks on other programs' windows do not reach a PinWindow; the watcher reports them so that the
// active pin can lose its highlight. One watcher serves all pins and is made with the first.
void PinnedImageManager::installClickWatcher() {
  if (clickWatcher_ || !env_.makeClickWatcher) return;
  clickWatcher_ = env_.makeClickWatcher();
  if (!clickWatcher_) {
    NativeLog("[PASTE] mouse hook install failed err=%lu", 0ul);  // the next pin tries again
    return;
  }
  clickWatcher_->setHandler([this](platform::PixelPoint p) { SetActiveAt(p); });
}

// Takes ownership and gives the pin its window; image, size, scale, margin and rect must be set
// before. The returned pointer stays valid while the list grows, as the list holds pointers and
// not the pins themselves, and ends with ClosePin.
Pin* PinnedImageManager::addPin(std::unique_ptr<Pin> pin) {
  Pin* p = pin.get();
  // Decided before the window is made, because the window's constructor reads it to choose between
  // a translucent and an opaque surface.
  p->translucent = env_.compositing ? env_.compositing() : true;
  p->window = std::make_unique<PinWindow>(*this, *p);
  installClickWatcher();
  pins_.push_back(std::move(pin));
  // Placed before it is shown, so the pin does not appear somewhere else first.
  applyRect(p, true);
  if (env_.showWindows) p->window->show();
  redraw(p);
  return p;
}

// Makes a pin at the cursor and stores its picture and the list at once. Empty bytes or a size
// below 1 give null. Bytes that do not decode still give a pin, of the stated size and with no
// picture drawn.
Pin* PinnedImageManager::CreateFromPng(const QByteArray& png, int width, int height) {
  if (png.isEmpty() || width < 1 || height < 1) return nullptr;
  auto pin = std::make_unique<Pin>();
  pin->png = png;
  pin->image = decodePng(png);
  if (!pin->image.isNull() && pin->image.size() != QSize(width, height)) {
    NativeLog("[PASTE] size %dx%d given for an image of %dx%d; the image's size is used", width, height,
              pin->image.width(), pin->image.height());
    width = pin->image.width();
    height = pin->image.height();
  }
  pin->width = width;
  pin->height = height;
  const platform::MonitorRecord mon = env_.monitorAtCursor ? env_.monitorAtCursor() : platform::kDefaultMonitorRecord;
  // A failed lookup leaves an empty rectangle; the default monitor's then stands in, and
  // marginForDpi is told that the dpi is not a real reading.
  const bool haveMon = mon.rect.right > mon.rect.left && mon.rect.bottom > mon.rect.top;
  const platform::PixelRect monRect = haveMon ? mon.rect : platform::kDefaultMonitorRecord.rect;
  // The scale is settled in two steps: first from the whole monitor, then, once the margin and the
  // work area are known, scaleToFit adjusts it to the space that is really free.
  pin->scale = clampScale(initialScale(width, height, monRect.right - monRect.left, monRect.bottom - monRect.top),
                          width, height, 0);
  pin->margin = marginForDpi(mon.dpi, haveMon);
  if (!env_.folder.isEmpty()) {
    const QDateTime now = env_.now ? env_.now() : QDateTime::currentDateTime();
    const QString folder = env_.folder;
    // A name of a dormant entry stays taken even while its file is missing.
    const QString name = uniquePinFileName(now, [this, &folder](const QString& n) {
      return QFileInfo::exists(folder + '/' + n) ||
             std::any_of(dormant_.begin(), dormant_.end(), [&n](const PinEntry& e) { return e.file == n.toStdString(); });
    });
    pin->filePath = folder + '/' + name;
    // A failed write does not stop the pin, which is shown from the bytes in memory.
    if (!writeFile(pin->filePath, png)) NativeLog("[PASTE] write file failed");
  }
  const platform::PixelPoint cursor = env_.cursor ? env_.cursor() : platform::PixelPoint{};
  platform::PixelRect bounds = mon.workArea;
  if (bounds.right <= bounds.left || bounds.bottom <= bounds.top) bounds = monRect;
  pin->scale = scaleToFit(pin->scale, width, height, pin->margin, bounds);
  const Size s = windowSize(width, height, pin->scale, pin->margin);
  // The image begins one margin inside the window, so the window starts that much before the
  // cursor: cursor (500, 300) and margin 10 ask for (490, 290). The result is then kept within the
  // work area.
  const platform::PixelPoint pos = clampInto({cursor.x - pin->margin, cursor.y - pin->margin}, s.width, s.height, bounds);
  pin->rect = rectAt(pos.x, pos.y, s.width, s.height);
  pin->savedRect = pin->rect;
  Pin* p = addPin(std::move(pin));
  FlushSave("add");
  NativeLog("[PASTE] shown %dx%d (scale=%.2f)", s.width, s.height, p->scale);
  return p;
}

// Marks the pin under the point as active and all others as inactive; a point outside every pin
// clears the mark. Where pins overlap, the earlier one in the list wins. Pins parked for an edit
// are passed over, as their rectangle is still set while they are hidden.
void PinnedImageManager::SetActiveAt(platform::PixelPoint pt) {
  Pin* hit = nullptr;
  for (const auto& p : pins_) {
    const platform::PixelRect& r = p->rect;
    if (p->window && !p->editPaused && pt.x >= r.left && pt.x < r.right && pt.y >= r.top && pt.y < r.bottom) {
      hit = p.get();
      break;
    }
  }
  for (const auto& p : pins_) {
    const bool active = p.get() == hit;
    // Pins whose state stays the same are not repainted, which matters because each outside click
    // comes through here.
    if (p->active != active) {
      p->active = active;
      redraw(p.get());
    }
  }
}

void PinnedImageManager::ZoomTo(Pin* pin, double requested, platform::PixelPoint anchor) {
  // Written as a negation so that a scale that is not a number is refused too.
  if (!pin || !(pin->scale > 0)) return;
  const ZoomResult z = zoomAbout(pin->rect, requested, pin->width, pin->height, pin->margin, anchor);
  pin->scale = z.scale;
  pin->rect = z.rect;
  applyRect(pin, true);
  redraw(pin);
  // Saved with a delay, since one turn of the wheel can zoom many times.
  ScheduleSave();
}

// Deltas go through the pin's own accumulator; while it yields no whole step nothing is zoomed.
// The factor applies to the current scale, so repeated steps multiply.
void PinnedImageManager::Wheel(Pin* pin, int delta, platform::PixelPoint cursor) {
  if (!pin) return;
  const int steps = pin->wheel.add(delta);
  if (steps != 0) ZoomTo(pin, pin->scale * wheelFactor(steps), cursor);
}

// Keeps the press point and the pin's corner at that moment; DragMove works from these two and not
// from the previous move, so errors cannot add up.
void PinnedImageManager::DragStart(Pin* pin, platform::PixelPoint cursor) {
  drag_ = {pin, cursor, {pin->rect.left, pin->rect.top}};
}

void PinnedImageManager::DragMove(Pin* pin, platform::PixelPoint cursor) {
  // Closing a pin or pausing it for an edit clears drag_.pin, and moves that still arrive are
  // dropped here.
  if (drag_.pin != pin || !pin) return;
  const int w = pin->rect.right - pin->rect.left, h = pin->rect.bottom - pin->rect.top;
  // With the corner at (100, 100) and the press at (150, 120), a cursor at (170, 110) puts the
  // corner at (120, 90).
  const int x = drag_.origin.x + (cursor.x - drag_.press.x), y = drag_.origin.y + (cursor.y - drag_.press.y);
  pin->rect = rectAt(x, y, w, h);
  applyRect(pin, false);  // a move only: nothing is decoded or drawn again
  if (movedCallback_) movedCallback_(pin, x, y, false);
}

void PinnedImageManager::DragEnd(Pin* pin) {
  if (drag_.pin != pin || !pin) return;
  drag_.pin = nullptr;
  pin->savedRect = pin->rect;
  ScheduleSave();
  // The last argument tells a finished drag (true) from the moves during it (false).
  if (movedCallback_) movedCallback_(pin, pin->rect.left, pin->rect.top, true);
}

void PinnedImageManager::WindowMoved(Pin* pin) {
  if (!contains(pin) || pin->editPaused || drag_.pin == pin) return;
  // Read once the moves have settled: the reports of this manager's own quick moves
  // (a burst of wheel steps) arrive one after another, each older than the last request.
  followTimer_->start(kFollowDelayMs, [this] { followWindows(); });
}

// Takes over positions the window manager gave the windows, so that drags, hit tests and the saved
// list start from where the pins really are. The windows themselves are not moved again.
void PinnedImageManager::followWindows() {
  const std::vector<ScreenMapping> screens = env_.screens ? env_.screens() : std::vector<ScreenMapping>{};
  bool moved = false;
  for (const auto& owned : pins_) {
    Pin* pin = owned.get();
    // A parked pin is hidden and a dragged one follows the pointer: their places are
    // this manager's own.
    if (!pin->window || pin->editPaused || drag_.pin == pin || !pin->window->isVisible()) continue;
    // The window starts `offset` screen pixels before the pin's rectangle.
    const platform::PixelPoint given{pin->rect.left - pin->offsetX, pin->rect.top - pin->offsetY};
    platform::PixelPoint start;
    if (const std::optional<platform::PixelPoint> real =
            env_.windowPosition ? env_.windowPosition(uint64_t(pin->window->winId())) : std::nullopt) {
      start = *real;  // the window system's own record
    } else {
      const QPoint at = pin->window->geometry().topLeft();
      const LogicalRect placed =
          placeWindow(pin->rect, mappingAtPhysical({pin->rect.left, pin->rect.top}, screens)).window;
      // Compared in the toolkit's own units first: converting to them and back can lose a pixel,
      // which would look like a move that never happened.
      if (at == QPoint(placed.x, placed.y)) continue;
      start = toPhysical(at.x(), at.y(), mappingAtLogical(at.x(), at.y(), screens));
    }
    if (start.x == given.x && start.y == given.y) continue;
    const int w = pin->rect.right - pin->rect.left, h = pin->rect.bottom - pin->rect.top;
    NativeLog("[PASTE] moved by the window manager (%d,%d) -> (%d,%d)", pin->rect.left, pin->rect.top,
              start.x + pin->offsetX, start.y + pin->offsetY);
    // Undoes the offset taken off above. With left 101 and offset 1 the window was expected at
    // 100; found at 140, the pin's left becomes 141.
    pin->rect = rectAt(start.x + pin->offsetX, start.y + pin->offsetY, w, h);
    pin->savedRect = pin->rect;
    moved = true;
  }
  if (moved) ScheduleSave();
}

// Removes the pin from the list, hides its window and saves. With deleteFile false the picture
// stays in the folder but is no longer listed, so the next start does not bring it back. A pin
// that is not in the list is ignored.
void PinnedImageManager::ClosePin(Pin* pin, bool deleteFile) {
  auto it = std::find_if(pins_.begin(), pins_.end(), [pin](const auto& p) { return p.get() == pin; });
  if (it == pins_.end()) return;
  // Taken out of the list before it is erased, so the pin lives on until the steps below are done
  // with it.
  std::unique_ptr<Pin> owned = std::move(*it);
  pins_.erase(it);
  // FlushSave refuses to write an empty list unless this flag says that the last pin was closed on
  // purpose.
  if (pins_.empty()) userCleared_ = true;
  // A drag or a delayed edit still pointing at this pin would otherwise use it after it is freed.
  if (drag_.pin == pin) drag_.pin = nullptr;
  if (editTarget_ == pin) editTarget_ = nullptr;
  if (PinWindow* w = owned->window.release()) {
    // The window may be the one whose event handler runs this.
    w->detach();
    w->hide();
    w->deleteLater();
  }
  if (deleteFile && !owned->filePath.isEmpty()) {
    QFile::remove(owned->filePath);
    NativeLog("[PASTE] destroyed (file removed)");
  } else {
    NativeLog("[PASTE] closed (file kept)");
  }
  owned.reset();
  FlushSave("remove");
}

// Writes the turn or flip into the picture itself. The new bytes are encoded and stored on disk
// before the pin changes, so on a false result the pin keeps its old picture and size. The window
// is left alone: after a rotation the caller must follow with ResizeToContent.
bool PinnedImageManager::BakeTransform(Pin* pin, int turns, bool flipH, bool flipV) {
  if (!pin || pin->png.isEmpty() || pin->image.isNull()) return false;
  const int t = ((turns % 4) + 4) % 4;
  const QImage out = transformedImage(pin->image, t, flipH, flipV);
  const QByteArray bytes = encodePng(out);
  if (bytes.isEmpty()) {
    NativeLog("[PASTE] bake transform: encode failed (turns=%d flip=%d/%d)", t, int(flipH), int(flipV));
    return false;
  }
  if (!pin->filePath.isEmpty() && !writeFile(pin->filePath, bytes)) {
    NativeLog("[PASTE] bake transform: write file failed");
    return false;
  }
  pin->png = bytes;
  pin->image = out;
  pin->width = out.width();
  pin->height = out.height();
  // A flip keeps both size and scale, so paintPin would go on drawing the old scaled copy if it
  // were not dropped here.
  pin->scaledImage = QImage();
  pin->scaledFor = 0;
  NativeLog("[PASTE] bake transform ok (turns=%d flip=%d/%d) -> %dx%d %zu bytes", t, int(flipH), int(flipV),
            pin->width, pin->height, size_t(bytes.size()));
  return true;
}

// The top-left corner stays in place and the window grows or shrinks to the right and downwards.
void PinnedImageManager::ResizeToContent(Pin* pin) {
  const Size s = windowSize(pin->width, pin->height, pin->scale, pin->margin);
  pin->rect = rectAt(pin->rect.left, pin->rect.top, s.width, s.height);
  applyRect(pin, true);
  redraw(pin);
}

// Stores the bytes as they are given, so a pin's zoom and shadow do not show in the file. Returns
// false when the user cancels as well as when the write fails.
bool PinnedImageManager::SavePinAs(QWidget* owner, const QByteArray& png) {
  if (png.isEmpty() || !env_.saveDialog) return false;
  const QDateTime now = env_.now ? env_.now() : QDateTime::currentDateTime();
  const QString name = QStringLiteral("Vorlenta_pin_") + now.toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss")) + ".png";
  const QString initial = env_.folder.isEmpty() ? name : env_.folder + '/' + name;
  const QString path = env_.saveDialog(owner, initial);
  if (path.isEmpty()) return false;
  QString error;
  if (!capture::writeImageFile(path, png, &error)) {
    NativeLog("[PASTE] save-as write failed");
    if (vorlenta::fileio::isRefusedLink(error) && env_.saveNotice)
      env_.saveNotice(owner, capture::save_texts::refusedLink(path));
    return false;
  }
  NativeLog("[PASTE] saved as png (%zu bytes)", size_t(png.size()));
  return true;
}

void PinnedImageManager::RunCommand(Pin* pin, int id) {
  // The menu may have been open while its pin was closed, so the pointer is looked up before it is
  // used.
  if (!pin || std::none_of(pins_.begin(), pins_.end(), [pin](const auto& p) { return p.get() == pin; })) return;
  // Menu zooms have no cursor position to hold on to and use the pin's middle: a rectangle from
  // (100, 50) to (300, 150) is zoomed about (200, 100).
  const auto center = [pin] {
    return platform::PixelPoint{(pin->rect.left + pin->rect.right) / 2, (pin->rect.top + pin->rect.bottom) / 2};
  };
  switch (id) {
    case kCmdCopy:
      if (env_.copyPng) env_.copyPng(pin->png);
      NativeLog("[PASTE] copy image");
      break;
    case kCmdSaveAs:
      SavePinAs(pin->window.get(), pin->png);
      break;
    case kCmdEdit:
      // Kept in a member and not in the callback, so that ClosePin can cancel the edit by clearing
      // it. Choosing edit on another pin within the 150 ms replaces the target.
      editTarget_ = pin;
      editTimer_->start(150, [this] {
        Pin* target = editTarget_;
        editTarget_ = nullptr;
        if (target && editCallback_) editCallback_(target);
      });
      break;
    case kCmdShadow:
      pin->shadow = !pin->shadow;
      redraw(pin);
      FlushSave("menu");
      break;
    case kCmdZoom20: ZoomTo(pin, 0.2, center()); break;
    case kCmdZoom50: ZoomTo(pin, 0.5, center()); break;
    case kCmdZoom75: ZoomTo(pin, 0.75, center()); break;
    case kCmdZoom100: ZoomTo(pin, 1.0, center()); break;
    case kCmdZoom200: ZoomTo(pin, 2.0, center()); break;
    case kCmdRotateLeft:
    case kCmdRotateRight:
      // Turns are counted clockwise, so a turn to the left is three of them. The sides swap, hence
      // the resize; a flip keeps the size and needs a repaint only.
      if (BakeTransform(pin, id == kCmdRotateLeft ? 3 : 1, false, false)) {
        ResizeToContent(pin);
        FlushSave("menu");
      }
      break;
    case kCmdFlipH:
    case kCmdFlipV:
      if (BakeTransform(pin, 0, id == kCmdFlipH, id == kCmdFlipV)) {
        redraw(pin);
        FlushSave("menu");
      }
      break;
    case kCmdShowInFolder:
      if (!pin->filePath.isEmpty() && env_.showInFolder) env_.showInFolder(pin->filePath);
      break;
    // This and the next command free the pin, so nothing after the switch may use it.
    case kCmdClose: ClosePin(pin, false); break;
    case kCmdDestroy: ClosePin(pin, true); break;
    default: break;
  }
}

// Lists the open pins first, in order, then the entries kept from an unavailable folder. FlushSave
// relies on this order when it pairs list[i] with pins_[i] for its log.
std::vector<PinEntry> PinnedImageManager::entries() const {
  std::vector<PinEntry> out;
  out.reserve(pins_.size());
  for (const auto& p : pins_) {
    PinEntry e;
    e.file = p->filePath.isEmpty() ? std::string() : QFileInfo(p->filePath).fileName().toStdString();
    // A pin under edit is stored at the place it will return to, so a save during the edit does
    // not lose it.
    const platform::PixelRect r = p->editPaused ? p->savedRect : p->rect;
    // The stored size is that of the window, margins included. It needs a window; without one just
    // the file name and the shadow are kept.
    if (p->window) e = {e.file, r.left, r.top, r.right - r.left, r.bottom - r.top, p->shadow};
    else e.shadow = p->shadow;
    out.push_back(std::move(e));
  }
  out.insert(out.end(), dormant_.begin(), dormant_.end());
  return out;
}

void PinnedImageManager::FlushSave(const char* reason) {
  // This write covers whatever a pending delayed save was going to store.
  saveTimer_->stop();
  if (env_.listPath.isEmpty()) return;
  // An empty list is normal after the user closes the last pin, but also when nothing could be
  // restored; in that second case the file on disk must survive.
  if (pins_.empty() && !userCleared_) {
    NativeLog("[PASTE] FlushSave SKIPPED (by %s): items empty but not user-cleared (keep existing pins.json)", reason);
    return;
  }
  const std::vector<PinEntry> list = entries();
  const QByteArray text = formatPinList(list);
  if (writeFile(env_.listPath, text)) {
    std::string detail;
    for (size_t i = 0; i < pins_.size() && i < 64; ++i) {
      char buf[64];
      std::snprintf(buf, sizeof buf, " %zu:(%ld,%ld,p=%d)", i + 1, list[i].x, list[i].y, int(pins_[i]->editPaused));
      detail += buf;
    }
    NativeLog("[PASTE] pins.json saved items=%zu bytes=%zu (by %s)%s", pins_.size(), size_t(text.size()), reason,
              detail.c_str());
  } else {
    NativeLog("[PASTE] pins.json atomic write FAILED");
  }
  userCleared_ = false;
}

// Each call starts the two seconds again, so a run of zooms or drags ends in one write after the
// last of them.
void PinnedImageManager::ScheduleSave() {
  saveTimer_->start(2000, [this] { FlushSave("timer"); });
}

// Rebuilds the pins from the stored list and counts what became of each entry: parsed is the sum
// of restored and skipped. Nothing is saved here; corrected positions and dropped entries reach
// the disk with the next save.
RestoreCounts PinnedImageManager::RestoreFromFile() {
  RestoreCounts c;
  if (env_.listPath.isEmpty()) return c;
  const QByteArray content = readWhole(env_.listPath);
  c.hadFile = !content.isEmpty();
  const QString folder = env_.folder;
  dormant_.clear();
  // While the pin folder is unavailable (not set, missing, unmounted) its entries are
  // kept unchanged for a later start; once it is there, an entry whose file is gone
  // or not a picture is dropped at the next save. A name that is not a plain file
  // name is never used.
  const bool folderAvailable = !folder.isEmpty() && folderReadable(folder);
  const auto keepDormant = [this](const PinEntry& e) {
    const QString n = QString::fromStdString(e.file);
    if (!isPlainFileName(n)) return;
    if (std::any_of(dormant_.begin(), dormant_.end(), [&e](const PinEntry& d) { return d.file == e.file; })) return;
    dormant_.push_back(e);
  };
  std::vector<std::string> seen;  // one pin per picture file: later entries for it are dropped
  if (!content.isEmpty()) {
    for (const PinEntry& e : parsePinList(content)) {
      ++c.parsed;
      const QString name = QString::fromStdString(e.file);
      // An entry without a name belongs to a pin that never had a file, so there is nothing to
      // load or keep.
      if (name.isEmpty() || !folderAvailable) {
        if (!name.isEmpty()) keepDormant(e);
        ++c.skipped;
        continue;
      }
      // Two pins on one file would overwrite each other's edits, and destroying one would delete
      // the other's picture. With readable files, a list of a.png, a.png and b.png gives two pins
      // and one skip.
      if (std::find(seen.begin(), seen.end(), e.file) != seen.end()) {
        NativeLog("[PASTE] restore skip (duplicate): %s", e.file.c_str());
        ++c.skipped;
        continue;
      }
      seen.push_back(e.file);
      const QString path = folder + '/' + name;
      const QByteArray bytes = isPlainFileName(name) ? readWhole(path) : QByteArray();
      if (bytes.isEmpty()) {
        NativeLog("[PASTE] restore skip (file missing): %s", e.file.c_str());
        ++c.skipped;
        continue;
      }
      QImage image = decodePng(bytes);
      if (image.isNull()) {
        NativeLog("[PASTE] restore skip (not a picture): %s", e.file.c_str());
        ++c.skipped;
        continue;
      }
      auto pin = std::make_unique<Pin>();
      pin->png = bytes;
      pin->image = std::move(image);
      pin->width = pin->image.width();
      pin->height = pin->image.height();
      pin->filePath = path;
      pin->shadow = e.shadow;
      // The middle of the saved rectangle picks the monitor, so a pin hanging over an edge belongs
      // to the one that shows its centre: x 100, y 50, size 400x200 gives (300, 150). Without a
      // saved size the corner has to do.
      const platform::PixelPoint at = e.w < 1 || e.h < 1 ? platform::PixelPoint{int(e.x), int(e.y)}
                                                         : platform::PixelPoint{int(e.x + e.w / 2), int(e.y + e.h / 2)};
      platform::MonitorRecord mon;
      bool haveMon = false;
      if (env_.monitorAt) {
        mon = env_.monitorAt(at);
        haveMon = mon.rect.right > mon.rect.left && mon.rect.bottom > mon.rect.top;
      }
      // The margin follows the monitor's present dpi and not the one at the time of saving, so the
      // scale is worked out anew from the saved window size.
      pin->margin = marginForDpi(mon.dpi, haveMon);
      const RestoredSize rs = restoredSize(e, pin->width, pin->height, pin->margin);
      if (e.w >= 1 && e.h >= 1 && !rs.savedUsed)
        NativeLog("[PASTE] restore: saved size %ldx%ld unusable (sW=%.3f sH=%.3f) -> recompute", e.w, e.h, rs.sW, rs.sH);
      pin->scale = rs.scale;
      const platform::PixelRect virt = env_.virtualScreen ? env_.virtualScreen() : platform::kDefaultMonitorRecord.rect;
      // A monitor may be gone since the last run; the pin is brought back into the area that
      // exists now.
      const platform::PixelPoint pos = clampInto({int(e.x), int(e.y)}, rs.width, rs.height, virt);
      if (pos.x != e.x || pos.y != e.y)
        NativeLog("[PASTE] restore clamp (%ld,%ld) -> (%d,%d)", e.x, e.y, pos.x, pos.y);
      pin->rect = rectAt(pos.x, pos.y, rs.width, rs.height);
      pin->savedRect = pin->rect;
      Pin* p = addPin(std::move(pin));
      NativeLog("[PASTE] restored pin: req=(%ld,%ld %dx%d) got=(%d,%d %dx%d) pad=%d scale=%.1f img=%dx%d saved=%ldx%ld "
                "file=%s",
                e.x, e.y, rs.width, rs.height, p->rect.left, p->rect.top, rs.width, rs.height, p->margin, p->scale,
                p->width, p->height, e.w, e.h, e.file.c_str());
      ++c.restored;
    }
  }
  NativeLog("[PASTE] restore: parsed=%d restored=%d skipped=%d (hadFile=%d)", c.parsed, c.restored, c.skipped,
            int(c.hadFile));
  // The protection is the test in FlushSave: with no pins and no deliberate closing, the list on
  // disk is not replaced.
  if (c.hadFile && c.restored == 0)
    NativeLog("[PASTE] restore BROKEN (had content but 0 restored) — file will be protected, please report this log");
  return c;
}

// Hides the pin while its picture is being edited and remembers its place for EditResume and for
// saves. A second call returns early and so cannot disturb the remembered rectangle.
void PinnedImageManager::EditPause(Pin* pin) {
  if (!contains(pin) || !pin->window || pin->editPaused) return;
  pin->savedRect = pin->rect;
  // From here on WindowMoved, followWindows and SetActiveAt leave this pin alone.
  pin->editPaused = true;
  if (drag_.pin == pin) drag_.pin = nullptr;
  pin->window->hide();  // parked: never hit by clicks, saved at its rectangle
  NativeLog("[PASTE] edit pause → offscreen (was %d,%d)", pin->rect.left, pin->rect.top);
}

// Replaces the picture with the edited one, whose size may differ. The corner stays, the scale is
// limited again for the new size, and a paused pin remains hidden, because applyRect sets the
// geometry without showing the window.
bool PinnedImageManager::UpdateFromEdit(Pin* pin, const QByteArray& png) {
  if (!contains(pin) || png.isEmpty()) return false;
  // The edited bytes must be a picture before they replace the pin's image and file.
  QImage image = decodePng(png);
  if (image.isNull()) {
    NativeLog("[PASTE] update from edit refused: not an image (%zu bytes)", size_t(png.size()));
    return false;
  }
  if (!pin->filePath.isEmpty() && !writeFile(pin->filePath, png)) NativeLog("[PASTE] update from edit: write file failed");
  pin->png = png;
  pin->image = std::move(image);
  pin->width = pin->image.width();
  pin->height = pin->image.height();
  pin->scaledImage = QImage();
  pin->scaledFor = 0;
  pin->scale = clampScale(pin->scale, pin->width, pin->height, pin->margin);
  const Size sz = windowSize(pin->width, pin->height, pin->scale, pin->margin);
  pin->rect = rectAt(pin->rect.left, pin->rect.top, sz.width, sz.height);
  // The remembered rectangle gets the new size too; otherwise a save during the edit would pair
  // the new picture with the old window size.
  if (pin->editPaused) pin->savedRect = rectAt(pin->savedRect.left, pin->savedRect.top, sz.width, sz.height);
  applyRect(pin, true);
  redraw(pin);
  FlushSave("edit");
  NativeLog("[PASTE] updated from edit (%zu bytes)", size_t(png.size()));
  return true;
}

// Ends the pause begun by EditPause; a pin that is not paused is left as it is.
void PinnedImageManager::EditResume(Pin* pin) {
  if (!contains(pin) || !pin->window || !pin->editPaused) return;
  pin->editPaused = false;
  // Back at its place, at the size of its current image (an edit may have changed it).
  const Size sz = windowSize(pin->width, pin->height, pin->scale, pin->margin);
  pin->rect = rectAt(pin->savedRect.left, pin->savedRect.top, sz.width, sz.height);
  pin->savedRect = pin->rect;
  applyRect(pin, true);
  if (env_.showWindows) pin->window->show();
  redraw(pin);
  NativeLog("[PASTE] edit resume → (%d,%d)", pin->rect.left, pin->rect.top);
}

// Hides the pin and hands its visible rectangle to the callback that opens the editor. On true the
// edit has taken over, and EditResume must be called when it ends; a missing callback or false
// brings the pin back at once.
void PinnedImageManager::BeginPinEdit(Pin* pin, const std::function<bool(Pin*, const platform::PixelRect&)>& open) {
  if (!contains(pin) || !pin->window) return;
  // Read before the pause, and for a pin already paused taken from the remembered place.
  const platform::PixelRect rect = pin->editPaused ? pin->savedRect : pin->rect;
  EditPause(pin);
  if (!open || !open(pin, rect)) EditResume(pin);  // nothing would ever bring it back
}

void PinnedImageManager::Shutdown() {
  // Must come before the windows are released, as entries() writes position and size only for pins
  // that still have one.
  FlushSave("shutdown");
  for (auto& p : pins_) {
    if (PinWindow* w = p->window.release()) {
      // The window outlives this call until the event loop deletes it, and must not reach for its
      // pin in that time.
      w->detach();
      w->hide();
      w->deleteLater();
    }
  }
}

}  // namespace host::pin
