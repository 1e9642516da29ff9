#pragma once
// DeltaImage: converts a rich-text text between its two forms and looks after the image
// references that the stored form holds (delta_image_refs.h has the JSON side).
//   decodeForEditor   stored form -> editor form: every image is read from the image
//                     store as a data URI; an image without a file becomes "missing"
//                     and keeps its reference, so saving again keeps it too.
//   encodeForStorage  editor form -> stored form: an image with a picture and a
//                     reference keeps the reference (mapped to its server reference
//                     when the map has one), and its picture is written back under it
//                     when the store has lost the file; a picture without a reference
//                     is saved to the store as a new image.
//   collectRefUuids   the references of a stored text.
//   replaceRefs       local references -> server references, byte for byte when none
//                     changes.
// A text that is not a JSON array of objects passes through unchanged and holds no
// references.
//
// The conversions are asynchronous: images are read or saved one after another in
// operation order, each waiting for the store's future; the result future carries
// the converted text, or the store's error (nothing half-converted is handed out).
// Continuations run where the store completes its futures (the GUI thread for the
// app's image store). Nothing is shared between calls.

#include <QFuture>
#include <QMap>
#include <QSet>
#include <QString>
#include <memory>
#include <optional>

namespace app::media {
class MediaHolds;
}

namespace app::richdoc {

// What DeltaImage needs of the image store.
class DeltaImageStore {
 public:
  virtual ~DeltaImageStore() = default;
  // "data:image/<ext>;base64,<content>" of the stored image; nullopt when the store has
  // no file for the reference. A file that cannot be read fails the future.
  virtual QFuture<std::optional<QString>> readAsDataUri(const QString& ref) = 0;
  // Stores the picture of a data URI as a new image, shrunk to `maxBytes` where it can
  // be, and answers its new reference. A failure fails the future.
  virtual QFuture<QString> saveBase64(const QString& dataUri, qint64 maxBytes) = 0;
  // The holds that keep the store's pictures while an editor or a save can name them;
  // none: the store keeps no holds.
  virtual std::shared_ptr<media::MediaHolds> holds() const { return nullptr; }
  // Writes the picture back under `ref` when the store has no file of it; answers
  // whether it wrote one. The default store writes nothing.
  virtual QFuture<bool> restore(const QString& ref, const QString& dataUri) {
    (void)ref;
    (void)dataUri;
    return QtFuture::makeReadyFuture(false);
  }
};

class DeltaImage {
 public:
  // Local reference -> server reference; an empty server reference counts as absent.
  using RefMap = QMap<QString, QString>;
  // The image size limit that callers pass to encodeForStorage: 2 MiB.
  static constexpr qint64 kImageByteLimit = 2097152;

  static QFuture<QString> decodeForEditor(const QString& storedText, std::shared_ptr<DeltaImageStore> store);
  static QFuture<QString> encodeForStorage(const QString& editorText, const RefMap& refMap, qint64 byteLimit,
                                           std::shared_ptr<DeltaImageStore> store);
  static QSet<QString> collectRefUuids(const QString& storedText);
  // The references of the images of an editor-form text (each image's "ref", and a
  // stored reference where one is left).
  static QSet<QString> collectEditorRefs(const QString& editorText);
  static QString replaceRefs(const QString& storedText, const RefMap& refMap);
};

}  // namespace app::richdoc
