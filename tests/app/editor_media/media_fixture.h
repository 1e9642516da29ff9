#pragma once
// Editors with images for the media tests.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFuture>
#include <QImage>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <gtest/gtest.h>
#include <memory>

#include "app/core/richdoc/rich_doc.h"
#include "app/widgets/editor/media/editor_media.h"
#include "app/widgets/editor/media/inline_image_object.h"
#include "app/widgets/editor/rich_doc_adapter.h"
#include "app/widgets/editor/rich_text_editor.h"
#include "support/png_bytes.h"
#include "support/qt_test_util.h"

namespace mediatest {

using namespace app::richdoc;
using namespace app::widgets::editor;

inline QByteArray pngBytes(int w, int h, QColor color = QColor(0x3B, 0x6E, 0xE8)) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(color);
  QPainter p(&image);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(255, 200, 60));
  p.drawEllipse(QRectF(w * 0.6, h * 0.15, w * 0.2, w * 0.2));
  p.setBrush(QColor(40, 140, 90));
  p.drawPolygon(QPolygonF({QPointF(0, h), QPointF(w * 0.35, h * 0.35), QPointF(w * 0.7, h)}));
  p.end();
  return toPngBytes(image);
}

inline std::string pngUri(int w, int h, QColor color = QColor(0x3B, 0x6E, 0xE8)) {
  return "data:image/png;base64," + pngBytes(w, h, color).toBase64().toStdString();
}

inline InlineImagePlaceholder image(std::string uri) {
  InlineImagePlaceholder i;
  i.dataUri = std::move(uri);
  return i;
}

// "ab" + image + "cd" and whatever else the caller adds.
inline RichText textWithImage(const InlineImagePlaceholder& img, const std::string& before = "ab",
                              const std::string& after = "cd") {
  RichText t(before);
  t.appendImage(img);
  t.append(after);
  return t;
}

struct Editor {
  std::unique_ptr<RichTextEditor> widget;
  EditorMedia* media = nullptr;

  explicit Editor(const RichDoc& doc, QSize size = QSize(820, 600)) {
    widget = std::make_unique<RichTextEditor>(QString(), QString());
    widget->resize(size);
    media = new EditorMedia(widget.get());
    widget->document()->setUndoRedoEnabled(false);
    loadRichDoc(*widget->document(), doc);
    widget->document()->setUndoRedoEnabled(true);
    widget->show();
    settle();
  }
  void settle() {
    media->images()->waitForDecodes();
    QCoreApplication::processEvents();
    widget->document()->documentLayout()->documentSize();  // lays out
    QCoreApplication::processEvents();
  }
  // The inline image format at the given block and offset.
  QTextCharFormat formatAt(int block, int offset) const {
    const QTextBlock b = widget->document()->findBlockByNumber(block);
    QTextCursor c(widget->document());
    c.setPosition(b.position() + offset + 1);
    return c.charFormat();
  }
};

// The future's value once it has finished. Its continuations need the event loop, so a
// future that never finishes fails the test instead of blocking it on the result.
template <typename T>
T waitFor(QFuture<T> f) {
  if (!testutil::waitUntil([&] { return f.isFinished(); }, 120000)) {
    ADD_FAILURE() << "the future never finished";
    return T();
  }
  return f.result();
}

}  // namespace mediatest
