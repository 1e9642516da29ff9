#pragma once
// Asynchronous DeltaImage conversions: the conversion runs on a pool thread and the
// future carries its result. The store is called from that thread, one image after the
// other in operation order, so it must not depend on the GUI thread. Nothing is shared
// between calls; the store is kept alive by the call.

#include <QFuture>

#include <memory>
#include <string>

#include "app/core/editor_doc/delta_image.h"

namespace app::richdoc {

QFuture<DeltaImageResult> decodeForEditorAsync(std::string storedText, std::shared_ptr<DeltaImageStore> store);

QFuture<DeltaImageResult> encodeForStorageAsync(std::string editorText, RefMap refMap, std::int64_t byteLimit,
                                                std::shared_ptr<DeltaImageStore> store);

}  // namespace app::richdoc
