#pragma once
// Pasting images into an editor, image first: a clipboard image payload (plain text
// JSON, image_payload.h) is inserted as it describes; otherwise a bitmap that the host
// reads from the system clipboard is stored in the image store, shrunk to the image
// size limit, and inserted with its new reference. A picked image file goes the same way.
//
// A payload that carries an image-store reference is stored under a new reference, so
// that two documents never share one image file; a payload whose data URI is larger
// than the limit is stored (and so shrunk) before it is inserted. Parsing a payload and
// encoding a bitmap run on a worker thread; the store shrinks off the GUI thread.

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

#include "app/core/richdoc/delta_image.h"

namespace app::widgets::editor {

class EditorMedia;

class ImagePaste : public QObject {
  Q_OBJECT
 public:
  // The clipboard's picture as PNG bytes; none when it holds none.
  using PngReader = std::function<QFuture<std::optional<QByteArray>>()>;
  static constexpr qint64 kImageByteLimit = 2097152;

  ImagePaste(EditorMedia* media, std::shared_ptr<richdoc::DeltaImageStore> store, PngReader readPng);

  // Tries the payload in `clipboardText`, then the host's bitmap. The future answers true
  // when an image was taken (also when the caret was not in a paragraph and nothing was
  // inserted), false when the caller should paste the text.
  QFuture<bool> pasteImage(const QString& clipboardText);
  // Stores and inserts image file bytes (the extension is the caller's guess).
  QFuture<bool> insertImageBytes(const QByteArray& bytes, const QString& ext);

 private:
  using Done = std::function<void(bool)>;
  void pasteBitmap(Done done);
  // Stores the picture under a new reference and inserts the stored picture; `done`
  // gets false when the store failed (nothing was inserted then).
  void storeAndInsert(const QString& dataUri, const QString& caption, int turns, const QStringList& styles,
                      std::optional<double> width, Done done);
  bool insert(const QString& dataUri, const std::optional<QString>& ref, const QString& caption, int turns,
              const QStringList& styles, std::optional<double> width);

  QPointer<EditorMedia> media_;
  std::shared_ptr<richdoc::DeltaImageStore> store_;
  PngReader readPng_;
};

// "data:image/<ext>;base64,<bytes>".
QString imageDataUri(const QByteArray& bytes, const QString& ext);

}  // namespace app::widgets::editor
