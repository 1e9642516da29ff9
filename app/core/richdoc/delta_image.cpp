#include "app/core/richdoc/delta_image.h"

#include <QPromise>
#include <QThreadPool>
#include <exception>
#include <stdexcept>
#include <utility>
#include <vector>

#include "app/core/richdoc/delta_image_refs.h"
#include "common/futures.h"

namespace app::richdoc {
namespace {

RefMap toRefMap(const DeltaImage::RefMap& map) {
  RefMap out;
  for (auto it = map.cbegin(); it != map.cend(); ++it) out.emplace(it.key().toStdString(), it.value().toStdString());
  return out;
}

// The value of a finished store future; throws the store's error, or an error of our
// own when the store dropped the request without an answer.
template <class T>
T valueOf(QFuture<T>& future) {
  return vorlenta::futures::takeResult(future, "image store gave no answer");
}

// Asks the store for one image after another. `Step` is the job's description:
//   count()                      number of store requests
//   request(i) -> QFuture<T>     the i-th request
//   apply(i, T)                  puts the i-th answer into the operations
//   text()                       the converted text
template <class T, class Step>
class StoreSequence : public std::enable_shared_from_this<StoreSequence<T, Step>> {
 public:
  explicit StoreSequence(Step step) : step_(std::move(step)) { promise_.start(); }
  // A store future that is cancelled drops its continuation, and with it the sequence,
  // unanswered: that fails the conversion too.
  ~StoreSequence() {
    if (!promise_.future().isFinished()) {
      fail(std::make_exception_ptr(std::runtime_error("image store gave no answer")));
    }
  }

  QFuture<QString> future() { return promise_.future(); }

  void run() {
    while (next_ < step_.count()) {
      QFuture<T> pending;
      try {
        pending = step_.request(next_);
      } catch (...) {
        fail(std::current_exception());
        return;
      }
      if (!pending.isFinished()) {
        pending | vorlenta::futures::then([self = this->shared_from_this()](QFuture<T> done) {
          if (self->take(done)) self->run();
        });
        return;
      }
      if (!take(pending)) return;
    }
    // The converted text holds every picture: writing it (megabytes for a few large
    // pictures) runs on a worker, not on the thread that delivered the last answer
    // (often the GUI thread).
    QThreadPool::globalInstance()->start([self = this->shared_from_this()] {
      try {
        self->promise_.addResult(self->step_.text());
        self->promise_.finish();
      } catch (...) {
        self->fail(std::current_exception());
      }
    });
  }

 private:
  bool take(QFuture<T>& done) {
    try {
      step_.apply(next_, valueOf(done));
      ++next_;
      return true;
    } catch (...) {
      fail(std::current_exception());
      return false;
    }
  }

  void fail(std::exception_ptr error) {
    promise_.setException(error);
    promise_.finish();
  }

  Step step_;
  std::size_t next_ = 0;
  QPromise<QString> promise_;
};

template <class T, class Step>
QFuture<QString> runSequence(Step step) {
  auto sequence = std::make_shared<StoreSequence<T, Step>>(std::move(step));
  QFuture<QString> future = sequence->future();
  sequence->run();
  return future;
}

void requireStore(const std::shared_ptr<DeltaImageStore>& store) {
  if (!store) throw std::invalid_argument("no image store");
}

struct DecodeStep {
  Json ops;
  std::vector<StoredImage> images;
  std::shared_ptr<DeltaImageStore> store;

  std::size_t count() const { return images.size(); }
  QFuture<std::optional<QString>> request(std::size_t i) {
    requireStore(store);
    return store->readAsDataUri(QString::fromStdString(images[i].ref));
  }
  void apply(std::size_t i, const std::optional<QString>& dataUri) {
    setEditorImage(ops, images[i], dataUri ? std::optional<std::string>(dataUri->toStdString()) : std::nullopt);
  }
  QString text() const { return QString::fromStdString(vorlenta::json::dump(ops)); }
};

// Pictures the editor holds whose file the store has lost are written back under their
// reference before the text is stored.
struct RestoreStep {
  std::shared_ptr<const Json> ops;
  std::vector<StoredImage> images;
  std::shared_ptr<DeltaImageStore> store;

  std::size_t count() const { return images.size(); }
  QFuture<bool> request(std::size_t i) {
    requireStore(store);
    return store->restore(QString::fromStdString(images[i].ref), QString::fromStdString(pictureOf(*ops, images[i].op)));
  }
  void apply(std::size_t, bool) {}
  QString text() const { return {}; }
};

struct EncodeStep {
  Json ops;
  std::vector<std::size_t> toSave;
  qint64 byteLimit;
  std::shared_ptr<DeltaImageStore> store;

  std::size_t count() const { return toSave.size(); }
  QFuture<QString> request(std::size_t i) {
    requireStore(store);
    return store->saveBase64(QString::fromStdString(pictureToSave(ops, toSave[i])), byteLimit);
  }
  void apply(std::size_t i, const QString& ref) { setSavedImage(ops, toSave[i], ref.toStdString()); }
  QString text() const { return QString::fromStdString(vorlenta::json::dump(ops)); }
};

}  // namespace

QFuture<QString> DeltaImage::decodeForEditor(const QString& storedText, std::shared_ptr<DeltaImageStore> store) {
  std::optional<Json> ops = parseDeltaOps(storedText.toStdString());
  if (!ops) return vorlenta::futures::readyFuture(storedText);
  std::vector<StoredImage> images = storedImages(*ops);
  return runSequence<std::optional<QString>>(DecodeStep{std::move(*ops), std::move(images), std::move(store)});
}

QFuture<QString> DeltaImage::encodeForStorage(const QString& editorText, const RefMap& refMap, qint64 byteLimit,
                                              std::shared_ptr<DeltaImageStore> store) {
  std::optional<Json> ops = parseDeltaOps(editorText.toStdString());
  if (!ops) return vorlenta::futures::readyFuture(editorText);
  const app::richdoc::RefMap map = toRefMap(refMap);
  std::vector<StoredImage> held = picturesWithRefs(*ops, map);
  auto encode = [map, byteLimit, store](Json stored) {
    std::vector<std::size_t> toSave = convertImagesForStorage(stored, map);
    return runSequence<QString>(EncodeStep{std::move(stored), std::move(toSave), byteLimit, store});
  };
  if (held.empty() || !store) return encode(std::move(*ops));
  auto shared = std::make_shared<Json>(std::move(*ops));
  return runSequence<bool>(RestoreStep{shared, std::move(held), store})
      | vorlenta::futures::then([shared, encode](const QString&) { return encode(std::move(*shared)); })
      | vorlenta::futures::unwrap();
}

QSet<QString> DeltaImage::collectRefUuids(const QString& storedText) {
  QSet<QString> refs;
  for (const std::string& r : app::richdoc::collectRefUuids(storedText.toStdString())) {
    refs.insert(QString::fromStdString(r));
  }
  return refs;
}

QSet<QString> DeltaImage::collectEditorRefs(const QString& editorText) {
  QSet<QString> refs;
  for (const std::string& r : app::richdoc::collectEditorRefs(editorText.toStdString())) refs.insert(QString::fromStdString(r));
  return refs;
}

QString DeltaImage::replaceRefs(const QString& storedText, const RefMap& refMap) {
  std::optional<std::string> replaced = app::richdoc::replaceRefs(storedText.toStdString(), toRefMap(refMap));
  return replaced ? QString::fromStdString(*replaced) : storedText;
}

}  // namespace app::richdoc
