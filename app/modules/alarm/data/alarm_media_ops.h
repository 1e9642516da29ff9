#pragma once
// What AlarmDao needs of the media stores: copying an image for a task copy, and
// deleting local media files once the database change that released them has
// committed. The app passes StoreMediaOps (over the engine's image and attachment
// stores); tests pass a fake.

#include <QFuture>
#include <QString>

#include <optional>
#include <vector>

namespace app::alarm {

// One local media file, named by its reference in its store.
struct MediaFile {
  enum class Store { image, attachment };
  Store store = Store::image;
  QString ref;

  friend bool operator==(const MediaFile&, const MediaFile&) = default;
};
using MediaFiles = std::vector<MediaFile>;

class AlarmMediaOps {
 public:
  virtual ~AlarmMediaOps() = default;

  // Stores a copy of the image of `ref` under a new reference and answers it; none
  // when there is no such image. Called on the GUI thread; the future may fail.
  virtual QFuture<std::optional<QString>> copyImage(const QString& ref) = 0;

  // Deletes these local files (a missing file is no error). Called on the GUI thread
  // after the database change committed; must not block, and reports its own errors.
  virtual void queueDelete(const MediaFiles& files) = 0;
};

}  // namespace app::alarm
