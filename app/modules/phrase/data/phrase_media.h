#pragma once
// What PhraseDao and the phrase copy need of the image store: the size of an image
// (to record it), a copy under a new reference, deleting files once the database
// change that released them has committed, and the image as a data URI. The app
// passes StorePhraseMedia (over the engine's image store); tests pass a fake. Every
// call is made on the GUI thread.

#include <QFuture>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace app::media {
class ImageStore;
class MediaHolds;
}

namespace app::phrase {

struct StoredImage {
  QString ref;
  qint64 size = 0;
};

class PhraseMedia {
 public:
  virtual ~PhraseMedia() = default;
  // The byte count of the image when it can be read here; none when it is missing.
  virtual QFuture<std::optional<qint64>> imageSize(const QString& ref) = 0;
  // A copy of the image under a new reference; none when it cannot be read.
  virtual QFuture<std::optional<StoredImage>> copyImage(const QString& ref) = 0;
  // Deletes the files (a missing one is no error); reports its own failures.
  virtual void deleteImages(const QStringList& refs) = 0;
  // "data:image/<ext>;base64,..."; none when the image is missing.
  virtual QFuture<std::optional<QString>> readAsDataUri(const QString& ref) = 0;
  // Stores a pasted picture under a new reference (a picture over the image size limit
  // is shrunk, never refused) and answers the reference; fails when it cannot be stored.
  virtual QFuture<QString> saveImage(const QByteArray& bytes, const QString& ext) = 0;
  // The holds that keep pictures an open editor can name again; none: no holds.
  virtual std::shared_ptr<media::MediaHolds> holds() const { return nullptr; }
};

class StorePhraseMedia : public PhraseMedia {
 public:
  // The store must outlive this object.
  explicit StorePhraseMedia(const media::ImageStore& images) : images_(images) {}

  QFuture<std::optional<qint64>> imageSize(const QString& ref) override;
  QFuture<std::optional<StoredImage>> copyImage(const QString& ref) override;
  void deleteImages(const QStringList& refs) override;
  QFuture<std::optional<QString>> readAsDataUri(const QString& ref) override;
  QFuture<QString> saveImage(const QByteArray& bytes, const QString& ext) override;
  std::shared_ptr<media::MediaHolds> holds() const override;

 private:
  const media::ImageStore& images_;
};

}  // namespace app::phrase
