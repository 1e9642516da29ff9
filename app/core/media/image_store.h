#pragma once
// The images that rich-text documents show inline: one file per image in
// `alarm_images` of the current scope folder, named "<reference>.<ext>" (ext one of
// png, jpg, jpeg, gif, webp), plain or encrypted (MediaCrypto). Also the partial
// downloads "<reference>.part" of media sync and the rename to the server's reference
// once an image is uploaded.
//
// One ImageStore per engine, made from that engine's MediaCrypto; it asks for the scope
// folder on every call. Its only state is the engine's MediaHolds: the pictures that an
// open editor or a running save can still name, which remove() keeps. Every reference is checked with
// isValidMediaRef: an invalid one counts as a missing image and touches no file.
// Files are replaced through a temporary file and a rename. Decoding base64 texts,
// shrinking large images and writing the files run on worker threads; everything else
// runs on the GUI thread, and the futures complete there.

#include <QByteArray>
#include <QFuture>
#include <QString>
#include <memory>
#include <optional>

#include "app/core/media/media_crypto.h"
#include "app/core/media/media_holds.h"
#include "app/core/media/media_files.h"

namespace app::media {

struct ImageBytes {
  QByteArray bytes;
  QString ext;  // sniffed from the content
};

class ImageStore {
 public:
  static constexpr char kFolderName[] = "alarm_images";
  static constexpr qint64 kImageSizeLimit = kMediaSizeLimit;

  ImageStore(const MediaCrypto& crypto, ScopeDirFn scopeDir);

  // `alarm_images` in the scope folder, created with its parents; empty on failure.
  QString imageDir() const;
  // The first existing "<ref>.png|jpg|jpeg|gif|webp"; empty when none exists.
  QString find(const QString& ref) const;

  // Stores the bytes under a fresh reference and answers it. Bytes longer than the
  // limit (maxBytes, default 2 MiB; 0 or negative never shrinks) are shrunk first
  // (compressToLimit, off the GUI thread). The file's extension always follows the
  // content (sniffExt); `ext` is only the caller's guess. Fails (MediaError) when the
  // folder or the file cannot be written; no reference is answered then.
  QFuture<QString> saveBytes(const QByteArray& bytes, const QString& ext = QStringLiteral("png"),
                             std::optional<qint64> maxBytes = std::nullopt) const;
  // Decodes a data URI or bare base64 text (strictly, on a worker) and stores it as
  // saveBytes does. A text that does not decode fails (MediaError, Format).
  QFuture<QString> saveBase64(const QString& text, std::optional<qint64> maxBytes = std::nullopt) const;

  // Writes the picture of a data URI back under `ref` when the store has no file of it
  // (a picture an editor still shows whose file went); answers whether a file was
  // written. Nothing is written for an invalid reference or a text that does not decode.
  QFuture<bool> restoreBase64(const QString& ref, const QString& text) const;

  // From "data:image/<subtype>[;,]...": the subtype in lower case with jpeg → jpg,
  // x-icon → ico, svg+xml → svg; nullopt when the text does not start that way.
  static std::optional<QString> extFromMime(const QString& dataUri);
  // The base64 after the first comma (or the whole text); throws MediaError (Format)
  // when it is not valid base64.
  static QByteArray decodeBase64(const QString& text);
  // "png", "jpg", "gif" or "webp" from the first bytes; "png" when nothing matches.
  static QString sniffExt(const QByteArray& bytes);
  // The bytes unchanged unless 0 < limit < length; then at most 8 JPEG encodings
  // (quality 80) of the decoded image scaled by 0.7, 0.49, ... until one fits. Answers
  // the last encoding when it is shorter than the input, else the input. Blocking:
  // call it off the GUI thread for large images.
  static QByteArray compressToLimit(const QByteArray& bytes, qint64 limit);

  // Decrypted content; nullopt when there is no such image. Decryption errors fail
  // the future (MediaError).
  QFuture<std::optional<QByteArray>> readBytes(const QString& ref) const;
  // "data:image/<file extension>;base64,<content>"; nullopt when missing.
  QFuture<std::optional<QString>> readAsDataUri(const QString& ref) const;
  // Content with the extension sniffed from it; nullopt when missing.
  QFuture<std::optional<ImageBytes>> readBytesWithExt(const QString& ref) const;

  // Deletes the image when it exists; a held image (holds()) stays and counts as done.
  // False (with `error`) only when a file exists and could not be deleted.
  bool remove(const QString& ref, QString* error = nullptr) const;
  // The pictures something open can still bring back into a stored content.
  const std::shared_ptr<MediaHolds>& holds() const { return holds_; }

  // Media sync downloads. writePart: an empty chunk writes nothing and answers true;
  // appends when asked and the part exists, else creates or replaces it; synced.
  bool writePart(const QString& ref, const QByteArray& chunk, bool append) const;
  qint64 partSize(const QString& ref) const;  // 0 when absent or unreadable
  // Turns a complete part into the image (encrypted when a key is set), replacing any
  // older image of that reference, whatever its extension. False on any failure; the
  // part stays then.
  QFuture<bool> commitPart(const QString& ref) const;

  // After an upload: renames the image to the server's reference, keeping its
  // extension. When the server-named file is already there the local copy is deleted.
  // False when the local image is missing or the rename fails.
  bool renameToServerRef(const QString& localRef, const QString& serverRef) const;

 private:
  QString partPath(const QString& ref) const;  // empty for an invalid ref or no folder

  const MediaCrypto& crypto_;
  ScopeDirFn scopeDir_;
  std::shared_ptr<MediaHolds> holds_ = MediaHolds::create();
};

}  // namespace app::media
