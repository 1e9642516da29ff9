#pragma once
// serializeDocForSave: writes a RichDoc as the operations of the stored rich-text
// format, in its editor form (inline images as data URIs with their references).
// What it writes, deltaToDocument reads back into the same document.

#include <optional>
#include <string>

#include "app/core/richdoc/delta_json.h"
#include "app/core/richdoc/rich_doc.h"

namespace app::richdoc {

// The insert operations as a JSON array; none when the document holds a node that has
// no stored form (a block image). The document is not changed.
std::optional<Json> serializeDocForSave(const RichDoc& doc);

// The same operations as compact JSON text; none when they cannot be written.
std::optional<std::string> documentToDeltaText(const RichDoc& doc);

}  // namespace app::richdoc
