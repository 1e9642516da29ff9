#pragma once
// The image references of a rich-text text, without Qt: what DeltaImage (delta_image.h)
// does to the JSON of a text, apart from asking the image store.
//   stored form: an image is {"vorlenta_image": reference, ...}
//   editor form: an image is {"image": data URI or "missing", "ref": reference, ...}
// Only operations whose "insert" is an object are looked at; everything else passes
// through untouched.

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/richdoc/delta_json.h"

namespace app::richdoc {

// Local reference -> server reference; an empty server reference counts as absent.
using RefMap = std::map<std::string, std::string, std::less<>>;

// The operations of a text when it is a JSON array whose elements are all objects;
// none otherwise (such a text passes through every conversion unchanged). Parsed
// within the bounds of parseDeltaJson: what lies beyond them, which the reader never
// uses either, is dropped when a conversion writes the text back.
std::optional<Json> parseDeltaOps(std::string_view text);

// Every "vorlenta_image" text of a stored text; empty when the text is not readable.
std::set<std::string> collectRefUuids(std::string_view storedText);
// The references of an editor-form text: each image's "ref" and any stored reference.
std::set<std::string> collectEditorRefs(std::string_view editorText);

// The stored text with every reference that the map gives another (non-empty) value
// replaced; none when nothing was replaced (the caller keeps its text byte for byte).
std::optional<std::string> replaceRefs(std::string_view storedText, const RefMap& refMap);

// ---- steps of the conversions -------------------------------------------------------

// An image of a stored text to be read from the store: its operation and reference.
struct StoredImage {
  std::size_t op;
  std::string ref;
};

// The images of stored operations that name a reference, in operation order.
std::vector<StoredImage> storedImages(const Json& ops);

// Turns a stored image into its editor form: "image" = the data URI, or "missing" when
// the store has no file; "ref" = the reference. Its other fields stay.
void setEditorImage(Json& ops, const StoredImage& image, const std::optional<std::string>& dataUri);

// Turns the editor-form images into their stored form, all but those that carry a
// picture and no reference: they need saving, and their operation indexes are
// answered in operation order (their data URI stays in "image" until setSavedImage).
std::vector<std::size_t> convertImagesForStorage(Json& ops, const RefMap& refMap);

// The editor-form images that carry a picture and a reference: their operation and the
// reference they are stored under (mapped as convertImagesForStorage maps it).
std::vector<StoredImage> picturesWithRefs(const Json& ops, const RefMap& refMap);
// The data URI of an editor-form image.
const std::string& pictureOf(const Json& ops, std::size_t op);

// The data URI of an image that convertImagesForStorage left for saving.
const std::string& pictureToSave(const Json& ops, std::size_t op);

// Stores the new reference of a saved image in its operation.
void setSavedImage(Json& ops, std::size_t op, const std::string& ref);

}  // namespace app::richdoc
