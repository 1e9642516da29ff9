/*
 * Places and drives the in-place edit of a pinned picture. Free functions work out pixel
 * rectangles for the edit window and its toolbar and compose a screen capture; a session ties the
 * layout to the outside through the callbacks in ports_, nearly all of which may be unset.
 * OpenForPin starts an edit, OnReady shows its window once, OnPinMoved keeps it aligned, and Done,
 * Cancel or Hidden give the pin back through end. These steps share pin_, pinMode_ and
 * shownSinceOpen_.
 */
#include "host/pin/pin_edit.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "common/channels/annotate.h"
#include "host/native_log.h"

namespace host::pin {

namespace annotate_wire = vorlenta::channels::annotate;
using engine::EncodableMap;
using engine::EncodableValue;

namespace {

int roundAway(double v) { return int(std::lround(v)); }  // halves away from zero
bool hasArea(const platform::PixelRect& r) { return r.right > r.left && r.bottom > r.top; }
EncodableValue key(const char* k) { return EncodableValue(std::string(k)); }

// Falls back to 1.0 for a missing callback and for a zero, negative or non-finite ratio, so
// callers can scale by the result unchecked.
double ratioAt(const ScaleAt& scaleAt, platform::PixelPoint p) {
  const double r = scaleAt ? scaleAt(p) : 1.0;
  return r > 0 && std::isfinite(r) ? r : 1.0;
}

// The largest picture the annotate window could ever cover.
constexpr long long kMaxBgSide = 32768;

}  // namespace

// The window gets the picture's displayed size, offset from the pin's corner by the margin; a
// margin of zero or less counts as 14.
PinEditLayout pinEditLayout(int w, int h, double scale, const platform::PixelRect& pinRect, int margin,
                            const platform::MonitorRecord& monitor, double ratio) {
  PinEditLayout out;
  out.dw = roundAway(w * scale);
  out.dh = roundAway(h * scale);
  out.dpiScale = ratio > 0 && std::isfinite(ratio) ? ratio : 1.0;
  const int m = margin > 0 ? margin : 14;
  const platform::PixelRect& work = monitor.workArea;
  int x = pinRect.left + m;
  if (hasArea(work)) {  // a record the display cache never filled places nothing
    x = std::max(x, work.left);
    // The right edge is applied last and wins: in a work area of 0 to 1000, a window 1200 wide
    // starts at -200.
    if (x + out.dw > work.right) x = work.right - out.dw;
  }
  const int y = pinRect.top + m;  // never clamped
  out.windowRect = {x, y, x + out.dw, y + out.dh};
  out.toolbarW = platform::scaledLength(426, out.dpiScale);
  out.toolbarH = platform::scaledLength(34, out.dpiScale);
  // The display ratio is divided out here, while pinDisplayScale keeps the full factor: scale 1.5
  // at ratio 1.25 gives 1.2 and 1.5.
  out.pinScale = scale / out.dpiScale;
  out.pinDisplayScale = scale;
  return out;
}

// Tries below the anchor, then above it, then the bottom of the work area. With a gap of 10,
// height 34 and a work area of 0 to 1040, an anchor from 100 to 1010 would end at 1054, so the
// toolbar goes to y 56.
ToolbarPlacement placePinToolbar(const platform::PixelRect& anchor, int width, int height, int xOffset,
                                 const MonitorAt& monitorAt, const ScaleAt& scaleAt) {
  ToolbarPlacement p;
  p.w = std::max(width, 1);
  p.h = std::max(height, 1);
  p.x = anchor.right - p.w + xOffset;  // right edges aligned
  const platform::PixelPoint at{anchor.left + (anchor.right - anchor.left) / 2, anchor.top + 1};
  const platform::MonitorRecord mon = monitorAt ? monitorAt(at) : platform::MonitorRecord{};
  const double s = ratioAt(scaleAt, at);
  const int gap = platform::scaledLength(10, s);
  p.y = anchor.bottom + gap;
  if (hasArea(mon.rect) && hasArea(mon.workArea)) {
    const platform::PixelRect& work = mon.workArea;
    if (p.y + p.h > work.bottom) {
      p.stackAbove = true;
      p.y = anchor.top - p.h - gap;
      // With no room above either, the toolbar overlaps the anchor; stackAbove stays true.
      if (p.y < work.top) p.y = work.bottom - p.h;
    }
    p.x = std::max(p.x, work.left);
    if (p.x + p.w > work.right) p.x = work.right - p.w;
    // Repeated after the right clamp so that a toolbar wider than the work area starts at its left
    // edge.
    p.x = std::max(p.x, work.left);
  }
  p.tipLane = platform::scaledLength(34, s);
  // Looked up again at the final position, which can lie on another monitor than the anchor's
  // probe point.
  const platform::MonitorRecord room = monitorAt ? monitorAt({p.x + p.w / 2, p.y + 1}) : platform::MonitorRecord{};
  if (hasArea(room.rect)) {
    p.roomBelow = (long long)room.workArea.bottom - p.h - p.y;
    p.roomRight = (long long)room.workArea.right - p.w - p.x;
  } else {
    p.roomBelow = p.roomRight = 100000;
  }
  return p;
}

// With the menu above, the window's bottom edge stays on the toolbar's: top 500, height 34 and h
// 200 give y 334. Otherwise the window starts one tip lane above the toolbar.
platform::PixelRect resizePinToolbar(int w, int h, bool menuAbove, double leftInset, int left, int toolbarTop,
                                     int toolbarHeight, const MonitorAt& monitorAt, const ScaleAt& scaleAt) {
  const double s = ratioAt(scaleAt, {left + 1, toolbarTop + 1});
  const int tipLane = platform::scaledLength(34, s);
  const int inset = platform::scaledLength(leftInset, s);
  int y = menuAbove ? toolbarTop + toolbarHeight - h : toolbarTop - tipLane;
  const int x = left - inset;
  const platform::MonitorRecord mon = monitorAt ? monitorAt({x + w / 2, toolbarTop + 1}) : platform::MonitorRecord{};
  if (hasArea(mon.rect)) {
    if (y + h > mon.workArea.bottom) y = mon.workArea.bottom - h;
    // Runs after the bottom clamp, so the top wins. Only the part below the tip lane must fit; the
    // lane itself may reach past the work area.
    if (y + tipLane < mon.workArea.top) y += mon.workArea.top - (y + tipLane);
  }
  return {x, y, x + w, y + h};
}

std::vector<platform::PixelRect> scaledRegion(const std::vector<std::array<double, 4>>& rects, double s) {
  std::vector<platform::PixelRect> out;
  for (const auto& r : rects) {
    if (!std::all_of(r.begin(), r.end(), [](double v) { return std::isfinite(v) && std::abs(v) < 1e6; })) continue;
    const platform::PixelRect p{roundAway(s * r[0]), roundAway(s * r[1]), roundAway(s * r[2]), roundAway(s * r[3])};
    if (p.right > p.left && p.bottom > p.top) out.push_back(p);
  }
  return out;
}

// Returns four bytes per pixel in tight rows, or nothing when a side is outside 1 to kMaxBgSide; w
// and h are set in either case.
std::vector<uint8_t> captureScreenRect(platform::ScreenGrabber& grabber, const platform::PixelRect& r,
                                       const std::vector<platform::MonitorRecord>& monitors, int* w, int* h) {
  *w = r.right - r.left;
  *h = r.bottom - r.top;
  if (*w < 1 || *h < 1 || *w > kMaxBgSide || *h > kMaxBgSide) return {};
  std::vector<uint8_t> out(size_t(*w) * size_t(*h) * 4, 0);
  // Alpha is set once here, as the copy below writes just the three colour bytes; areas no monitor
  // covers stay opaque black.
  for (size_t i = 3; i < out.size(); i += 4) out[i] = 255;
  for (const platform::MonitorRecord& m : monitors) {
    if (!hasArea(m.rect)) continue;
    const platform::PixelRect i{std::max(m.rect.left, r.left), std::max(m.rect.top, r.top),
                                std::min(m.rect.right, r.right), std::min(m.rect.bottom, r.bottom)};
    if (!hasArea(i)) continue;
    const platform::GrabbedBlock b = grabber.grab(i);
    if (!b.data) continue;  // stays black
    const int iw = i.right - i.left;
    for (int row = 0; row < i.bottom - i.top; ++row) {
      const uint8_t* src = b.data + size_t(row) * size_t(b.stride);
      // Offsets are relative to r: when r starts at -100 and the monitor at 0, its pixels begin in
      // column 100.
      uint8_t* dst = out.data() + (size_t(i.top - r.top + row) * size_t(*w) + size_t(i.left - r.left)) * 4;
      for (int x = 0; x < iw; ++x) {
        dst[x * 4] = src[x * 4];
        dst[x * 4 + 1] = src[x * 4 + 1];
        dst[x * 4 + 2] = src[x * 4 + 2];
      }
    }
  }
  return out;
}

// Each failure returns before session state changes, so a running edit survives a refused open.
bool PinEditSession::OpenForPin(const std::vector<uint8_t>& png, int w, int h, double scale, Pin* pin,
                                const platform::PixelRect& pinRect, int margin) {
  // Written as a negation so that a NaN scale is refused too.
  if (png.empty() || w <= 0 || h <= 0 || !(scale > 0)) return false;
  if (!ports_.ensureEngine || !ports_.ensureEngine()) return false;
  // Without the channel no `ready` could ever show the window: nothing is opened.
  if (!ports_.hasChannel || !ports_.hasChannel()) {
    NativeLog("[ANNOTATE] openForPin: no annotate channel");
    return false;
  }
  // Another pin's edit is taken over: that pin comes back first.
  if (pin_ && pin_ != pin && ports_.editResume) ports_.editResume(pin_);
  pinPng_ = png;
  // OnReady tests this and pinMode_, so both are set before kOpen is sent.
  shownSinceOpen_ = false;
  openedAt_ = std::chrono::steady_clock::now();
  pin_ = pin;
  const platform::PixelPoint at{pinRect.left + (pinRect.right - pinRect.left) / 2, pinRect.top + 1};
  const platform::MonitorRecord mon = ports_.monitorAt ? ports_.monitorAt(at) : platform::MonitorRecord{};
  const PinEditLayout l = pinEditLayout(w, h, scale, pinRect, margin, mon, ratioAt(ports_.scaleAt, at));
  selection_ = {0, 0, w, h};
  windowRect_ = l.windowRect;
  pinRectAtOpen_ = pinRect;
  pinMode_ = true;
  if (ports_.prepareOffscreen) ports_.prepareOffscreen(l.dw, l.dh);
  EncodableMap open{{key(annotate_wire::kPng), EncodableValue(png)},
                    {key(annotate_wire::kMode), EncodableValue(std::string("pin"))},
                    {key("pinScale"), EncodableValue(l.pinScale)},
                    {key("pinDisplayScale"), EncodableValue(l.pinDisplayScale)},
                    {key("pinPadX"), EncodableValue(0)},
                    {key("pinPadY"), EncodableValue(0)},
                    {key("pinShadow"), EncodableValue(7)},
                    {key(annotate_wire::kSelLeft), EncodableValue(0)},
                    {key(annotate_wire::kSelTop), EncodableValue(0)},
                    {key(annotate_wire::kSelW), EncodableValue(w)},
                    {key(annotate_wire::kSelH), EncodableValue(h)}};
  if (ports_.send) ports_.send(annotate_wire::kOpen, EncodableValue(std::move(open)));
  if (ports_.openToolbar) ports_.openToolbar(windowRect_, l.toolbarW, l.toolbarH);
  NativeLog("[ANNOTATE] openForPin %dx%d (scale=%.2f) → 图片窗 %dx%d", w, h, scale, l.dw, l.dh);
  return true;
}

unsigned long long PinEditSession::msSinceOpen() const {
  return (unsigned long long)std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                                    openedAt_)
      .count();
}

