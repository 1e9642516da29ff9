#pragma once
// DeltaImage: converts a rich-text text between its two forms and looks after the image
// references that the stored form holds.
//   stored form: an image is {"vorlenta_image": reference, ...}
//   editor form: an image is {"image": data URI or "missing", "ref": reference, ...}
// Only operations whose "insert" is an object are looked at; everything else passes
// through. A text that is not a JSON array of objects passes through unchanged (and
// holds no references).
//
// The image store is reached through DeltaImageStore, so this stays free of Qt and of
// the store's files; the app passes its image store, tests pass a fake.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/editor_doc/delta_json.h"

namespace app::richdoc {

// What DeltaImage needs of the image store.
class DeltaImageStore {
 public:
  struct ReadResult {
    bool ok = true;                      // false: the file exists but cannot be read
    std::optional<std::string> dataUri;  // none: no file for the reference
    std::string error;
  };
  struct SaveResult {
    bool ok = true;
    std::string ref;  // the new reference when ok
    std::string error;
  };

  virtual ~DeltaImageStore() = default;
  // "data:image/<ext>;base64,<data>" of the stored image.
  virtual ReadResult readAsDataUri(const std::string& ref) = 0;
  // Stores the picture of a data URI (or bare base64) as a new image, shrunk to
  // `maxBytes` where it can be, and answers its new reference.
  virtual SaveResult saveBase64(const std::string& dataUri, std::int64_t maxBytes) = 0;
};

// Outcome of a conversion: the converted text, or the store's error (then nothing of
// the conversion is handed out).
struct DeltaImageResult {
  bool ok = true;
  std::string text;
  std::string error;
};

// Local reference -> server reference; an empty server reference counts as absent.
using RefMap = std::map<std::string, std::string, std::less<>>;

// The image size limit that callers pass to encodeForStorage: 2 MiB.
inline constexpr std::int64_t kImageByteLimit = 2097152;

class DeltaImage {
 public:
  // The operations of a text when it is a JSON array whose elements are all objects.
  static std::optional<Json> parse(std::string_view text);

  // Stored form -> editor form. Every image is read from the store, one after the
  // other; an image without a file becomes "missing" and keeps its reference.
  static DeltaImageResult decodeForEditor(std::string_view storedText, DeltaImageStore& store);

  // Editor form -> stored form. Images with a data URI and a reference keep that
  // reference (mapped to its server reference when the map has one); images with a
  // data URI and no reference are saved to the store as new images.
  static DeltaImageResult encodeForStorage(std::string_view editorText, const RefMap& refMap,
                                           std::int64_t byteLimit, DeltaImageStore& store);

  // Every "vorlenta_image" reference of a stored text.
  static std::set<std::string> collectRefUuids(std::string_view storedText);

  // Replaces local references by server references; the text comes back byte for byte
  // when nothing was replaced.
  static std::string replaceRefs(std::string_view storedText, const RefMap& refMap);
};

}  // namespace app::richdoc
