/*
 * Takes an image file from the chooser to the caret. insertFile() refuses missing and oversized
 * files at once, lets a worker read and test-decode the rest, then gives the bytes to ImagePaste
 * to store and insert. While that runs, the busy count is raised and the insert is registered as
 * an edit under way; both are wound up before the returned future is resolved. Refusals and
 * failures go through fail(), as a signal and a toast.
 */
#include "app/widgets/editor/media/image_picker.h"

#include "app/widgets/editor/rich_text_editor.h"

#include <QBuffer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageReader>
#include <QPromise>
#include <QTextEdit>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <memory>

#include "app/core/foundation/pending_saves.h"
#include "app/widgets/editor/media/editor_media.h"
#include "app/widgets/editor/media/image_paste.h"
#include "app/widgets/toast/center_toast.h"
#include "common/futures.h"

namespace app::widgets::editor {

namespace {

enum class ReadResult { ok, unreadable, notAPicture };

struct Read {
  // Unreadable is the starting value, so the early returns in readPicture() and a worker result
  // that cannot be taken both report a file that could not be read.
  ReadResult result = ReadResult::unreadable;
  QByteArray bytes;
};

// Runs on a worker: the file's bytes, and whether they decode as a picture (the format
// is told by the content; the name may lie).
Read readPicture(const QString& path) {
  Read out;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return out;
  out.bytes = file.readAll();
  if (file.error() != QFile::NoError) return out;
  QBuffer buffer(&out.bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  // Only whether the picture decodes matters here, so turning it by its metadata is skipped.
  reader.setAutoTransform(false);
  // A small copy is enough to know the picture decodes (JPEG even decodes it scaled).
  const QSize size = reader.size();
  if (size.isValid() && size.width() > 64) {
    // 4000 x 3000 becomes 64 x 48. For 10000 x 20 the height works out as 0 and is raised to 1,
    // since an empty size is no use for scaling. The product is taken in 64 bits so that a huge
    // height cannot overflow.
    reader.setScaledSize(QSize(64, std::max(1, int(qint64(size.height()) * 64 / size.width()))));
  }
  out.result = reader.read().isNull() ? ReadResult::notAPicture : ReadResult::ok;
  return out;
}

}  // namespace

// "photo.JPG" gives "jpg", "a.b.png" gives "png", and a name ending in a dot gives an empty text.
QString pickedImageExtension(const QString& fileName) {
  const QString name = QFileInfo(fileName).fileName();
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  if (dot < 0) return QStringLiteral("png");
  return name.mid(dot + 1).toLower();
}

ImageFilePicker::ImageFilePicker(EditorMedia* media, ImagePaste* paste)
    : QObject(media), media_(media), paste_(paste) {
  chooser_ = [](QWidget* parent) {
    return QFileDialog::getOpenFileName(parent, QString(), QString(),
                                        QStringLiteral("图片 (*.png *.jpg *.jpeg *.gif *.webp)"));
  };
}

void ImageFilePicker::pick() {
  if (!media_ || !chooser_) return;
  const QString path = chooser_(media_->editor());
  if (path.isEmpty()) return;
  insertFile(path);
}

void ImageFilePicker::fail(const QString& message) {
  emit failed(message);
  if (media_ && media_->editor()) showCenterToast(media_->editor(), message);
}

// A count, since inserts may overlap. The signal marks only the change between idle and busy: two
// overlapping inserts emit true when the first starts and false when the last ends.
void ImageFilePicker::setBusy(int delta) {
  const bool was = busy();
  busy_ += delta;
  if (was != busy()) emit busyChanged(busy());
}

QFuture<bool> ImageFilePicker::insertFile(const QString& path) {
  auto promise = vorlenta::futures::makePromise<bool>();
  QFuture<bool> result = promise->future();
  const QFileInfo info(path);
  const QString name = info.fileName();
  // Also turns away folders and paths that do not exist.
  if (!info.isFile()) {
    fail(QStringLiteral("无法读取图片：") + name);
    vorlenta::futures::resolve(promise, false);
    return result;
  }
  // Checked before a byte is read: a multi-gigabyte file never reaches memory.
  if (info.size() > kMaxFileBytes) {
    fail(QStringLiteral("图片过大，无法插入（上限 50 MB）"));
    vorlenta::futures::resolve(promise, false);
    return result;
  }
  // Balanced by setBusy(-1) in finish(). The refusals above return before this point and leave the
  // count alone.
  setBusy(+1);
  // Until the picture is in the document (or has failed), the insert is an edit under
  // way of the editor: its owner's saves, a quit or an account change let it land and
  // save it with the rest.
  std::function<void()> landed = [] {};
  // A RichTextEditor hands back the function that ends the edit. For any other editor PendingSaves
  // follows the future itself, and landed stays a no-op.
  if (auto* editor = media_ ? qobject_cast<RichTextEditor*>(media_->editor()) : nullptr) landed = editor->beginEdit();
  else PendingSaves::trackEdit(QFuture<void>(result));
  QPointer<ImageFilePicker> self(this);
  const QString ext = pickedImageExtension(name);
  vorlenta::futures::whenDone(QtConcurrent::run([path] { return readPicture(path); }),
                              [self, promise, name, ext, landed](QFuture<Read> done) {
                                Read read;
                                try {
                                  read = vorlenta::futures::takeResult(done);
                                } catch (...) {
                                }
                                // With the picker gone there is no count to lower and nobody to
                                // tell, but the edit must still end and the promise be resolved,
                                // or those waiting on them would be left waiting.
                                if (!self) {
                                  landed();
                                  vorlenta::futures::resolve(promise, false);
                                  return;
                                }
                                // The common end of the remaining paths, to be called once per
                                // insert. It checks self again because the picker may go away
                                // while the picture is being stored.
                                const auto finish = [self, promise, landed](bool ok) {
                                  if (self) self->setBusy(-1);
                                  landed();
                                  vorlenta::futures::resolve(promise, ok);
                                };
                                // A paste object that has gone is reported like an unreadable
                                // file.
                                if (read.result != ReadResult::ok || !self->paste_) {
                                  self->fail(read.result == ReadResult::notAPicture
                                                 ? QStringLiteral("无法识别的图片：") + name
                                                 : QStringLiteral("无法读取图片：") + name);
                                  finish(false);
                                  return;
                                }
                                vorlenta::futures::whenDone(
                                    self->paste_->insertImageBytes(read.bytes, ext),
                                    [self, finish](QFuture<bool> stored) {
                                      // Stays false when the result cannot be taken, for example
                                      // because the future was cancelled.
                                      bool ok = false;
                                      try {
                                        ok = vorlenta::futures::takeResult(stored);
                                      } catch (...) {
                                      }
                                      if (!ok && self) self->fail(QStringLiteral("图片保存失败"));
                                      finish(ok);
                                    });
                              });
  return result;
}

}  // namespace app::widgets::editor
