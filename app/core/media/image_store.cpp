/*
 * Turns picture bytes or base64 text into files named by a reference, and reads them back. A save
 * or restore first forms a future of the final content; writeWhenReady then names the file after
 * that plain content and passes it to MediaCrypto, which encrypts if a key is set. Reads go from
 * find to readMediaFile, which decrypts. A download grows as a ".part" file beside the images
 * until commitPart turns it into one. Since one reference may exist under several extensions,
 * lookup and deletion walk the same extension list.
 */
#include "app/core/media/image_store.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>

#include "common/atomic_file.h"
#include "common/futures.h"

namespace app::media {

namespace fileio = vorlenta::fileio;
using vorlenta::futures::settledFuture;

namespace {

// The order is the lookup order of find: with both "<ref>.png" and "<ref>.jpg" on disk, the png is
// used. sniffExt answers "jpg" and never "jpeg", so that entry serves files which already carry
// the longer name.
const QStringList& imageExts() {
  static const QStringList exts = {QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                   QStringLiteral("gif"), QStringLiteral("webp")};
  return exts;
}

bool startsWith(const QByteArray& b, std::initializer_list<unsigned char> prefix) {
  // The length test keeps at() in range. The cast below matters because char may be signed: 0x89
  // would then compare as a negative number and never match.
  if (b.size() < static_cast<qsizetype>(prefix.size())) return false;
  qsizetype i = 0;
  for (unsigned char c : prefix)
    if (static_cast<unsigned char>(b.at(i++)) != c) return false;
  return true;
}

// Deletes "<ref>.<e>" for every image extension but `keepExt` (errors ignored).
void removeOtherVariants(const QString& dir, const QString& ref, const QString& keepExt) {
  // Run this only once the new file is in place. Skipping it would leave an older picture in
  // charge: after a new jpg is committed, find would still answer an old png of that reference.
  for (const QString& e : imageExts())
    if (e != keepExt) fileio::removeFile(QDir(dir).filePath(ref + QLatin1Char('.') + e), nullptr);
}

// Gives 700 for a side of 1000 at 0.7. A side of 1 at 0.49 rounds to 0 and is raised to 1, so no
// side vanishes. The side must be at least 1, or the clamp bounds would cross; compressToLimit
// checks that first.
int scaledSide(int side, double scale) {
  const double v = std::round(side * scale);  // halves away from zero
  return static_cast<int>(std::clamp(v, 1.0, static_cast<double>(side)));
}

}  // namespace

ImageStore::ImageStore(const MediaCrypto& crypto, ScopeDirFn scopeDir)
    : crypto_(crypto), scopeDir_(std::move(scopeDir)) {}

QString ImageStore::imageDir() const { return mediaSubdir(scopeDir_, QString::fromLatin1(kFolderName)); }

QString ImageStore::find(const QString& ref) const {
  // The reference becomes part of a file name, so it is checked before a path is built from it. An
  // empty answer stands for an invalid reference, a missing folder and a missing file alike.
  if (!isValidMediaRef(ref)) return {};
  const QString dir = imageDir();
  if (dir.isEmpty()) return {};
  for (const QString& e : imageExts()) {
    const QString path = QDir(dir).filePath(ref + QLatin1Char('.') + e);
    if (QFileInfo(path).isFile()) return path;
  }
  return {};
}

// "part" is not among the image extensions, so find does not see an unfinished download and no
// reader gets half a picture.
QString ImageStore::partPath(const QString& ref) const {
  if (!isValidMediaRef(ref)) return {};
  const QString dir = imageDir();
  return dir.isEmpty() ? QString() : QDir(dir).filePath(ref + QStringLiteral(".part"));
}

// Each answer, the fallback for empty or unknown content included, is in imageExts. A new format
// must be added to both places, or find would not see the saved file.
QString ImageStore::sniffExt(const QByteArray& b) {
  if (b.size() >= 8 && startsWith(b, {0x89, 0x50, 0x4E, 0x47})) return QStringLiteral("png");
  if (b.size() >= 3 && startsWith(b, {0xFF, 0xD8, 0xFF})) return QStringLiteral("jpg");
  if (b.size() >= 6 && startsWith(b, {0x47, 0x49, 0x46})) return QStringLiteral("gif");
  if (b.size() >= 12 && startsWith(b, {0x52, 0x49, 0x46, 0x46})) return QStringLiteral("webp");
  return QStringLiteral("png");
}

std::optional<QString> ImageStore::extFromMime(const QString& dataUri) {
  // The subtype must end in ";" or ",", so a bare "data:image/png" does not match, while
  // "data:image/SVG+XML;base64,..." gives "svg".
  static const QRegularExpression re(QStringLiteral("^data:image/([a-zA-Z0-9.+-]+)[;,]"));
  const QRegularExpressionMatch m = re.match(dataUri);
  if (!m.hasMatch()) return std::nullopt;
  const QString sub = m.captured(1).toLower();
  if (sub == QLatin1String("jpeg")) return QStringLiteral("jpg");
  if (sub == QLatin1String("x-icon")) return QStringLiteral("ico");
  if (sub == QLatin1String("svg+xml")) return QStringLiteral("svg");
  return sub;
}

QByteArray ImageStore::decodeBase64(const QString& text) {
  // Base64 has no comma in its alphabet, so the first comma can only end the data URI header.
  // Whitespace around the payload is trimmed, but a line break inside it fails the decoding. An
  // empty payload decodes to empty bytes without an error.
  const qsizetype comma = text.indexOf(QLatin1Char(','));
  const QString payload = comma >= 0 ? text.mid(comma + 1) : text;
  auto decoded = QByteArray::fromBase64Encoding(payload.trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) throw MediaError(MediaError::Kind::Format, QStringLiteral("base64 解码失败"));
  return *decoded;
}

QByteArray ImageStore::compressToLimit(const QByteArray& bytes, qint64 limit) {
  if (limit <= 0 || bytes.size() <= limit) return bytes;
  try {
    QBuffer in;
    in.setData(bytes);
    in.open(QIODevice::ReadOnly);
    QImageReader reader(&in);
    reader.setDecideFormatFromContent(true);
    // Only the first frame is read, so an animation that gets shrunk becomes a still picture.
    // Content that cannot be decoded is handed back as it came.
    QImage decoded = reader.read();
    if (decoded.isNull() || decoded.width() <= 0 || decoded.height() <= 0) return bytes;
    // JPEG has no transparency: lay the image on white once, so transparent parts do
    // not turn black.
    if (decoded.hasAlphaChannel()) {
      QImage flat(decoded.size(), QImage::Format_RGB32);
      flat.fill(Qt::white);
      QPainter p(&flat);
      p.drawImage(0, 0, decoded);
      // The painter must let go of the image before it is moved from.
      p.end();
      decoded = std::move(flat);
    }
    double scale = 1.0;
    QByteArray current = bytes;
    // Each pass scales the decoded original, not the previous result, so losses do not add up. A
    // picture of 4000x3000 is tried at 2800x2100, then 1960x1470, and by the eighth pass its width
    // is down to 231.
    for (int i = 0; i < 8 && current.size() > limit; ++i) {
      scale *= 0.7;
      const int w = scaledSide(decoded.width(), scale);
      const int h = scaledSide(decoded.height(), scale);
      const QImage resized = decoded.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
      QByteArray encoded;
      QBuffer out(&encoded);
      out.open(QIODevice::WriteOnly);
      QImageWriter writer(&out, "jpeg");
      writer.setQuality(80);
      if (resized.isNull() || !writer.write(resized)) return bytes;
      current = std::move(encoded);
    }
    // The result may still be over the limit after the last pass; the saving methods store it
    // without checking again.
    return current.size() < bytes.size() ? current : bytes;
  } catch (...) {
    return bytes;
  }
}

namespace {

// Writes the content, once it is ready, as "<ref>.<sniffed ext>" in `dir` and answers the
// reference; a failed content fails the save with its error.
QFuture<QString> writeWhenReady(const MediaCrypto* crypto, QFuture<QByteArray> content, const QString& dir,
                                const QString& ref) {
  // The extension is sniffed here because encrypted bytes would no longer show the picture's
  // format. The inner step yields a future of its own, which unwrap flattens, so the reference is
  // answered only after the write has finished. The raw `crypto` pointer is used only in steps
  // bound to its context(), which goes away together with it.
  return content
      | vorlenta::futures::then(crypto->context(),
            [crypto, dir, ref](const QByteArray& data) {
              const QString path = QDir(dir).filePath(ref + QLatin1Char('.') + ImageStore::sniffExt(data));
              return crypto->writeEncrypted(path, data) | vorlenta::futures::then(crypto->context(), [ref] { return ref; });
            })
      | vorlenta::futures::unwrap();
}

MediaError noFolderError() { return MediaError(MediaError::Kind::Io, QStringLiteral("无法创建图片文件夹")); }

}  // namespace

QFuture<QString> ImageStore::saveBytes(const QByteArray& bytes, const QString& /*ext*/,
                                       std::optional<qint64> maxBytes) const {
  const QString dir = imageDir();
  if (dir.isEmpty()) return settledFuture<QString>([]() -> QString { throw noFolderError(); });
  // An explicit 0 is kept and means no limit; only an absent value takes the default.
  const qint64 limit = maxBytes.value_or(kImageSizeLimit);
  // Only oversized bytes pay for a worker: under the default limit a 1 MiB picture goes straight
  // to the write, a 3 MiB one is shrunk first.
  QFuture<QByteArray> content = (limit > 0 && bytes.size() > limit)
                                    ? QtConcurrent::run([bytes, limit] { return compressToLimit(bytes, limit); })
                                    : QtFuture::makeReadyFuture(bytes);
  return writeWhenReady(&crypto_, std::move(content), dir, newMediaRef());
}

// The text may be a data URI of many megabytes: decoding it, the size check and the
// shrinking run on a worker. The folder and the reference are taken at the call, so the
// image lands in the scope that was current then; a text that does not decode fails
// with the decoding error before a missing folder is reported.
QFuture<QString> ImageStore::saveBase64(const QString& text, std::optional<qint64> maxBytes) const {
  const QString dir = imageDir();
  const qint64 limit = maxBytes.value_or(kImageSizeLimit);
  QFuture<QByteArray> content = QtConcurrent::run([text, limit, noFolder = dir.isEmpty()] {
    const QByteArray bytes = decodeBase64(text);
    if (noFolder) throw noFolderError();
    return (limit > 0 && bytes.size() > limit) ? compressToLimit(bytes, limit) : bytes;
  });
  // With an empty `dir` the content has ended in an error by then, so no path is built from it.
  return writeWhenReady(&crypto_, std::move(content), dir, newMediaRef());
}

QFuture<bool> ImageStore::restoreBase64(const QString& ref, const QString& text) const {
  // The validity test cannot be left to find, which answers empty for an invalid reference too:
  // such a reference would look like a missing picture and be written.
  if (!isValidMediaRef(ref) || !find(ref).isEmpty()) return QtFuture::makeReadyFuture(false);
  const QString dir = imageDir();
  if (dir.isEmpty()) return QtFuture::makeReadyFuture(false);
  QFuture<QByteArray> content = QtConcurrent::run([text] {
    QByteArray bytes = decodeBase64(text);
    // An empty payload passes the decoder, and without this test would leave an empty file that
    // find takes for the picture. No size limit applies here, so a restored picture keeps the
    // bytes of its text.
    if (bytes.isEmpty()) throw MediaError(MediaError::Kind::Format, QStringLiteral("empty picture"));
    return bytes;
  });
  // onFailed stands last so that decoding and write errors both end as false; the cause is not
  // passed on.
  return writeWhenReady(&crypto_, std::move(content), dir, ref)
      | vorlenta::futures::then(crypto_.context(), [](const QString&) { return true; })
      | vorlenta::futures::onFailed(crypto_.context(), [] { return false; });
}

// A missing picture gives an empty path, which readMediaFile answers with nullopt instead of an
// error.
QFuture<std::optional<QByteArray>> ImageStore::readBytes(const QString& ref) const {
  return readMediaFile(crypto_, find(ref));
}

// The text of a large picture is megabytes long: it is written on a worker, and the
// answer comes back on the GUI thread like every answer of the store.
QFuture<std::optional<QString>> ImageStore::readAsDataUri(const QString& ref) const {
  const QString path = find(ref);
  if (path.isEmpty()) return QtFuture::makeReadyFuture(std::optional<QString>());
  // The subtype comes from the file name, not the content, so a ".jpg" file yields
  // "data:image/jpg;base64,".
  const QString ext = QFileInfo(path).suffix();
  return readBytes(ref)
      | vorlenta::futures::thenInPool([ext](const std::optional<QByteArray>& b) -> std::optional<QString> {
              if (!b) return std::nullopt;
              const QByteArray encoded = b->toBase64();
              const QString head = QStringLiteral("data:image/") + ext + QStringLiteral(";base64,");
              QString uri;
              // Base64 makes 4 characters of every 3 bytes; reserving the full length avoids
              // regrowing a text of megabytes.
              uri.reserve(head.size() + encoded.size());
              uri += head;
              uri += QLatin1String(encoded);
              return uri;
            })
      | vorlenta::futures::then(crypto_.context(), [](const std::optional<QString>& uri) { return uri; });
}

QFuture<std::optional<ImageBytes>> ImageStore::readBytesWithExt(const QString& ref) const {
  return readBytes(ref) | vorlenta::futures::then(crypto_.context(), [](const std::optional<QByteArray>& b) -> std::optional<ImageBytes> {
    if (!b) return std::nullopt;
    return ImageBytes{*b, sniffExt(*b)};
  });
}

bool ImageStore::remove(const QString& ref, QString* error) const {
  if (!isValidMediaRef(ref)) return true;  // counts as missing
  if (holds_->isHeld(ref)) return true;    // its last holder's release decides
  const QString dir = imageDir();
  if (dir.isEmpty()) return true;
  bool ok = true;
  // A failure on one extension does not end the loop, so the other variants are still deleted.
  for (const QString& e : imageExts())
    if (!fileio::removeFile(QDir(dir).filePath(ref + QLatin1Char('.') + e), error)) ok = false;
  return ok;
}

bool ImageStore::writePart(const QString& ref, const QByteArray& chunk, bool append) const {
  if (!isValidMediaRef(ref)) return false;
  if (chunk.isEmpty()) return true;
  return writePartFile(partPath(ref), chunk, append);
}

qint64 ImageStore::partSize(const QString& ref) const { return partFileSize(partPath(ref)); }

QFuture<bool> ImageStore::commitPart(const QString& ref) const {
  const QString part = partPath(ref);
  if (part.isEmpty() || !QFileInfo(part).isFile()) return QtFuture::makeReadyFuture(false);
  QByteArray content;
  try {
    // The whole part is read even when no key is set, because its extension is known only from its
    // content.
    content = readWholeFile(part);
  } catch (const MediaError&) {
    return QtFuture::makeReadyFuture(false);
  }
  const QString dir = QFileInfo(part).absolutePath();
  const QString ext = sniffExt(content);
  const QString target = QDir(dir).filePath(ref + QLatin1Char('.') + ext);
  if (crypto_.enabled()) {
    return crypto_.writeEncrypted(target, content)
        | vorlenta::futures::then(crypto_.context(),
              [part, dir, ref, ext] {
                // The part goes only after the encrypted file is written; until then a failed
                // write leaves it for another commit.
                fileio::removeFile(part, nullptr);
                removeOtherVariants(dir, ref, ext);
                return true;
              })
        | vorlenta::futures::onFailed(crypto_.context(), [] { return false; });
  }
  if (!fileio::renameFile(part, target, nullptr)) return QtFuture::makeReadyFuture(false);
  removeOtherVariants(dir, ref, ext);
  return QtFuture::makeReadyFuture(true);
}

bool ImageStore::renameToServerRef(const QString& localRef, const QString& serverRef) const {
  if (!isValidMediaRef(localRef) || !isValidMediaRef(serverRef)) return false;
  const QString local = find(localRef);
  if (local.isEmpty()) return false;
  // Without this return the file would be found as its own target below and deleted as a
  // duplicate, losing the only copy.
  if (localRef == serverRef) return true;  // already named so: the file is the target
  const QFileInfo info(local);
  // The extension is taken from the file name because the content may be encrypted; the bytes are
  // not read or changed.
  const QString target = QDir(info.absolutePath()).filePath(serverRef + QLatin1Char('.') + info.suffix());
  if (QFileInfo::exists(target)) {
    fileio::removeFile(local, nullptr);
    return true;
  }
  return QFile::rename(local, target);
}

}  // namespace app::media
