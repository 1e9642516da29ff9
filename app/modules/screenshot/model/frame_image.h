#pragma once
// A capture frame (B,G,R,A bytes, rows top-down, alpha 255 inside monitors and all
// zero outside) seen as a premultiplied ARGB32 image without copying: the image keeps
// a shared reference to the byte array and is read-only (a write would detach).

#include <QByteArray>
#include <QImage>

#include <optional>
#include <vector>

#include "common/shared_frame.h"

namespace app::screenshot {

inline constexpr qint64 kMaxFrameSide = 32768;
inline constexpr qint64 kMaxFramePixels = qint64(1) << 28;

// The image over `bytes`, or none when a side is not 1..32768, the area is above 2^28
// pixels, or the array holds fewer than width x height x 4 bytes.
std::optional<QImage> wrapFrame(const QByteArray& bytes, qint64 width, qint64 height);
// The same over a byte list, which moves into the image (on refusal it is dropped).
std::optional<QImage> wrapFrame(std::vector<uint8_t>&& bytes, qint64 width, qint64 height);
// The frame published in shared memory under `handle`, attached without a copy; the
// image keeps the attachment and gives it back when its last copy goes. None (with
// `error` set) on the same size limits or when the frame cannot be attached.
std::optional<QImage> wrapSharedFrame(const vorlenta::SharedFrameHandle& handle, qint64 width, qint64 height,
                                      QString* error);

}  // namespace app::screenshot
