/*
 * Maps attachment references to files in one folder and reads, writes, renames and deletes them.
 * pathFor builds the paths and answers with an empty one for a refused reference or an unavailable
 * folder; find adds the test that the file exists. Downloads gather in a part file through
 * writePart until commitPart turns it into the final file. The MediaCrypto is held by reference,
 * so it must outlive the store.
 */
#include "app/core/media/attachment_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include "common/atomic_file.h"
#include "common/futures.h"

namespace app::media {

namespace fileio = vorlenta::fileio;

AttachmentStore::AttachmentStore(const MediaCrypto& crypto, ScopeDirFn scopeDir)
    : crypto_(crypto), scopeDir_(std::move(scopeDir)) {}

QString AttachmentStore::attachmentsDir() const { return mediaSubdir(scopeDir_, QString::fromLatin1(kFolderName)); }

// The reference is checked before the folder is asked for, so a refused one never becomes part of
// a path. A valid reference R gives "R" in the folder, or "R.part" with the download suffix.
QString AttachmentStore::pathFor(const QString& ref, const QString& suffix) const {
  if (!isValidMediaRef(ref)) return {};
  const QString dir = attachmentsDir();
  return dir.isEmpty() ? QString() : QDir(dir).filePath(ref + suffix);
}

QString AttachmentStore::find(const QString& ref) const {
  const QString path = pathFor(ref);
  return !path.isEmpty() && QFileInfo(path).isFile() ? path : QString();
}

QFuture<std::optional<QByteArray>> AttachmentStore::readBytes(const QString& ref) const {
  return readMediaFile(crypto_, find(ref));
}

QFuture<std::optional<QString>> AttachmentStore::readAsDataUri(const QString& ref, const QString& mime) const {
  // The MIME type is captured by value because the continuation can run after the caller's string
  // is gone.
  return readBytes(ref) | vorlenta::futures::then(crypto_.context(), [mime](const std::optional<QByteArray>& b) -> std::optional<QString> {
    if (!b) return std::nullopt;
    return QStringLiteral("data:") + mime + QStringLiteral(";base64,") + QString::fromLatin1(b->toBase64());
  });
}

QFuture<bool> AttachmentStore::saveAsRef(const QString& ref, const QByteArray& bytes) const {
  const QString path = pathFor(ref);
  if (path.isEmpty()) return QtFuture::makeReadyFuture(false);
  // Success becomes true and a failed write becomes false, so callers get an answer instead of an
  // exception.
  return crypto_.writeEncrypted(path, bytes)
      | vorlenta::futures::then(crypto_.context(), [] { return true; })
      | vorlenta::futures::onFailed(crypto_.context(), [] { return false; });
}

void AttachmentStore::remove(const QString& ref) const {
  const QString path = find(ref);
  if (!path.isEmpty()) fileio::removeFile(path, nullptr);
}

bool AttachmentStore::writePart(const QString& ref, const QByteArray& chunk, bool append) const {
  if (!isValidMediaRef(ref)) return false;
  // An empty chunk succeeds without touching the disk: it creates no part file, and even with
  // append false it leaves an earlier part as it is.
  if (chunk.isEmpty()) return true;
  return writePartFile(pathFor(ref, QStringLiteral(".part")), chunk, append);
}

qint64 AttachmentStore::partSize(const QString& ref) const { return partFileSize(pathFor(ref, QStringLiteral(".part"))); }

QFuture<bool> AttachmentStore::commitPart(const QString& ref) const {
  const QString part = pathFor(ref, QStringLiteral(".part"));
  if (part.isEmpty() || !QFileInfo(part).isFile()) return QtFuture::makeReadyFuture(false);
  const QString target = pathFor(ref);
  // The chunks were written as received, so with encryption on a rename alone would put plain
  // content under the final name. The whole part is therefore read into memory and written anew.
  if (crypto_.enabled()) {
    QByteArray content;
    try {
      content = readWholeFile(part);
    } catch (const MediaError&) {
      return QtFuture::makeReadyFuture(false);
    }
    return crypto_.writeEncrypted(target, content)
        | vorlenta::futures::then(crypto_.context(),
              [part] {
                // The part goes only after the encrypted file is written, so a failed write leaves
                // it available for another commit.
                fileio::removeFile(part, nullptr);
                return true;
              })
        | vorlenta::futures::onFailed(crypto_.context(), [] { return false; });
  }
  return QtFuture::makeReadyFuture(fileio::renameFile(part, target, nullptr));
}

bool AttachmentStore::renameToServerRef(const QString& localRef, const QString& serverRef) const {
  if (!isValidMediaRef(localRef) || !isValidMediaRef(serverRef)) return false;
  const QString local = find(localRef);
  if (local.isEmpty()) return false;
  // This must come before the existence test below: with equal references the target is the local
  // file itself, and that branch would delete the only copy.
  if (localRef == serverRef) return true;  // already named so: the file is the target
  const QString target = pathFor(serverRef);
  if (target.isEmpty()) return false;
  if (QFileInfo::exists(target)) {
    fileio::removeFile(local, nullptr);
    return true;
  }
  return QFile::rename(local, target);
}

AttachmentStore::PickedFile AttachmentStore::readPickedFile(const QString& path, qint64 limit) {
  PickedFile out;
  if (!QFileInfo(path).isFile()) return out;
  // A limit of zero or less leaves just the fixed maximum, and a larger limit is lowered to it.
  const qint64 cap = limit > 0 ? std::min(limit, kMaxMediaFileBytes) : kMaxMediaFileBytes;
  switch (readFileCapped(path, cap, &out.bytes, &out.size)) {
    case CappedRead::Ok:
      out.status = PickedFile::Status::Ok;
      break;
    case CappedRead::TooLarge:
      out.status = PickedFile::Status::TooLarge;
      break;
    case CappedRead::Failed:
      out.status = PickedFile::Status::Unreadable;
      break;
  }
  return out;
}

}  // namespace app::media
