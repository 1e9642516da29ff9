#pragma once
// The annotation style map exchanged with the pin toolbar window (17 entries in a fixed
// order) and applying one relayed setting change to the page's settings.

#include "app/modules/screenshot/model/annotation_style.h"
#include "engine/encodable_value.h"

#include <vector>

namespace app::screenshot {

inline constexpr char kDefaultFontFamily[] = "__default__";

// The 17 entries in their order (a map keeps keys sorted; the order is for readers).
std::vector<std::pair<std::string, engine::EncodableValue>> styleEntries(const AnnotationStyle& style);
engine::EncodableMap styleMap(const AnnotationStyle& style);

// Applies `key` = `value`. Numbers must be finite and are limited to the setting's
// range (a 0 cell size or a negative radius would break drawing); values of the wrong
// kind and unknown keys change nothing. Answers whether the key was recognised and
// the value accepted.
bool applyStyleKey(AnnotationStyle& style, const std::string& key, const engine::EncodableValue& value);

}  // namespace app::screenshot
