#pragma once
// AlarmMediaOps over the engine's image and attachment stores.

#include "app/modules/alarm/data/alarm_media_ops.h"

namespace app::media {
class ImageStore;
class AttachmentStore;
}  // namespace app::media

namespace app::alarm {

class StoreMediaOps : public AlarmMediaOps {
 public:
  // The stores must outlive this object.
  StoreMediaOps(const media::ImageStore& images, const media::AttachmentStore& attachments)
      : images_(images), attachments_(attachments) {}

  // Reads the image and stores its bytes unchanged (no shrinking) under a new reference.
  QFuture<std::optional<QString>> copyImage(const QString& ref) override;
  // Deletes the files at once; an image that cannot be deleted is logged.
  void queueDelete(const MediaFiles& files) override;

 private:
  const media::ImageStore& images_;
  const media::AttachmentStore& attachments_;
};

}  // namespace app::alarm
