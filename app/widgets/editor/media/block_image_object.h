#pragma once
// Draws the block images of an editor's document: a block of its own holding one object
// character (blockImageObjectType) whose address is a data URI or anything else. The
// picture is shown at its display width (the width fraction, or the natural size rule
// with the height reference 400), turned by its quarter turns, placed left, centred or
// right, with its caption line 4 below. An address that is not a data URI shows the
// unsupported-image box; addresses are never fetched from the network. A data URI that
// does not decode shows nothing. Pictures come from the inline images' decode cache.

#include <QObject>
#include <QPointer>
#include <QTextObjectInterface>

#include "app/core/editor/media/image_metrics.h"

class QTextDocument;

namespace app::widgets::editor {

class InlineImageObject;
struct InlineImageView;

class BlockImageObject : public QObject, public QTextObjectInterface {
  Q_OBJECT
  Q_INTERFACES(QTextObjectInterface)
 public:
  // Registers itself as the handler of block images in the document's layout.
  BlockImageObject(QTextDocument* document, InlineImageObject* pictures);

  QSizeF intrinsicSize(QTextDocument* doc, int posInDocument, const QTextFormat& format) override;
  void drawObject(QPainter* painter, const QRectF& rect, QTextDocument* doc, int posInDocument,
                  const QTextFormat& format) override;

  // Where the picture and caption stand in the block of the image with this format.
  app::editor::BlockImageLayout layoutOf(const QTextDocument& doc, const QTextFormat& format);

 private:
  QPointer<InlineImageObject> pictures_;
};

}  // namespace app::widgets::editor
