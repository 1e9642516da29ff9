/*
 * Turns raw capture pixels into a QImage that reads them in place. Each entry point checks the
 * size, puts the owner of the pixels on the heap and hands it to wrapOwned, whose image frees that
 * owner when its last copy goes.
 */
#include "app/modules/screenshot/model/frame_image.h"

namespace app::screenshot {
namespace {

bool frameSizeOk(qint64 available, qint64 width, qint64 height) {
  if (width <= 0 || height <= 0 || width > kMaxFrameSide || height > kMaxFrameSide) return false;
  // Both sides are at most 32768 here, so the products fit in qint64. 32768 x 8192 is exactly 2^28
  // and still passes.
  if (width * height > kMaxFramePixels) return false;
  return available >= width * height * 4;
}

template <typename Owner>
std::optional<QImage> wrapOwned(Owner* keep, const uchar* data, qint64 width, qint64 height) {
  QImage image(data, int(width), int(height), qsizetype(width) * 4, QImage::Format_ARGB32_Premultiplied,
               [](void* info) { delete static_cast<Owner*>(info); }, keep);
  if (image.isNull()) {
    // A null image never runs the cleanup function, so the owner has to be freed here.
    delete keep;
    return std::nullopt;
  }
  return image;
}

}  // namespace

std::optional<QImage> wrapFrame(const QByteArray& bytes, qint64 width, qint64 height) {
  if (!frameSizeOk(bytes.size(), width, height)) return std::nullopt;
  auto* keep = new QByteArray(bytes);  // shares the buffer, no copy
  // constData() does not detach, so the pointer leads to the shared buffer.
  return wrapOwned(keep, reinterpret_cast<const uchar*>(keep->constData()), width, height);
}

std::optional<QImage> wrapFrame(std::vector<uint8_t>&& bytes, qint64 width, qint64 height) {
  if (!frameSizeOk(qint64(bytes.size()), width, height)) return std::nullopt;
  auto* keep = new std::vector<uint8_t>(std::move(bytes));
  return wrapOwned(keep, keep->data(), width, height);
}

std::optional<QImage> wrapSharedFrame(const vorlenta::SharedFrameHandle& handle, qint64 width, qint64 height,
                                      QString* error) {
  if (!frameSizeOk(width * height * 4, width, height)) {
    if (error) *error = QStringLiteral("bad frame size");
    return std::nullopt;
  }
  std::string why;
  std::unique_ptr<vorlenta::SharedFrameView> view = vorlenta::SharedFrameView::attach(handle, width, height, &why);
  if (!view) {
    if (error) *error = QString::fromStdString(why);
    return std::nullopt;
  }
  // Read before release(), which leaves `view` empty.
  const uchar* data = view->pixels();
  return wrapOwned(view.release(), data, width, height);
}

}  // namespace app::screenshot
