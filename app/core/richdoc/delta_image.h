#pragma once
// DeltaImage: converts a rich-text text between its two forms and looks after the image
// references that the stored form holds (delta_image_refs.h has the JSON side).
//   decodeForEditor   stored form -> editor form: every image is read from the image
//                     store as a data URI; an image without a file becomes "missing"
//                     and keeps its reference, so saving again keeps it too.
//   encodeForStorage  editor form -> stored form: an image with a picture and a
//                     reference keeps the reference (mapped to its server reference
//                     when the map has one); a picture without a reference is saved to
//                     the store as a new image.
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
  static QString replaceRefs(const QString& storedText, const RefMap& refMap);
};

}  // namespace app::richdoc
