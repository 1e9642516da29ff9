/*
 * Measures and paints pictures that stand alone in a block of a text document. The size reported
 * to the layout and the painting both go through layoutOf, so the space reserved and the picture
 * drawn agree. That method combines the width, alignment, rotation and caption stored in the
 * format with the natural size and available width known to the shared picture object. Painting
 * then shows a placeholder box, the decoded picture or nothing, and adds the caption line on top
 * of that.
 */
#include "app/widgets/editor/media/block_image_object.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTextDocument>

#include <cmath>

#include "app/widgets/editor/media/inline_image_object.h"
#include "app/widgets/editor/rich_doc_adapter.h"
#include "app/widgets/theme/icon_font.h"

namespace app::widgets::editor {

using namespace app::editor;

namespace {

constexpr char16_t kBrokenImageGlyph = 0xe3ad;

QFont captionFont() {
  QFont f;
  f.setPixelSize(15);
  return f;
}

double captionHeight() { return std::ceil(QFontMetricsF(captionFont()).height()); }

QColor captionColor(bool dark) { return dark ? QColor(0xE6, 0xE1, 0xE5, 140) : QColor(0x1C, 0x1B, 0x1F, 140); }

}  // namespace

BlockImageObject::BlockImageObject(QTextDocument* document, InlineImageObject* pictures)
    : QObject(document), pictures_(pictures) {
  document->documentLayout()->registerHandler(blockImageObjectType, this);
}

BlockImageLayout BlockImageObject::layoutOf(const QTextDocument& doc, const QTextFormat& format) {
  const InlineImageView view = InlineImageView::of(doc, format);
  const bool unsupported = !view.isDataUri();
  std::optional<QSizeF> natural;
  if (!unsupported && pictures_) natural = pictures_->naturalSizeOf(view);
  const std::optional<double> fraction =
      format.hasProperty(prop::imageWidth) ? readWidthPercent(format.property(prop::imageWidth)) : std::nullopt;
  // A missing alignment reads as 0, which is centred. Out of range numbers are pulled in, so a
  // stored 5 counts as 1, right.
  const int align = std::clamp(format.intProperty(prop::imageAlign), -1, 1);
  // The width 400 stands in when the picture object is gone, and on the next line when its width
  // is still 0.
  const double available = pictures_ ? pictures_->availableWidth() : 400;
  return blockImageLayout(available > 0 ? available : 400, fraction, natural, view.rotationTurns, align,
                          view.caption.isEmpty() ? 0 : captionHeight(), unsupported);
}

QSizeF BlockImageObject::intrinsicSize(QTextDocument* doc, int, const QTextFormat& format) {
  return layoutOf(*doc, format).total;
}

void BlockImageObject::drawObject(QPainter* painter, const QRectF& rect, QTextDocument* doc, int,
                                  const QTextFormat& format) {
  if (!pictures_) return;
  const InlineImageView view = InlineImageView::of(*doc, format);
  const BlockImageLayout l = layoutOf(*doc, format);
  const bool dark = pictures_->dark();
  const QRectF box = l.picture.translated(rect.topLeft());
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  painter->setRenderHint(QPainter::SmoothPixmapTransform);
  if (!view.isDataUri()) {
    painter->setPen(Qt::NoPen);
    painter->setBrush(QColor(0, 0, 0, 20));
    painter->drawRoundedRect(box, 6, 6);
    painter->setPen(QColor(0, 0, 0, 66));
    painter->setFont(iconFont(24));
    painter->drawText(box, Qt::AlignCenter, iconText(kBrokenImageGlyph));
  } else if (box.height() > 0 && !pictures_->decodeFailed(view.key)) {
    // The layout box has the turned shape, so an odd number of quarter turns swaps its sides back:
    // a 100 by 200 box with one turn gives a 200 by 100 target, which the rotation fits into the
    // box again.
    const QSizeF upright = view.rotationTurns % 2 ? box.size().transposed() : box.size();
    const QImage* pic = pictures_->pictureFor(view, pictures_->decodeWidthFor(view, upright.width()));
    QPainterPath clip;
    clip.addRect(box);
    // Set before the painter is moved and turned, because the path is in the coordinates of the
    // unturned box.
    painter->setClipPath(clip, Qt::IntersectClip);
    // With the origin at the centre of the box the rotation turns the picture in place, and the
    // target rectangle is laid around (0, 0).
    painter->translate(box.center());
    painter->rotate(90.0 * view.rotationTurns);
    const QRectF target(-upright.width() / 2, -upright.height() / 2, upright.width(), upright.height());
    if (pic && !pic->isNull()) painter->drawImage(target, *pic);
  }
  painter->restore();
  // Drawn after the restore, so the caption is neither turned nor clipped to the picture.
  if (l.caption) {
    painter->save();
    const QRectF line = l.caption->translated(rect.topLeft());
    painter->setFont(captionFont());
    painter->setPen(captionColor(dark));
    const QString text = painter->fontMetrics().elidedText(view.caption, Qt::ElideRight, int(line.width()));
    painter->drawText(line, Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine, text);
    painter->restore();
  }
}

}  // namespace app::widgets::editor