// True just for the first ready of an open; later ones neither show nor move the window.
bool PinEditSession::OnReady() {
  if (!pinMode_ || shownSinceOpen_) return false;
  shownSinceOpen_ = true;
  if (ports_.showAt) ports_.showAt(windowRect_);
  return true;
}

// Shifts the edit window by the pin's own movement: from 100,100 to 130,90 is 30 right and 10 up.
// A finished move also sends a fresh background.
void PinEditSession::OnPinMoved(Pin* pin, int left, int top, bool finished) {
  if (!pinMode_ || !pin || pin != pin_) return;
  if (left == pinRectAtOpen_.left && top == pinRectAtOpen_.top) return;
  const int dx = left - pinRectAtOpen_.left, dy = top - pinRectAtOpen_.top;
  windowRect_ = {windowRect_.left + dx, windowRect_.top + dy, windowRect_.right + dx, windowRect_.bottom + dy};
  // Follows the pin despite its name, so the next call measures from the last position.
  pinRectAtOpen_ = {left, top, pinRectAtOpen_.right + dx, pinRectAtOpen_.bottom + dy};
  // Before the first show just the rectangle changes, and OnReady then uses the moved one.
  if (shownSinceOpen_ && ports_.moveTo) ports_.moveTo(windowRect_.left, windowRect_.top);
  if (!finished || !ports_.captureRect) return;
  int w = 0, h = 0;
  std::vector<uint8_t> pixels = ports_.captureRect(windowRect_, &w, &h);
  // The buffer must match its stated size exactly: 200 by 100 needs 80000 bytes.
  if (pixels.empty() || w < 1 || h < 1 || w > kMaxBgSide || h > kMaxBgSide ||
      (long long)pixels.size() != (long long)w * h * 4)
    return;
  if (!ports_.hasChannel || !ports_.hasChannel()) return;
  EncodableMap bg{{key(annotate_wire::kBytes), EncodableValue(std::move(pixels))},
                  {key(annotate_wire::kWidth), EncodableValue(w)},
                  {key(annotate_wire::kHeight), EncodableValue(h)}};
  if (ports_.send) ports_.send(annotate_wire::kPinBg, EncodableValue(std::move(bg)));
  NativeLog("[ANNOTATE] pinBg refreshed %dx%d (pin moved)", w, h);
}

// The pin is resumed before the pointer is cleared, and the state is cleared before the toolbar is
// hidden.
void PinEditSession::end(bool resume) {
  if (pin_ && resume && ports_.editResume) ports_.editResume(pin_);
  pin_ = nullptr;
  pinMode_ = false;
  if (ports_.hideToolbar) ports_.hideToolbar();
}

// The new picture goes to the pin first, because end clears pin_.
void PinEditSession::Done(const std::vector<uint8_t>& png) {
  if (pin_ && ports_.updateFromEdit) ports_.updateFromEdit(pin_, png);
  end(true);
}

void PinEditSession::Cancel() { end(true); }

// After Done or Cancel both are already cleared, so a hide that follows does nothing.
void PinEditSession::Hidden() {
  if (pinMode_ || pin_) end(true);
}

// Drops the pointer alone, so later calls no longer reach that pin; pinMode_ stays set, and Hidden
// still ends the session and hides the toolbar.
void PinEditSession::Forget(Pin* pin) {
  if (pin && pin == pin_) pin_ = nullptr;
}

}  // namespace host::pin
