#pragma once
// deltaToDocument: reads a stored rich-text text (a delta: a JSON array of insert
// operations, in its editor form) into a RichDoc.
//
// The reader never fails and is lenient: an operation or attribute it cannot use is
// dropped and the rest of the document is read. Text that is not a JSON array at all
// reads as the empty document; `DeltaReadInfo::readable` then tells the caller, which
// keeps such a text as it is instead of overwriting it with an empty document.
// Time and memory are linear in the size of the text.

#include <string_view>

#include "app/core/richdoc/rich_doc.h"

namespace app::richdoc {

struct DeltaReadInfo {
  // False when the text holds something that is not a delta (not JSON, or JSON other
  // than an array or null). An empty or blank text counts as readable.
  bool readable = true;
};

RichDoc deltaToDocument(std::string_view text, DeltaReadInfo* info = nullptr);

}  // namespace app::richdoc
