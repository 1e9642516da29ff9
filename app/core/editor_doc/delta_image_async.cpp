/*
 * Runs the two DeltaImage conversions on Qt's global thread pool. Each task owns its text, map and
 * store pointer, so the caller's variables may go away while it runs. The store pointer must not
 * be null, as the task dereferences it.
 */
#include "app/core/editor_doc/delta_image_async.h"

#include <QtConcurrent/QtConcurrentRun>

namespace app::richdoc {

QFuture<DeltaImageResult> decodeForEditorAsync(std::string storedText, std::shared_ptr<DeltaImageStore> store) {
  return QtConcurrent::run([text = std::move(storedText), store = std::move(store)] {
    return DeltaImage::decodeForEditor(text, *store);
  });
}

QFuture<DeltaImageResult> encodeForStorageAsync(std::string editorText, RefMap refMap, std::int64_t byteLimit,
                                                std::shared_ptr<DeltaImageStore> store) {
  return QtConcurrent::run([text = std::move(editorText), map = std::move(refMap), byteLimit, store = std::move(store)] {
    return DeltaImage::encodeForStorage(text, map, byteLimit, *store);
  });
}

}  // namespace app::richdoc
