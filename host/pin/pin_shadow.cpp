#include "host/pin/pin_shadow.h"

#include <algorithm>
#include <vector>

namespace host::pin {

namespace {

// One axis: 1 inside [inset, n - inset), 0 outside, blurred three times with a box of
// 2r + 1 samples whose indices are clamped to the edges. The blur of the plane is the
// product of the blurs of its two axes, because the box runs along one axis at a time.
std::vector<float> blurredProfile(int n, int inset, int radius) {
  std::vector<float> a(size_t(n), 0.0f);
  std::vector<float> b(size_t(n), 0.0f);
  for (int i = inset; i < n - inset; ++i) a[size_t(i)] = 1.0f;
  const int last = n - 1;
  const float div = float(2 * radius + 1);
  for (int pass = 0; pass < 3; ++pass) {
    float sum = 0;
    for (int k = -radius; k <= radius; ++k) sum += a[size_t(std::clamp(k, 0, last))];
    for (int i = 0; i < n; ++i) {
      b[size_t(i)] = sum / div;
      sum += a[size_t(std::min(i + radius + 1, last))];
      sum -= a[size_t(std::max(i - radius, 0))];
    }
    a.swap(b);
  }
  return a;
}

}  // namespace

QImage renderSoftShadow(const ShadowKey& key) {
  const int W = key.width, H = key.height, inset = key.inset;
  if (W < 1 || H < 1) return {};
  QImage img(W, H, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  if (!(W - inset > inset && H - inset > inset)) return img;
  const int radius = std::max(1, std::min(inset / 3, std::max(key.blur, 1) / 2));
  const std::vector<float> px = blurredProfile(W, inset, radius), py = blurredProfile(H, inset, radius);
  const float alpha = float(qAlpha(key.color));
  const int r = qRed(key.color), g = qGreen(key.color), b = qBlue(key.color);
  // Premultiplied pixels by alpha value, so each pixel is one lookup.
  QRgb lut[256];
  for (int a = 0; a < 256; ++a) lut[a] = qRgba(r * a / 255, g * a / 255, b * a / 255, a);
  std::vector<float> rowX(px.begin(), px.end());
  for (float& v : rowX) v *= alpha;
  for (int y = 0; y < H; ++y) {
    QRgb* line = reinterpret_cast<QRgb*>(img.scanLine(y));
    const float fy = py[size_t(y)];
    if (fy <= 0.0f) continue;
    for (int x = 0; x < W; ++x) {
      const float v = rowX[size_t(x)] * fy;
      const int a = int(std::min(255.0f, std::max(0.0f, v)) + 0.5f);
      line[x] = lut[a];
    }
  }
  return img;
}

const QImage& ShadowCache::get(const ShadowKey& key) {
  if (!valid_ || !(key == key_)) {
    image_ = renderSoftShadow(key);
    key_ = key;
    valid_ = true;
  }
  return image_;
}

}  // namespace host::pin
