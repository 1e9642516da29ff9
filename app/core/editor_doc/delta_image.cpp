/*
 * Rewrites the image embeds of a rich-text delta as it moves between storage and the editor, and
 * reads or swaps the references in the stored form. The work starts with parse; a text it refuses
 * is handed back as it came, or yields an empty set. Otherwise the operations are walked in order,
 * embedOf picks out the embeds, and the parsed tree is edited in place and encoded again. Store
 * calls go through guards that turn exceptions into failed results, and the first failed result
 * ends a conversion with an empty text.
 */
#include "app/core/editor_doc/delta_image.h"

#include <exception>

namespace app::richdoc {
namespace {

constexpr const char* kStoredKey = "vorlenta_image";

// The embed object of an operation, none when its "insert" is not an object.
Json* embedOf(Json& op) {
  // The pointer leads into the parsed tree, so edits made through it show up in the encoded text.
  auto it = op.find("insert");
  return it != op.end() && it->is_object() ? &*it : nullptr;
}

// Points into the embed itself, so the pointer is dead once the key is erased. A value that is not
// a string counts as no reference.
const std::string* storedRef(const Json& embed) {
  auto it = embed.find(kStoredKey);
  return it != embed.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}

// An exception becomes ok = false, which stops the conversion; it is not taken for a missing
// image.
DeltaImageStore::ReadResult readGuarded(DeltaImageStore& store, const std::string& ref) {
  try {
    return store.readAsDataUri(ref);
  } catch (const std::exception& e) {
    return {false, std::nullopt, e.what()};
  } catch (...) {
    return {false, std::nullopt, "image store failure"};
  }
}

DeltaImageStore::SaveResult saveGuarded(DeltaImageStore& store, const std::string& dataUri, std::int64_t limit) {
  try {
    return store.saveBase64(dataUri, limit);
  } catch (const std::exception& e) {
    return {false, {}, e.what()};
  } catch (...) {
    return {false, {}, "image store failure"};
  }
}

}  // namespace

std::optional<Json> DeltaImage::parse(std::string_view text) {
  std::optional<Json> value = parseJsonBounded(text);
  if (!value || !value->is_array()) return std::nullopt;
  for (const Json& op : *value) {
    if (!op.is_object()) return std::nullopt;
  }
  return value;
}

DeltaImageResult DeltaImage::decodeForEditor(std::string_view storedText, DeltaImageStore& store) {
  std::optional<Json> ops = parse(storedText);
  if (!ops) return {true, std::string(storedText), {}};
  for (Json& op : *ops) {
    Json* embed = embedOf(op);
    if (!embed) continue;
    const std::string* stored = storedRef(*embed);
    if (!stored) continue;
    // Copied because erasing the key below destroys the string that `stored` points to.
    const std::string ref = *stored;
    DeltaImageStore::ReadResult read = readGuarded(store, ref);
    if (!read.ok) return {false, {}, read.error};
    // New keys go to the end of a key-ordered object: {"vorlenta_image":"a","width":9} becomes
    // {"width":9,"image":...,"ref":"a"}.
    embed->erase(kStoredKey);
    (*embed)["image"] = read.dataUri ? std::move(*read.dataUri) : std::string("missing");
    (*embed)["ref"] = ref;
  }
  return {true, encodeJson(*ops), {}};
}

DeltaImageResult DeltaImage::encodeForStorage(std::string_view editorText, const RefMap& refMap,
                                              std::int64_t byteLimit, DeltaImageStore& store) {
  std::optional<Json> ops = parse(editorText);
  if (!ops) return {true, std::string(editorText), {}};
  for (Json& op : *ops) {
    Json* embed = embedOf(op);
    if (!embed) continue;
    auto image = embed->find("image");
    if (image == embed->end()) continue;
    auto refIt = embed->find("ref");
    // A reference that is not a string is taken in its text form, so 12 becomes "12"; null and ""
    // count as no reference.
    const std::string ref = refIt != embed->end() ? jsonTextForm(*refIt) : std::string();
    const bool isDataUri = image->is_string() && image->get_ref<const std::string&>().rfind("data:", 0) == 0;
    if (isDataUri && ref.empty()) {
      // The store gets the picture by reference from inside the embed, so the save has to come
      // before the erase.
      DeltaImageStore::SaveResult saved = saveGuarded(store, image->get_ref<const std::string&>(), byteLimit);
      if (!saved.ok) return {false, {}, saved.error};
      embed->erase("image");
      (*embed)[kStoredKey] = std::move(saved.ref);
      continue;
    }
    embed->erase("image");
    if (ref.empty()) continue;  // no picture and no reference: the reader skips it
    std::string target = ref;
    // With the map a -> b, a data URI with ref "a" is stored as "b", while "missing" with ref "a"
    // stays "a".
    if (isDataUri) {
      // Only an image that is here gets the server's reference; a missing one keeps its own.
      if (auto mapped = refMap.find(ref); mapped != refMap.end() && !mapped->second.empty()) {
        target = mapped->second;
      }
    }
    (*embed)[kStoredKey] = std::move(target);
    embed->erase("ref");
  }
  return {true, encodeJson(*ops), {}};
}

std::set<std::string> DeltaImage::collectRefUuids(std::string_view storedText) {
  std::set<std::string> refs;
  std::optional<Json> ops = parse(storedText);
  if (!ops) return refs;
  for (Json& op : *ops) {
    if (Json* embed = embedOf(op)) {
      if (const std::string* ref = storedRef(*embed)) refs.insert(*ref);
    }
  }
  return refs;
}

std::string DeltaImage::replaceRefs(std::string_view storedText, const RefMap& refMap) {
  std::optional<Json> ops = parse(storedText);
  if (!ops) return std::string(storedText);
  bool changed = false;
  for (Json& op : *ops) {
    Json* embed = embedOf(op);
    if (!embed) continue;
    const std::string* ref = storedRef(*embed);
    if (!ref) continue;
    auto mapped = refMap.find(*ref);
    // A mapping onto itself is no change; counting it would re-encode the text and lose its
    // original spacing.
    if (mapped == refMap.end() || mapped->second.empty() || mapped->second == *ref) continue;
    (*embed)[kStoredKey] = mapped->second;
    changed = true;
  }
  return changed ? encodeJson(*ops) : std::string(storedText);
}

}  // namespace app::richdoc
