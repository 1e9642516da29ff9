#pragma once
// Inserting an image file at the caret: the open-file dialog ("图片": png, jpg, jpeg,
// gif, webp), then the file is read and checked on a worker thread, shrunk to the image
// size limit and stored (ImagePaste), and the stored picture is inserted. The GUI thread
// never reads or decodes the file. A file above 50 MB is refused before it is read; a
// file that does not decode as a picture is not inserted. Both say why in a toast and
// through failed(). From the read until the picture is in, the insert counts as an
// edit under way (PendingSaves): a quit or an account change waits for it.
//
// Construct one per editor: `new ImageFilePicker(media, paste)`; the toolbar's
// "插入图片" calls pick().

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <functional>

namespace app::widgets::editor {

class EditorMedia;
class ImagePaste;

// The extension of a picked file: the lower-case text after the last "."; "png" when
// the name has none.
QString pickedImageExtension(const QString& fileName);

class ImageFilePicker : public QObject {
  Q_OBJECT
 public:
  static constexpr qint64 kMaxFileBytes = 50LL * 1024 * 1024;
  // Answers the chosen path; empty when cancelled.
  using FileChooser = std::function<QString(QWidget* parent)>;

  ImageFilePicker(EditorMedia* media, ImagePaste* paste);
  void setFileChooser(FileChooser chooser) { chooser_ = std::move(chooser); }

  // The dialog, then insertFile.
  void pick();
  // True when the picture was stored and inserted (or stored while the caret was not in
  // a paragraph); false when it was refused or the store failed.
  QFuture<bool> insertFile(const QString& path);
  bool busy() const { return busy_ > 0; }

 signals:
  void busyChanged(bool busy);
  void failed(const QString& message);

 private:
  void fail(const QString& message);
  void setBusy(int delta);

  QPointer<EditorMedia> media_;
  QPointer<ImagePaste> paste_;
  FileChooser chooser_;
  int busy_ = 0;
};

}  // namespace app::widgets::editor
