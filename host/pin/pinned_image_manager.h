#pragma once
// The pinned images of the host: small frameless windows that keep one PNG on top of
// everything until closed. Every pin's image is a PNG file in the pin folder, and the
// list of pins (file names and window rectangles) is kept in "pins.json", so the pins
// come back after a restart. The manager owns every pin; all of it runs on the UI
// thread. Folders, monitors, clock, timers, clipboard and dialogs are injected.

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "host/pin/pin_geometry.h"
#include "host/pin/pin_list.h"
#include "host/pin/pin_shadow.h"
#include "host/platform/global_click_watcher.h"

class QWidget;

namespace host::pin {

class PinWindow;

// A single-shot timer that can be pushed back; the manager's delayed saves and edit
// requests run on one of these.
class DelayedCall {
 public:
  virtual ~DelayedCall() = default;
  virtual void start(int ms, std::function<void()> fire) = 0;  // replaces a pending one
  virtual void stop() = 0;
  virtual bool active() const = 0;
};
std::unique_ptr<DelayedCall> makeQtDelayedCall();

struct PinEnv {
  QString listPath;  // "pins.json"; empty: the list is neither read nor written
  QString folder;    // the pin folder; empty: pins have no file
  std::function<QDateTime()> now;
  std::function<platform::MonitorRecord()> monitorAtCursor;
  std::function<platform::MonitorRecord(platform::PixelPoint)> monitorAt;
  std::function<platform::PixelRect()> virtualScreen;
  std::function<platform::PixelPoint()> cursor;
  std::function<bool(const QByteArray& png)> copyPng;
  // Answers the chosen path, "" when cancelled.
  std::function<QString(QWidget* owner, const QString& initialPath)> saveDialog;
  // Tells the user why a save wrote nothing (none: nothing is shown).
  std::function<void(QWidget* owner, const QString& text)> saveNotice;
  std::function<void(const QString& path)> showInFolder;
  std::function<std::unique_ptr<DelayedCall>()> makeTimer;
  // The screens as the toolkit maps them (none: logical = physical pixels).
  std::function<std::vector<ScreenMapping>()> screens;
  // Whether translucent windows are blended (none: yes). Without it a pin is cut to
  // its image and shows no shadow.
  std::function<bool()> compositing;
  // Cuts a native window to rectangles in screen pixels (window-relative); false where
  // the window system cannot (none: the toolkit's mask, on whole logical pixels).
  std::function<bool(uint64_t window, const std::vector<platform::PixelRect>& rects)> shapeWindow;
  // Where the window system has a native window's top-left corner, in screen pixels
  // (none: the toolkit's record of the window's place is read).
  std::function<std::optional<platform::PixelPoint>(uint64_t window)> windowPosition;
  // Watches clicks anywhere on the desktop; made with the first pin.
  std::function<std::unique_ptr<platform::GlobalClickWatcher>()> makeClickWatcher;
  bool showWindows = true;  // false: windows are made but never shown (tests, benchmarks)
};
// The real environment: "<local data folder>/pins.json", "<Pictures>/Vorlenta", the
// monitor cache, the clipboard, the system dialog and the file manager.
PinEnv defaultPinEnv();

struct Pin {
  QString filePath;
  QByteArray png;
  QImage image;  // decoded once per image change; null when the bytes do not decode
  int width = 0, height = 0;
  double scale = 1.0;
  bool shadow = true;
  bool active = false;
  int margin = kDefaultMargin;
  platform::PixelRect rect;       // the window rectangle
  // Where `rect` starts in the toolkit's window, in screen pixels: the toolkit places
  // windows on whole logical pixels, so at a ratio of 2 an odd position lies one pixel in.
  int offsetX = 0, offsetY = 0;
  platform::PixelRect savedRect;  // set at creation, after each drag, kept while parked
  bool editPaused = false;
  bool translucent = true;  // a compositor blends the window; else it is cut to the image
  WheelAccumulator wheel;
  ShadowCache shadowCache;
  QImage scaledImage;  // the image at `scaledFor`, made on the first paint at a new scale
  double scaledFor = 0;
  std::unique_ptr<PinWindow> window;
};

// Menu command ids.
enum PinCommand {
  kCmdCopy = 1001, kCmdSaveAs = 1002, kCmdEdit = 1003, kCmdShadow = 1004,
  kCmdZoom20 = 1020, kCmdZoom50 = 1021, kCmdZoom75 = 1022, kCmdZoom100 = 1023, kCmdZoom200 = 1024,
  kCmdRotateLeft = 1040, kCmdRotateRight = 1041, kCmdFlipH = 1042, kCmdFlipV = 1043,
  kCmdShowInFolder = 1060, kCmdClose = 1080, kCmdDestroy = 1081,
};

struct RestoreCounts {
  int parsed = 0, restored = 0, skipped = 0;
  bool hadFile = false;
};

class PinnedImageManager {
 public:
  explicit PinnedImageManager(PinEnv env);
  ~PinnedImageManager();
  PinnedImageManager(const PinnedImageManager&) = delete;
  PinnedImageManager& operator=(const PinnedImageManager&) = delete;

