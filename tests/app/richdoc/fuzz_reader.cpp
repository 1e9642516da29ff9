// libFuzzer entry for the stored rich-text format. Any input must read without a
// crash and what the reader made must be writable. Written text is stable: once a
// text has been through the writer, reading and writing it again gives it back. (The
// first pass may still change a text the writer would never write, for example two
// quote lines that only end up in one block once both end with a line break.) The
// JSON steps of DeltaImage run on the same input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/core/richdoc/delta_image_refs.h"
#include "app/core/richdoc/delta_reader.h"
#include "app/core/richdoc/delta_writer.h"

using namespace app::richdoc;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  const RichDoc doc = deltaToDocument(text);
  const std::optional<std::string> once = documentToDeltaText(doc);
  if (!once) std::abort();
  const std::optional<std::string> twice = documentToDeltaText(deltaToDocument(*once));
  if (!twice) std::abort();
  const std::optional<std::string> thrice = documentToDeltaText(deltaToDocument(*twice));
  if (!thrice || *thrice != *twice) std::abort();

  // The image steps, with a store that has the images of even-length references.
  const std::set<std::string> refs = collectRefUuids(text);
  RefMap map;
  for (const std::string& r : refs) map[r] = r + "-s";
  if (refs.empty() && replaceRefs(text, map)) std::abort();
  if (std::optional<Json> ops = parseDeltaOps(text)) {
    for (const StoredImage& image : storedImages(*ops)) {
      setEditorImage(*ops, image, image.ref.size() % 2 ? std::nullopt : std::optional<std::string>("data:image/png;base64,AA=="));
    }
    const std::string editor = vorlenta::json::dump(*ops);
    (void)deltaToDocument(editor);
    for (std::size_t op : convertImagesForStorage(*ops, map)) {
      (void)pictureToSave(*ops, op);
      setSavedImage(*ops, op, "saved");
    }
    std::set<std::string> stored;
    for (const StoredImage& image : storedImages(*ops)) stored.insert(image.ref);
    if (stored != collectRefUuids(vorlenta::json::dump(*ops))) std::abort();
  }
  return 0;
}
