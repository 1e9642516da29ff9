#pragma once
// The soft shadow around a pin: a rectangle inset from the window's edges, filled with
// one colour at one alpha and blurred three times with a box in both directions
// (indices clamped to the edges). The result is premultiplied, ready to draw.

#include <QColor>
#include <QImage>

namespace host::pin {

struct ShadowKey {
  int width = 0, height = 0, inset = 0, blur = 0;
  QRgb color = 0;  // red, green, blue and alpha of the inner rectangle
  friend bool operator==(const ShadowKey&, const ShadowKey&) = default;
};

// The shadow image; a null image when the key has no area.
QImage renderSoftShadow(const ShadowKey& key);

// One shadow kept per pin: made again only when its key changes.
class ShadowCache {
 public:
  const QImage& get(const ShadowKey& key);

 private:
  ShadowKey key_;
  QImage image_;
  bool valid_ = false;
};

}  // namespace host::pin
