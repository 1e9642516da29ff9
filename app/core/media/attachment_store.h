#pragma once
// The attached files of rich-text details: one file per attachment in
// `alarm_attachments` of the current scope folder, named by the attachment's reference
// alone (AttachmentItem::fileRef), plain or encrypted (MediaCrypto); partial downloads
// "<reference>.part" beside them.
//
// One AttachmentStore per engine, made from that engine's MediaCrypto; it asks for the
// scope folder on every call. Every reference is checked with isValidMediaRef: an
// invalid one counts as a missing file and touches no file. Files are replaced through
// a temporary file and a rename.

#include <QByteArray>
#include <QFuture>
#include <QString>
#include <optional>

#include "app/core/media/media_crypto.h"
#include "app/core/media/media_files.h"

namespace app::media {

class AttachmentStore {
 public:
  static constexpr char kFolderName[] = "alarm_attachments";
  static constexpr qint64 kAttachmentSizeLimit = kMediaSizeLimit;

  AttachmentStore(const MediaCrypto& crypto, ScopeDirFn scopeDir);

  // `alarm_attachments` in the scope folder, created with its parents; empty on failure.
  QString attachmentsDir() const;
  // The file named by the reference when it exists; empty otherwise.
  QString find(const QString& ref) const;

  // Decrypted content; nullopt when the file is missing. Decryption errors fail the
  // future (MediaError).
  QFuture<std::optional<QByteArray>> readBytes(const QString& ref) const;
  // "data:<mime>;base64,<content>"; nullopt when missing.
  QFuture<std::optional<QString>> readAsDataUri(const QString& ref, const QString& mime) const;

  // Writes the content as the file of `ref` (encrypted when a key is set), replacing an
  // earlier one. True on success, false on any error (the earlier file stays then).
  QFuture<bool> saveAsRef(const QString& ref, const QByteArray& bytes) const;
  // Deletes the file when it exists; errors are ignored.
  void remove(const QString& ref) const;

  // Media sync downloads, as the image store's.
  bool writePart(const QString& ref, const QByteArray& chunk, bool append) const;
  qint64 partSize(const QString& ref) const;
  // The part becomes the file of `ref` (encrypted when a key is set); the content is
  // not inspected. False on any failure; the part stays then.
  QFuture<bool> commitPart(const QString& ref) const;
  // Renames the file to the server's reference; when that file already exists the local
  // copy is deleted. False when the local file is missing or the rename fails.
  bool renameToServerRef(const QString& localRef, const QString& serverRef) const;

  // A file the user picked to attach, checked against `limit` (when positive) before
  // anything is read, so a huge file is refused without touching its content. Files
  // above kMaxMediaFileBytes are refused whatever the limit.
  struct PickedFile {
    enum class Status { Ok, TooLarge, Unreadable };
    Status status = Status::Unreadable;
    qint64 size = 0;    // the file's length in bytes
    QByteArray bytes;   // the content when Ok
  };
  static PickedFile readPickedFile(const QString& path, qint64 limit = kAttachmentSizeLimit);

 private:
  QString pathFor(const QString& ref, const QString& suffix = {}) const;  // empty when invalid

  const MediaCrypto& crypto_;
  ScopeDirFn scopeDir_;
};

}  // namespace app::media
