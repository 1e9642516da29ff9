/*
 * Turns clipboard text, a clipboard bitmap or file bytes into an image at the caret through a
 * chain of asynchronous steps. pasteImage() tries a parsed payload first and falls back to
 * pasteBitmap(), which shares insertImageBytes() with picked files. Pictures to be stored pass
 * through storeAndInsert(), and insert() builds the placeholder for EditorMedia. Each step waits
 * through await(), which drops its callbacks once the paste object is gone, and the outcome
 * travels back through a done callback into the returned future.
 */
#include "app/widgets/editor/media/image_paste.h"

#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>

#include "app/core/editor/media/image_payload.h"
#include "app/widgets/editor/media/editor_media.h"
#include "common/futures.h"

namespace app::widgets::editor {

using namespace app::editor;

namespace {

QFuture<bool> ready(bool value) { return QtFuture::makeReadyFuture(value); }

// Calls `ok(value)` or `failed()` on the main thread when `f` has finished, unless the
// paste object is gone by then.
template <class T, class Ok, class Failed>
void await(QFuture<T> f, QPointer<ImagePaste> self, Ok ok, Failed failed) {
  vorlenta::futures::whenDone(f, [self, ok, failed](QFuture<T> done) {
    if (!self) return;
    // Stays empty when taking the result throws, and then failed() runs. When T is itself an
    // optional, an empty answer still counts as a value and reaches ok(), so those callbacks check
    // for it themselves.
    std::optional<T> value;
    try {
      value = vorlenta::futures::takeResult(done);
    } catch (...) {
    }
    if (value) ok(*value);
    else failed();
  });
}

}  // namespace

QString imageDataUri(const QByteArray& bytes, const QString& ext) {
  return QStringLiteral("data:image/") + ext + QStringLiteral(";base64,") + QString::fromLatin1(bytes.toBase64());
}

ImagePaste::ImagePaste(EditorMedia* media, std::shared_ptr<richdoc::DeltaImageStore> store, PngReader readPng)
    : QObject(media), media_(media), store_(std::move(store)), readPng_(std::move(readPng)) {}

bool ImagePaste::insert(const QString& dataUri, const std::optional<QString>& ref, const QString& caption, int turns,
                        const QStringList& styles, std::optional<double> width) {
  if (!media_) return false;
  richdoc::InlineImagePlaceholder image;
  image.dataUri = dataUri.toStdString();
  if (ref && !ref->isEmpty()) image.ref = ref->toStdString();
  // Keeps the turns within 0 to 3, for negative values too: 5 becomes 1 and -1 becomes 3.
  image.rotationTurns = turns & 3;
  for (const QString& s : styles) image.styles.push_back(s.toStdString());
  image.caption = caption.toStdString();
  image.widthPercent = width;
  media_->insertImageAtCaret(std::move(image));
  return true;
}

// Saves first, then reads the picture back by its new reference. done(false) comes only from a
// failed save, before anything was inserted, so the caller may try another source without
// inserting twice.
void ImagePaste::storeAndInsert(const QString& dataUri, const QString& caption, int turns, const QStringList& styles,
                                std::optional<double> width, Done done) {
  auto store = store_;
  QPointer<ImagePaste> self(this);
  await(
      store->saveBase64(dataUri, kImageByteLimit), self,
      [this, self, store, dataUri, caption, turns, styles, width, done](const QString& ref) {
        // The stored (shrunk) picture goes into the document; the original when it cannot be read back.
        await(
            store->readAsDataUri(ref), self,
            [this, ref, dataUri, caption, turns, styles, width, done](const std::optional<QString>& uri) {
              insert(uri ? *uri : dataUri, ref, caption, turns, styles, width);
              done(true);
            },
            [this, ref, dataUri, caption, turns, styles, width, done] {
              // The save has succeeded, so the reference is still valid and goes in with the
              // original data.
              insert(dataUri, ref, caption, turns, styles, width);
              done(true);
            });
      },
      [done] { done(false); });
}

namespace {

// Shared by the callbacks of one request, of which one calls finish(). If none does, because the
// paste object went away, QPromise cancels the future when the last share is released.
struct Pending {
  QPromise<bool> promise;
  void finish(bool value) {
    promise.addResult(value);
    promise.finish();
  }
};

}  // namespace

QFuture<bool> ImagePaste::pasteImage(const QString& clipboardText) {
  if (!media_) return ready(false);
  auto pending = std::make_shared<Pending>();
  pending->promise.start();
  QFuture<bool> result = pending->promise.future();
  const Done done = [pending](bool ok) { pending->finish(ok); };
  QPointer<ImagePaste> self(this);
  // Both lead to the clipboard bitmap: this one after a step that failed or found no payload,
  // orBitmap when storeAndInsert() reports false.
  const auto bitmap = [this, done] { pasteBitmap(done); };
  const auto orBitmap = [this, done](bool ok) {
    if (ok) done(true);
    else pasteBitmap(done);
  };
  // A payload may be megabytes of JSON: it is parsed on a worker.
  await(
      QtConcurrent::run([clipboardText] { return parseImagePayload(clipboardText); }), self,
      [this, self, done, bitmap, orBitmap](const std::optional<ImagePayload>& payload) {
        if (!payload || !media_) {
          bitmap();
          return;
        }
        // Copied, because the callbacks below run after this one has returned.
        const ImagePayload p = *payload;
        if (p.ref && store_) {
          // The stored picture is preferred; it goes in under a new reference.
          await(
              store_->readAsDataUri(*p.ref), self,
              [this, p, done, orBitmap](const std::optional<QString>& uri) {
                if (!uri) {
                  // The store has no picture for this reference, so the payload's own url goes in
                  // without one.
                  insert(p.url, std::nullopt, p.caption, p.rotationTurns, p.styles, p.widthPercent);
                  done(true);
                  return;
                }
                storeAndInsert(*uri, p.caption, p.rotationTurns, p.styles, p.widthPercent, orBitmap);
              },
              bitmap);
          return;
        }
        // Base64 makes 4 characters of 3 bytes, so the byte limit becomes a length: 2097152 / 3 =
        // 699050, times 4 is 2796200, plus 64 gives 2796264 characters. A longer url takes this
        // branch.
        if (store_ && p.url.size() > kImageByteLimit / 3 * 4 + 64) {
          // Too large to keep in the document as it is: stored (and so shrunk) first.
          storeAndInsert(p.url, p.caption, p.rotationTurns, p.styles, p.widthPercent, orBitmap);
          return;
        }
        insert(p.url, std::nullopt, p.caption, p.rotationTurns, p.styles, p.widthPercent);
        done(true);
      },
      bitmap);
  return result;
}

// The last source pasteImage() tries: a missing reader or store, an empty picture and a failed
// insert all end in done(false), which leaves the text to the caller.
void ImagePaste::pasteBitmap(Done done) {
  if (!readPng_ || !store_) {
    done(false);
    return;
  }
  QPointer<ImagePaste> self(this);
  await(
      readPng_(), self,
      [this, self, done](const std::optional<QByteArray>& png) {
        if (!png || png->isEmpty()) {
          done(false);
          return;
        }
        await(insertImageBytes(*png, QStringLiteral("png")), self, [done](bool ok) { done(ok); },
              [done] { done(false); });
      },
      [done] { done(false); });
}

// The picture goes in without caption, turn, styles or width. An empty ext, as from a file name
// ending in a dot, is labelled png.
QFuture<bool> ImagePaste::insertImageBytes(const QByteArray& bytes, const QString& ext) {
  if (!store_) return ready(false);
  auto pending = std::make_shared<Pending>();
  pending->promise.start();
  QFuture<bool> result = pending->promise.future();
  // Encoding a large bitmap is kept off the GUI thread; the store shrinks it there too.
  await(
      QtConcurrent::run([bytes, ext] { return imageDataUri(bytes, ext.isEmpty() ? QStringLiteral("png") : ext); }),
      QPointer<ImagePaste>(this),
      [this, pending](const QString& uri) {
        storeAndInsert(uri, {}, 0, {}, std::nullopt, [pending](bool ok) { pending->finish(ok); });
      },
      [pending] { pending->finish(false); });
  return result;
}

}  // namespace app::widgets::editor
