/*
 * Rewrites the image embeds of a parsed operation array between a bare reference and a picture
 * with its reference. Loading runs storedImages, then setEditorImage for each image found. Saving
 * runs picturesWithRefs first, because convertImagesForStorage erases the pictures it reports,
 * then pictureToSave and setSavedImage for the indexes that conversion returns. These steps share
 * operation indexes, which stay valid because none of them adds or removes an operation.
 */
#include "app/core/richdoc/delta_image_refs.h"

namespace app::richdoc {
namespace {

constexpr const char* kStoredKey = "vorlenta_image";

// Points into the operation itself, so edits through the result change the array; null when
// "insert" is absent or is not an object, as with plain text.
Json* embedOf(Json& op) {
  auto it = op.find("insert");
  return it != op.end() && it->is_object() ? &*it : nullptr;
}

const Json* embedOf(const Json& op) {
  auto it = op.find("insert");
  return it != op.end() && it->is_object() ? &*it : nullptr;
}

// The result points into the embed and must not be used once that key is erased or overwritten.
const std::string* storedRef(const Json& embed) {
  auto it = embed.find(kStoredKey);
  return it != embed.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}

// Searching from position 0 tests the prefix alone, without scanning a long picture; "missing"
// fails the test.
bool isDataUri(const Json& v) { return v.is_string() && v.get_ref<const std::string&>().rfind("data:", 0) == 0; }

}  // namespace

std::optional<Json> parseDeltaOps(std::string_view text) {
  std::optional<Json> value = parseDeltaJson(text);
  if (!value || !value->is_array()) return std::nullopt;
  for (const Json& op : *value) {
    if (!op.is_object()) return std::nullopt;
  }
  return value;
}

std::set<std::string> collectRefUuids(std::string_view storedText) {
  std::set<std::string> refs;
  std::optional<Json> ops = parseDeltaOps(storedText);
  if (!ops) return refs;
  for (const Json& op : *ops) {
    if (const Json* embed = embedOf(op)) {
      if (const std::string* ref = storedRef(*embed)) refs.insert(*ref);
    }
  }
  return refs;
}

std::set<std::string> collectEditorRefs(std::string_view editorText) {
  std::set<std::string> refs;
  std::optional<Json> ops = parseDeltaOps(editorText);
  if (!ops) return refs;
  for (const Json& op : *ops) {
    const Json* embed = embedOf(op);
    if (!embed) continue;
    if (const std::string* ref = storedRef(*embed)) refs.insert(*ref);
    if (embed->find("image") == embed->end()) continue;
    if (auto it = embed->find("ref"); it != embed->end()) {
      // Read through textForm as in convertImagesForStorage, so both see the same reference.
      std::string ref = vorlenta::json::textForm(*it);
      if (!ref.empty()) refs.insert(std::move(ref));
    }
  }
  return refs;
}

std::optional<std::string> replaceRefs(std::string_view storedText, const RefMap& refMap) {
  std::optional<Json> ops = parseDeltaOps(storedText);
  if (!ops) return std::nullopt;
  bool changed = false;
  for (Json& op : *ops) {
    Json* embed = embedOf(op);
    const std::string* ref = embed ? storedRef(*embed) : nullptr;
    if (!ref) continue;
    auto mapped = refMap.find(*ref);
    // Each reference is looked up once, so mappings don't chain: with a to b and b to c, a stored
    // a becomes b, not c.
    if (mapped == refMap.end() || mapped->second.empty() || mapped->second == *ref) continue;
    (*embed)[kStoredKey] = mapped->second;
    changed = true;
  }
  // Dumping an unchanged text could still alter its spacing, so none is answered instead.
  if (!changed) return std::nullopt;
  return vorlenta::json::dump(*ops);
}

std::vector<StoredImage> storedImages(const Json& ops) {
  std::vector<StoredImage> images;
  for (std::size_t i = 0; i < ops.size(); ++i) {
    const Json* embed = embedOf(ops[i]);
    if (const std::string* ref = embed ? storedRef(*embed) : nullptr) images.push_back({i, *ref});
  }
  return images;
}

void setEditorImage(Json& ops, const StoredImage& image, const std::optional<std::string>& dataUri) {
  Json& embed = ops[image.op]["insert"];
  embed.erase(kStoredKey);
  embed["image"] = dataUri ? *dataUri : std::string("missing");
  embed["ref"] = image.ref;
}

std::vector<std::size_t> convertImagesForStorage(Json& ops, const RefMap& refMap) {
  std::vector<std::size_t> toSave;
  for (std::size_t i = 0; i < ops.size(); ++i) {
    Json* embed = embedOf(ops[i]);
    if (!embed) continue;
    auto image = embed->find("image");
    if (image == embed->end()) continue;
    auto refIt = embed->find("ref");
    // Copied out, with the picture test below, before "image" is erased, which can invalidate both
    // iterators.
    const std::string ref = refIt != embed->end() ? vorlenta::json::textForm(*refIt) : std::string();
    const bool hasPicture = isDataUri(*image);
    if (hasPicture && ref.empty()) {
      toSave.push_back(i);
      continue;
    }
    embed->erase("image");
    if (ref.empty()) continue;  // neither picture nor reference: the reader skips it
    // With a mapped to s, an image holding a picture and ref a is stored as s, while a "missing"
    // one stays a.
    std::string target = ref;
    if (hasPicture) {
      // An image that is here may have been uploaded under a server reference; a
      // missing one keeps the reference it had.
      if (auto mapped = refMap.find(ref); mapped != refMap.end() && !mapped->second.empty()) target = mapped->second;
    }
    (*embed)[kStoredKey] = std::move(target);
    embed->erase("ref");
  }
  return toSave;
}

std::vector<StoredImage> picturesWithRefs(const Json& ops, const RefMap& refMap) {
  std::vector<StoredImage> out;
  for (std::size_t i = 0; i < ops.size(); ++i) {
    const Json* embed = embedOf(ops[i]);
    if (!embed) continue;
    auto image = embed->find("image");
    if (image == embed->end() || !isDataUri(*image)) continue;
    auto refIt = embed->find("ref");
    std::string ref = refIt != embed->end() ? vorlenta::json::textForm(*refIt) : std::string();
    if (ref.empty()) continue;
    // Must match the mapping in convertImagesForStorage, or a picture would be restored under a
    // reference the saved text doesn't name.
    if (auto mapped = refMap.find(ref); mapped != refMap.end() && !mapped->second.empty()) ref = mapped->second;
    out.push_back({i, std::move(ref)});
  }
  return out;
}

// Needs an index from picturesWithRefs and an array not yet converted; the const lookups don't
// check that the keys exist.
const std::string& pictureOf(const Json& ops, std::size_t op) {
  return ops[op]["insert"]["image"].get_ref<const std::string&>();
}

// The result refers into the array and ends when setSavedImage erases that picture, so copy it if
// it is needed longer.
const std::string& pictureToSave(const Json& ops, std::size_t op) {
  return ops[op]["insert"]["image"].get_ref<const std::string&>();
}

void setSavedImage(Json& ops, std::size_t op, const std::string& ref) {
  Json& embed = ops[op]["insert"];
  embed.erase("image");
  embed[kStoredKey] = ref;
}

}  // namespace app::richdoc
