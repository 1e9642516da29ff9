/*
 * Picks the annotate window's cursor from the names and pixels the page sends. A kind is looked up
 * in a fixed table, and the result is stored and passed to the apply callback. A bitmap is
 * checked, turned into the rotate cursor and kept in `rotate_`, apart from the current choice, so
 * it can arrive before or after the kind that uses it. `currentIsRotate_` links the two: it tells
 * whether a new bitmap must replace the cursor on show.
 */
#include "host/capture/annotate_cursor.h"

#include <QPixmap>
#include <cstring>

#include "common/channels/cursor.h"
#include "host/native_log.h"

namespace host::capture {

namespace kinds = vorlenta::channels::cursor;
using engine::EncodableMap;
using engine::EncodableValue;

CursorChoice cursorForKind(const std::string& k) {
  if (k == kinds::kTopLeft || k == kinds::kBottomRight) return {Qt::SizeFDiagCursor};
  if (k == kinds::kTopRight || k == kinds::kBottomLeft) return {Qt::SizeBDiagCursor};
  if (k == kinds::kLeftRight) return {Qt::SizeHorCursor};
  if (k == kinds::kUpDown) return {Qt::SizeVerCursor};
  if (k == kinds::kPointer) return {Qt::PointingHandCursor};
  if (k == kinds::kMove) return {Qt::SizeAllCursor};
  if (k == kinds::kText) return {Qt::IBeamCursor};
  if (k == kinds::kRotate) return {Qt::SizeAllCursor, true};
  if (k.empty() || k == kinds::kDefault) return {Qt::ArrowCursor, false, false};
  return {Qt::ArrowCursor};
}

bool hotspotInside(int64_t width, int64_t height, int64_t x, int64_t y) {
  // Valid positions run from 0 to side - 1: in a 32 × 32 bitmap, 31 is accepted and 32 refused.
  return x >= 0 && y >= 0 && x < width && y < height;
}

QImage cursorImageFromRgba(const std::vector<uint8_t>& rgba, int64_t width, int64_t height) {
  // The sides are limited before they are multiplied, so `need` cannot overflow. A 32 × 32 bitmap
  // needs 4096 bytes; surplus bytes are ignored.
  if (width < 1 || height < 1 || width > kinds::kMaxBitmapSide || height > kinds::kMaxBitmapSide) return {};
  const int64_t need = width * height * 4;
  if (int64_t(rgba.size()) < need) return {};
  QImage image(int(width), int(height), QImage::Format_RGBA8888);
  if (image.isNull()) return {};
  for (int y = 0; y < height; ++y) std::memcpy(image.scanLine(y), rgba.data() + y * width * 4, size_t(width) * 4);
  return image;
}

namespace {

// A 32-bit integer of the map; anything else (a 64-bit one too) is 0.
int32_t mapInt32(const EncodableMap* map, const char* key) {
  const EncodableValue* v = engine::FindArg(map, key);
  const int32_t* i = v ? v->getIf<int32_t>() : nullptr;
  // A missing width or height becomes 0 and so fails the size check, while a missing hot spot
  // becomes the top-left pixel.
  return i ? *i : 0;
}

}  // namespace

void AnnotateCursors::HandleCursorCall(const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result) {
  if (call.method == kinds::kSetResizeCursor) {
    // An argument that is not a string counts as the empty kind, which returns the window to its
    // default cursor.
    const std::string* kind = call.arguments.getIf<std::string>();
    const CursorChoice choice = cursorForKind(kind ? *kind : std::string());
    const QCursor cursor = choice.rotate && rotate_ ? *rotate_ : QCursor(choice.shape);
    currentIsRotate_ = choice.rotate && rotate_;
    if (choice.keep)
      current_ = cursor;
    else
      current_.reset();
    if (apply_) apply_(choice.keep ? std::optional<QCursor>(cursor) : std::nullopt);
    result->success();
  } else if (call.method == kinds::kSetCursorBitmap) {
    const EncodableMap* args = call.argumentsMap();
    const EncodableValue* bytes = engine::FindArg(args, kinds::kBytes);
    const auto* rgba = bytes ? bytes->getIf<std::vector<uint8_t>>() : nullptr;
    if (!rgba) {
      result->error(kinds::kBitmapError, kinds::kBitmapMessage);
      return;
    }
    const int32_t width = mapInt32(args, kinds::kWidth), height = mapInt32(args, kinds::kHeight);
    const int32_t hotX = mapInt32(args, kinds::kHotspotX), hotY = mapInt32(args, kinds::kHotspotY);
    const QImage image = cursorImageFromRgba(*rgba, width, height);
    // The X server refuses a cursor whose hot spot lies outside its picture.
    if (image.isNull() || !hotspotInside(width, height, hotX, hotY)) {
      NativeLog("[CURSOR] rotate bitmap cursor FAILED");
      result->error(kinds::kBitmapError, kinds::kBitmapMessage);
      return;
    }
    // Reached only after both checks, so a refused bitmap leaves the earlier rotate cursor in
    // place.
    rotate_ = QCursor(QPixmap::fromImage(image), hotX, hotY);
    // The window shows the new bitmap at once when it showed the old one.
    if (currentIsRotate_) {
      current_ = rotate_;
      if (apply_) apply_(current_);
    }
    NativeLog("[CURSOR] rotate bitmap cursor installed");
    result->success();
  } else {
    result->notImplemented();
  }
}

// Only forgets the choice and does not call `apply_`; the host's Hide unsets the cursor on the
// view itself. The rotate bitmap is kept for later sessions.
void AnnotateCursors::ClearCurrent() {
  current_.reset();
  currentIsRotate_ = false;
}

}  // namespace host::capture
