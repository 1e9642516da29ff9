#pragma once
// The image store as the source and sink of the images in stored rich text: what
// DeltaImage reads when it opens a document for the editor and writes when it saves.

#include <memory>

#include "app/core/media/image_store.h"
#include "app/core/richdoc/delta_image.h"

namespace app::media {

class ImageStoreDeltaImages : public richdoc::DeltaImageStore {
 public:
  // `store` must outlive the futures this adapter hands out.
  explicit ImageStoreDeltaImages(const ImageStore& store) : store_(store) {}

  QFuture<std::optional<QString>> readAsDataUri(const QString& ref) override { return store_.readAsDataUri(ref); }
  QFuture<QString> saveBase64(const QString& dataUri, qint64 maxBytes) override {
    return store_.saveBase64(dataUri, maxBytes);
  }
  std::shared_ptr<MediaHolds> holds() const override { return store_.holds(); }
  QFuture<bool> restore(const QString& ref, const QString& dataUri) override {
    return store_.restoreBase64(ref, dataUri);
  }

 private:
  const ImageStore& store_;
};

}  // namespace app::media
