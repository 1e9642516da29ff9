#pragma once
// serializeDocForSave: writes a RichDoc as the operations of the stored rich-text
// format, in its editor form (inline images as data URIs with their references).
// What it writes, deltaToDocument reads back into the same document.

#include <optional>
#include <string>

#include "app/core/richdoc/delta_json.h"
#include "app/core/richdoc/rich_doc.h"

namespace app::richdoc {

// The insert operations as a JSON array. Every node is written: a block image, which the
// format has no embed of its own for, becomes a line holding one inline image of its
// address (read back as a paragraph with that image). The document is not changed.
// The answer stays optional for callers that guard against a failed write.
std::optional<Json> serializeDocForSave(const RichDoc& doc);

// The same operations as compact JSON text.
std::optional<std::string> documentToDeltaText(const RichDoc& doc);

}  // namespace app::richdoc