  // A new pin under the cursor; its file written and the list saved. Nothing for
  // empty bytes or a size below 1.
  Pin* CreateFromPng(const QByteArray& png, int width, int height);
  void SetActiveAt(platform::PixelPoint point);
  void ZoomTo(Pin* pin, double requested, platform::PixelPoint anchor);
  void Wheel(Pin* pin, int delta, platform::PixelPoint cursor);
  void ClosePin(Pin* pin, bool deleteFile);
  // Drag handling, in screen pixels.
  void DragStart(Pin* pin, platform::PixelPoint cursor);
  void DragMove(Pin* pin, platform::PixelPoint cursor);
  void DragEnd(Pin* pin);
  // The toolkit reports a move of the pin's window. Once the moves have settled
  // (kFollowDelayMs after the last), a place this manager did not give a window (the
  // window manager moved it, e.g. after a change of the screens) becomes its pin's
  // place, kept by the delayed save.
  void WindowMoved(Pin* pin);
  static constexpr int kFollowDelayMs = 300;
  // A lossless rotation (quarter turns clockwise) and flip; the file is rewritten.
  bool BakeTransform(Pin* pin, int turns, bool flipH, bool flipV);
  void ResizeToContent(Pin* pin);
  void RunCommand(Pin* pin, int id);
  bool SavePinAs(QWidget* owner, const QByteArray& png);
  // Runs with the pin's bytes, size and window, 150 ms after the last edit request.
  void SetEditCallback(std::function<void(Pin*)> cb) { editCallback_ = std::move(cb); }
  // Runs on every drag step (finished false) and at its end (true), with the window's
  // new left and top.
  void SetMovedCallback(std::function<void(Pin*, int, int, bool)> cb) { movedCallback_ = std::move(cb); }
  // Editing: the pin is parked (hidden, its rectangle kept for the list), takes the
  // edited image, and comes back at its place.
  void EditPause(Pin* pin);
  bool UpdateFromEdit(Pin* pin, const QByteArray& png);
  void EditResume(Pin* pin);
  // Parks the pin and runs `open` with it and its on-screen rectangle; when `open`
  // fails the pin comes back at once.
  void BeginPinEdit(Pin* pin, const std::function<bool(Pin*, const platform::PixelRect&)>& open);
  bool contains(const Pin* pin) const;

  void FlushSave(const char* reason);
  void ScheduleSave();
  RestoreCounts RestoreFromFile();
  void Shutdown();

  const std::vector<std::unique_ptr<Pin>>& pins() const { return pins_; }
  bool userCleared() const { return userCleared_; }
  bool savePending() const { return saveTimer_ && saveTimer_->active(); }
  const PinEnv& env() const { return env_; }
  Pin* pinOf(const PinWindow* window) const;
  // Entries of the list file that could not be restored now (their file is missing or
  // unreadable); they are written back unchanged so that they are not lost.
  const std::vector<PinEntry>& dormant() const { return dormant_; }
  // A position of a mouse event (toolkit pixels) in screen pixels.
  platform::PixelPoint toScreen(double x, double y) const;
  double ratioAt(const platform::PixelRect& r) const;

 private:
  Pin* addPin(std::unique_ptr<Pin> pin);
  void applyRect(Pin* pin, bool resized);
  void redraw(Pin* pin);
  void updateShape(Pin* pin);
  void installClickWatcher();
  void followWindows();
  std::vector<PinEntry> entries() const;

  PinEnv env_;
  std::vector<std::unique_ptr<Pin>> pins_;
  std::vector<PinEntry> dormant_;
  std::unique_ptr<platform::GlobalClickWatcher> clickWatcher_;
  bool userCleared_ = false;
  std::unique_ptr<DelayedCall> saveTimer_, editTimer_, followTimer_;
  Pin* editTarget_ = nullptr;
  std::function<void(Pin*)> editCallback_;
  std::function<void(Pin*, int, int, bool)> movedCallback_;
  struct Drag {
    Pin* pin = nullptr;
    platform::PixelPoint press, origin;
  } drag_;
};

// Decodes PNG bytes (nothing for empty or undecodable bytes, or a picture above the
// reader's size limit).
QImage decodePng(const QByteArray& png);
QByteArray encodePng(const QImage& image);
// The rotated and flipped image, pixel for pixel.
QImage transformedImage(const QImage& image, int turns, bool flipH, bool flipV);

}  // namespace host::pin
