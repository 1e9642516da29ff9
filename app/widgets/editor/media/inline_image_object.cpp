/*
 * Measures and paints the pictures of a text document as text objects of its layout. The layout
 * asks intrinsicSize for the space and drawObject for the painting; both read the character format
 * into an InlineImageView and derive the same Geometry from it. Pixels come from a cache; on a
 * miss a worker decodes the data URI, and onDecoded stores the result from the event loop, lays
 * the image out again if its size changed and emits pictureReady. Natural sizes and failures are
 * remembered by image key, cached pixels and running decodes by key and decode width.
 */
#include "app/widgets/editor/media/inline_image_object.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QFontMetricsF>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QTextBlock>
#include <QTextDocument>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>

#include "app/core/editor/media/image_metrics.h"
#include "app/core/editor/media/image_size_probe.h"
#include "app/widgets/editor/rich_doc_adapter.h"
#include "app/widgets/theme/theme_colors.h"
#include "app/widgets/theme/theme_tints.h"
#include "common/futures.h"

namespace app::widgets::editor {

using namespace app::editor;

namespace {

constexpr double kFrameWidth = 5;
constexpr double kOuterRadius = 12;
constexpr double kCaptionGap = 3;
constexpr double kCaptionSize = 15;
constexpr double kMissingSide = 200;
// The header of a picture is read from at most this many decoded bytes.
constexpr qsizetype kHeaderBytes = 256 * 1024;
// The start that holds the size of most pictures (the size found in a start is the one
// found in the longer header: the reader takes the same steps on the same bytes).
constexpr qsizetype kQuickHeaderBytes = 4 * 1024;
// The cost of a cached picture is counted in KiB, so this allows 256 MiB of pixels.
constexpr qint64 kCacheKiB = 256 * 1024;

// What a decode hands back. A null image with onGuiThread unset means failure, which is also the
// state of a default-constructed value.
struct Decoded {
  QImage image;
  QSize natural;  // the picture's own size, when the reader knows it
  bool onGuiThread = false;  // a format that is read on the GUI thread only
};

// The format of a picture by its first bytes: the raster formats that are read on
// workers, and SVG, which is read on the GUI thread (its renderer is not safe off it).
// Anything else is no picture: content is never handed to format guessing.
QByteArray pictureFormat(const QByteArray& b) {
  if (b.startsWith("\x89PNG")) return "png";
  if (b.startsWith("\xFF\xD8")) return "jpeg";
  if (b.startsWith("GIF8")) return "gif";
  if (b.startsWith("BM")) return "bmp";
  // A RIFF container names its content in bytes 8 to 11, after the tag and a four byte length.
  if (b.size() >= 12 && b.startsWith("RIFF") && b.mid(8, 4) == "WEBP") return "webp";
  // White space before the markup is skipped. With an XML declaration the svg tag has to turn up
  // within the first 512 bytes.
  const QByteArray head = b.left(512).trimmed();
  if (head.startsWith("<svg") || (head.startsWith("<?xml") && head.contains("<svg"))) return "svg";
  return {};
}

// The data URI's bytes decoded at most `bucket` pixels wide.
Decoded decodePicture(const QByteArray& dataUri, int bucket, bool workerThread) {
  // Bytes that cannot be decoded or recognised return this empty value, which onDecoded treats as
  // a failed picture.
  Decoded out;
  const std::optional<QByteArray> bytes = decodeDataUriImage(dataUri);
  if (!bytes || bytes->isEmpty()) return out;
  const QByteArray format = pictureFormat(*bytes);
  if (format.isEmpty()) return out;
  // The worker just reports the format; the continuation in startDecode calls this function again
  // on the object's thread with workerThread false.
  if (workerThread && format == "svg") {
    out.onGuiThread = true;
    return out;
  }
  QBuffer buffer;
  buffer.setData(*bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, format);
  // Holds the reader to the format found above instead of letting it guess from the bytes.
  reader.setDecideFormatFromContent(false);
  // An orientation stored in the file is not applied, so the pixels keep the width and height the
  // header gives.
  reader.setAutoTransform(false);
  const QSize size = reader.size();
  out.natural = size;
  // Scales down while reading and leaves smaller pictures at their own size. With a bucket of 800,
  // 4000 by 3000 is read as 800 by 600; the lower bound of 1 keeps a very flat picture from
  // getting a height of 0.
  if (size.isValid() && size.width() > bucket && bucket > 0) {
    reader.setScaledSize(QSize(bucket, std::max(1, int(std::lround(double(size.height()) * bucket / size.width())))));
  } else if (!size.isValid() && bucket > 0) {
    // Formats without a size in their header (some SVGs) are drawn at the bucket width.
    reader.setScaledSize(QSize(bucket, bucket));
  }
  out.image = reader.read();
  if (!out.natural.isValid() && !out.image.isNull()) out.natural = out.image.size();
  return out;
}

}  // namespace

namespace {

const ThemePalette& paletteOf(bool dark) { return ThemeColors::of(dark ? Brightness::dark : Brightness::light); }
QColor editorCaptionColor(bool dark) { return paletteOf(dark).textSecondary; }

QFont editorCaptionFont() {
  QFont f;
  f.setPixelSize(int(kCaptionSize));
  return f;
}

QColor loadingFill(bool dark) { return ThemeTints::of(dark).subtleFill; }

}  // namespace

// A picture that could not be shown counts as waiting whatever its upload status says. Otherwise a
// server reference wins over a failure text, and a missing status means waiting.
ImageBadge imageBadgeState(bool failed, const std::optional<ImageMediaStatus>& status) {
  if (!failed && status && !status->serverRef.isEmpty()) return ImageBadge::synced;
  if (!failed && status && !status->failure.isEmpty()) return ImageBadge::uploadFailed;
  return ImageBadge::waiting;
}

QString imageBadgeTooltip(ImageBadge badge, const std::optional<ImageMediaStatus>& status) {
  switch (badge) {
    case ImageBadge::synced: return QStringLiteral("已同步");
    case ImageBadge::uploadFailed: return QStringLiteral("上传失败：") + (status ? status->failure : QString());
    case ImageBadge::waiting: break;
  }
  return QStringLiteral("等待同步中…");
}

// Collects what one image character says about its picture. Reference, width and natural size stay
// empty when the format lacks the property, so an unset value can be told from an empty or zero
// one.
InlineImageView InlineImageView::of(const QTextDocument& document, const QTextFormat& f) {
  InlineImageView v;
  v.key = f.stringProperty(prop::imageKey);
  v.dataUri = imageDataUriBytes(document, v.key);
  if (f.hasProperty(prop::imageRef)) v.ref = f.stringProperty(prop::imageRef);
  if (f.hasProperty(prop::imageWidth)) v.widthPercent = f.doubleProperty(prop::imageWidth);
  // The mask brings any number of quarter turns into 0 to 3: 5 becomes 1 and -1 becomes 3.
  v.rotationTurns = f.intProperty(prop::imageRotation) & 3;
  v.styles = f.property(prop::imageStyles).toStringList();
  v.caption = f.stringProperty(prop::imageCaption);
  if (f.hasProperty(prop::imageNaturalWidth) && f.hasProperty(prop::imageNaturalHeight)) {
    const int w = f.intProperty(prop::imageNaturalWidth);
    const int h = f.intProperty(prop::imageNaturalHeight);
    // A size with a zero or negative side is ignored, and naturalSizeOf then looks into the
    // header.
    if (w > 0 && h > 0) v.storedNatural = QSizeF(w, h);
  }
  return v;
}

// The document is the parent and so owns this object. The handler is registered before the
// relayout, so that images already in the text are measured again through it; the empty key stands
// for all images.
InlineImageObject::InlineImageObject(QTextDocument* document, InlineImageLook look)
    : QObject(document), document_(document), look_(std::move(look)) {
  cache_.setMaxCost(kCacheKiB);
  document->documentLayout()->registerHandler(imageObjectType, this);
  relayoutImages({});
}

// Decodes still running finish on their workers; their results are dropped with this object.
InlineImageObject::~InlineImageObject() = default;

// Just stores the limits: text that is already laid out keeps its measures until it is laid out
// again.
void InlineImageObject::setAvailableSize(double width, double height) {
  availableWidth_ = width;
  availableHeight_ = height;
}

void InlineImageObject::setDark(bool dark) { dark_ = dark; }

// A bucket of 0 means that none is chosen yet; decodeWidthFor fixes it at the next drawing of this
// picture.
void InlineImageObject::setDragDataUri(const QByteArray& dataUri) {
  dragDataUri_ = dataUri;
  dragBucket_ = 0;
}

QFont InlineImageObject::captionFont() const {
  return look_.captionFont ? look_.captionFont(dark_) : editorCaptionFont();
}

QColor InlineImageObject::captionColor() const {
  return look_.captionColor ? look_.captionColor(dark_) : editorCaptionColor(dark_);
}

// Rounded up to a whole pixel. Measuring and painting both use this value, so the caption fits the
// space reserved for it.
double InlineImageObject::captionLineHeight() const { return std::ceil(QFontMetricsF(captionFont()).height()); }

std::optional<QSizeF> InlineImageObject::knownNaturalSize(const QString& key) const {
  const auto it = naturalSizes_.constFind(key);
  if (it == naturalSizes_.constEnd()) return std::nullopt;
  return *it;
}

// Finds the picture's own size, trying the remembered one, then the one stored in the document,
// then the header. A size from the header is also noted in fromHeader_, which allows onDecoded to
// replace it later. When nothing is found, nothing is remembered, and the next call tries again.
std::optional<QSizeF> InlineImageObject::naturalSizeOf(const InlineImageView& image) {
  if (auto known = knownNaturalSize(image.key)) return known;
  if (image.storedNatural) {
    naturalSizes_.insert(image.key, *image.storedNatural);
    return image.storedNatural;
  }
  // Only the header is decoded here; the picture itself is decoded on a worker. Most
  // headers give the size within their first bytes: those are tried first, so opening a
  // document with many large pictures does not decode a quarter of a megabyte of each.
  std::optional<QSize> size;
  // A look with its own header reader skips the short attempt and gets the long start straight
  // away.
  if (!look_.headerSize) {
    if (const std::optional<QByteArray> start = decodeDataUriPrefix(image.dataUri, kQuickHeaderBytes))
      size = peekImageSize(*start);
  }
  if (!size) {
    const std::optional<QByteArray> head = decodeDataUriPrefix(image.dataUri, kHeaderBytes);
    if (!head) return std::nullopt;
    size = look_.headerSize ? look_.headerSize(*head) : peekImageSize(*head);
  }
  if (!size || size->width() <= 0 || size->height() <= 0) return std::nullopt;
  naturalSizes_.insert(image.key, QSizeF(*size));
  fromHeader_.insert(image.key);
  return QSizeF(*size);
}

// Uses a remembered size alone and reads no header, so it stays cheap for a picture not measured
// yet.
double InlineImageObject::estimatedDisplayWidth(const InlineImageView& image) const {
  return inlineImageEstimatedWidth(image.widthPercent, knownNaturalSize(image.key), availableWidth_,
                                   availableHeight_);
}

// The one place where sizes are decided: `picture` is the image as turned, `box` adds the frame,
// and `total` adds the caption and is what the layout gets. Both measuring and drawing call it, so
// a change here moves both together.
InlineImageObject::Geometry InlineImageObject::geometryOf(const InlineImageView& image) {
  Geometry g;
  const double captionHeight = kCaptionGap + captionLineHeight();
  g.captionShown = !image.caption.isEmpty();
  // A look with a square shows it for a missing source and for a failed decode; the caption is
  // kept just for the latter.
  if (look_.squareSide > 0 && (!image.isDataUri() || failed_.contains(image.key))) {
    g.missing = true;
    g.picture = g.box = g.total = QSizeF(look_.squareSide, look_.squareSide);
    g.captionShown = g.captionShown && image.isDataUri();
    if (g.captionShown) g.total.rheight() += captionHeight;
    return g;
  }
  if (!image.isDataUri()) {
    g.missing = true;
    g.picture = g.box = QSizeF(kMissingSide, kMissingSide);
    // Without a square, the space for a caption is reserved whether there is one or not. With a
    // caption line of 20 the height is 200 + 3 + 20 = 223.
    const double width = std::max(kMissingSide, captionWidth(std::nullopt, availableWidth_));
    g.total = QSizeF(width, kMissingSide + captionHeight);
    return g;
  }
  const std::optional<QSizeF> natural = naturalSizeOf(image);
  const QSizeF display = look_.displaySize
                             ? look_.displaySize(image.widthPercent, natural)
                             : inlineImageDisplaySize(image.widthPercent, natural, availableWidth_, availableHeight_);
  // An odd number of quarter turns swaps the sides: 400 by 300 becomes 300 by 400, and the 5 wide
  // frame then makes the box 310 by 410.
  g.picture = image.rotationTurns % 2 ? display.transposed() : display;
  const bool border = look_.frameAndShadow && image.styles.contains(QLatin1String("border"));
  const double frame = border ? kFrameWidth : 0;
  g.box = g.picture + QSizeF(2 * frame, 2 * frame);
  g.total = g.box;
  if (g.captionShown) {
    // A turned picture would squeeze its caption, so the width before turning also counts: the 310
    // wide box from a 400 wide display gets a total width of 400. A look can tie the caption to
    // the box instead.
    const double width = look_.captionAsWideAsPicture ? g.box.width() : std::max(g.box.width(), display.width());
    g.total = QSizeF(width, g.box.height() + captionHeight);
  }
  return g;
}

// During a drag the first bucket is kept, so the changing width does not start a decode for each
// new bucket. Other pictures follow their display width and the pixel ratio.
int InlineImageObject::decodeWidthFor(const InlineImageView& image, double displayWidth) {
  const int bucket = imageDecodeBucket(displayWidth, devicePixelRatio_);
  if (!dragDataUri_.isEmpty() && dragDataUri_ == image.dataUri) {
    if (dragBucket_ == 0) dragBucket_ = bucket;
    return dragBucket_;
  }
  return bucket;
}

// Gives the factor by which intrinsicSize divides: 150 % gives 1.5, while 80 % and other kinds of
// line height give 1, so an object is never reported taller than it is.
double lineHeightFactorAt(const QTextDocument& doc, int position) {
  const QTextBlockFormat f = doc.findBlock(position).blockFormat();
  if (f.lineHeightType() != QTextBlockFormat::ProportionalHeight) return 1;
  return std::max(1.0, f.lineHeight() / 100.0);
}

// The block's proportional line height would add half an image of space under every
// image line: the object is reported that much lower and drawn at its full height.
QSizeF InlineImageObject::intrinsicSize(QTextDocument* doc, int posInDocument, const QTextFormat& format) {
  const QSizeF total = geometryOf(InlineImageView::of(*doc, format)).total;
  // At a line height of 150 % an object 300 high is reported as 200, which the layout's factor
  // brings back to 300. The width is not affected.
  return {total.width(), total.height() / lineHeightFactorAt(*doc, posInDocument)};
}

// Returns the pixels for painting and starts a decode when this width is not cached. A key in
// failed_ starts no further decode. The cache owns the image and can drop it at a later insert, so
// the pointer is for immediate use and must not be kept.
const QImage* InlineImageObject::picture(const InlineImageView& image, int bucket) {
  const QString cacheKey = image.key + QLatin1Char('|') + QString::number(bucket);
  if (Picture* p = cache_.object(cacheKey)) return &p->image;
  if (!failed_.contains(image.key)) startDecode(image, bucket);
  // Meanwhile the last picture of the same image, whatever its width.
  const QString last = lastOf_.value(image.key);
  if (Picture* p = last.isEmpty() ? nullptr : cache_.object(last)) return &p->image;
  return nullptr;
}

void InlineImageObject::startDecode(const InlineImageView& image, int bucket) {
  const QString cacheKey = image.key + QLatin1Char('|') + QString::number(bucket);
  // Repaints ask again while the decode is running; the entry in pending_ keeps that to one decode
  // for each key and width.
  if (pending_.contains(cacheKey)) return;
  pending_.insert(cacheKey);
  const QString key = image.key;
  // The worker gets its own copies and touches neither this object nor the document, both of which
  // can go while it runs.
  const QByteArray uri = image.dataUri;
  QPointer<InlineImageObject> self(this);
  // A decode that is already done when the continuation is attached is handed over at
  // once, i.e. inside drawObject; its relayout would free the layout of the very line
  // being drawn. The result is therefore always delivered from the event loop.
  vorlenta::futures::whenDone(
      QtConcurrent::run([uri, bucket] { return decodePicture(uri, bucket, true); }),
      [self, key, uri, bucket, cacheKey](QFuture<Decoded> done) {
        if (!self) return;
        QMetaObject::invokeMethod(
            self.data(),
            [self, key, uri, bucket, cacheKey, done] {
              if (!self) return;
              Decoded decoded;
              try {
                // An exception from the worker leaves `decoded` empty, so it ends as a failed
                // picture and the pending entry is still removed.
                decoded = vorlenta::futures::takeResult(done);
              } catch (...) {
              }
              // An SVG comes back unread and is decoded here, on the thread this object lives on.
              if (decoded.onGuiThread) decoded = decodePicture(uri, bucket, false);
              self->onDecoded(key, cacheKey, decoded.image, decoded.natural);
            },
            Qt::QueuedConnection);
      });
}

// Takes in a finished decode. The pending entry goes first, whatever the result, so a picture
// dropped from the cache can be decoded again later.
void InlineImageObject::onDecoded(const QString& key, const QString& cacheKey, const QImage& image,
                                  const QSize& natural) {
  pending_.remove(cacheKey);
  bool sizeChanged = false;
  if (image.isNull()) {
    // A failed picture keeps its size, unless the look shows it as its square.
    if (!failed_.contains(key)) sizeChanged = look_.squareSide > 0;
    // From now on picture() starts no decode for this key, and drawObject paints the placeholder.
    failed_.insert(key);
  } else {
    // The cost is at least 1, so small pictures count too: 10 by 10 pixels of 4 bytes are 400
    // bytes, which would round to 0.
    const qint64 kib = std::max<qint64>(1, image.sizeInBytes() / 1024);
    cache_.insert(cacheKey, new Picture{image}, kib);
    // Lets picture() show this version while another width is still being decoded.
    lastOf_.insert(key, cacheKey);
    // The decoder's size wins over one read from the header (a JPEG's header scan can
    // meet the frame of an embedded thumbnail first); a size the document stored stays.
    if (natural.isValid() && !natural.isEmpty() && (!naturalSizes_.contains(key) || fromHeader_.contains(key))) {
      // The size now comes from the decoder, so later decodes at other widths leave it alone.
      fromHeader_.remove(key);
      if (naturalSizes_.value(key) != QSizeF(natural)) {
        naturalSizes_.insert(key, QSizeF(natural));
        sizeChanged = true;
      }
    }
  }
  // A new size lays the image's characters out again.
  if (sizeChanged && document_) relayoutImages(key);
  emit pictureReady(sizeChanged);
}

void InlineImageObject::relayoutImages(const QString& key) {
  // Only the characters of images: the rest of the layout stays.
  QList<int> positions;
  for (QTextBlock b = document_->begin(); b.isValid(); b = b.next()) {
    for (auto it = b.begin(); !it.atEnd(); ++it) {
      const QTextFragment f = it.fragment();
      const QTextCharFormat format = f.charFormat();
      const bool picture = format.objectType() == imageObjectType || format.objectType() == blockImageObjectType;
      if (picture && (key.isEmpty() || format.stringProperty(prop::imageKey) == key)) {
        // Neighbouring characters with the same format form one fragment, so a fragment can hold
        // several images and each of its positions is taken.
        for (int i = 0; i < f.length(); ++i) positions << f.position() + i;
      }
    }
  }
  // Marking can set the layout going, so it starts after the walk through the document is over.
  for (int pos : positions) document_->markContentsDirty(pos, 1);
}

// Blocks until the decodes are delivered, at most 1000 rounds with up to 50 ms of waiting for the
// pool in each, so it can return with some still pending. Other events are handled meanwhile as
// well.
void InlineImageObject::waitForDecodes() {
  // The continuations run on this thread: let the event loop deliver them.
  for (int round = 0; round < 1000 && !pending_.isEmpty(); ++round) {
    QThreadPool::globalInstance()->waitForDone(50);
    QCoreApplication::processEvents();
  }
}

// The placeholder for a picture that cannot be shown. The icon is 0.36 of the shortest of width,
// height and 160: 57.6 wide in a 200 square. Where that falls below 8, as in a box 22 high, the
// frame stands alone.
void paintMissingImage(QPainter& painter, const QRectF& box, bool dark) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(ThemeTints::of(dark).subtleBorder, 1));
  painter.setBrush(ThemeTints::of(dark).subtleFill);
  painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
  // A picture frame with a hill and a sun, crossed out.
  const double side = std::min({box.width(), box.height(), 160.0}) * 0.36;
  if (side >= 8) {
    const QRectF icon(box.center().x() - side / 2, box.center().y() - side * 0.4, side, side * 0.8);
    const QColor ink = dark ? QColor(255, 255, 255, 90) : QColor(0, 0, 0, 80);
    painter.setPen(QPen(ink, std::max(1.0, side / 16), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(icon, side / 10, side / 10);
    QPainterPath hill;
    hill.moveTo(icon.left() + side * 0.1, icon.bottom() - side * 0.12);
    hill.lineTo(icon.left() + side * 0.38, icon.top() + side * 0.4);
    hill.lineTo(icon.left() + side * 0.58, icon.bottom() - side * 0.28);
    hill.lineTo(icon.left() + side * 0.7, icon.top() + side * 0.5);
    hill.lineTo(icon.right() - side * 0.1, icon.bottom() - side * 0.12);
    painter.drawPath(hill);
    painter.drawEllipse(QPointF(icon.right() - side * 0.25, icon.top() + side * 0.2), side * 0.07, side * 0.07);
    painter.drawLine(QPointF(icon.left() - side * 0.05, icon.top() - side * 0.05),
                     QPointF(icon.right() + side * 0.05, icon.bottom() + side * 0.05));
  }
  painter.restore();
}

void paintImageBadge(QPainter& painter, const QPointF& topLeft, ImageBadge badge, bool dark) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF box(topLeft, QSizeF(17, 17));
  painter.setPen(Qt::NoPen);
  painter.setBrush(paletteOf(dark).surface);
  // The radius is more than half the side of 17, so the backing comes out round.
  painter.drawRoundedRect(box, 10, 10);
  const QRectF icon = box.adjusted(1.5, 1.5, -1.5, -1.5);
  QColor c;
  switch (badge) {
    case ImageBadge::synced: c = ThemeTints::of(dark).success; break;
    case ImageBadge::uploadFailed: c = paletteOf(dark).error; break;
    case ImageBadge::waiting: c = ThemeTints::of(dark).warning; break;
  }
  // Clock hands, tick and cross are given as offsets from this centre.
  const QPointF m = icon.center();
  if (badge == ImageBadge::waiting) {
    painter.setPen(QPen(c, 1.6, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(icon.adjusted(1, 1, -1, -1));
    painter.drawLine(m, m + QPointF(0, -3.6));
    painter.drawLine(m, m + QPointF(2.8, 1.2));
  } else {
    painter.setBrush(c);
    painter.drawEllipse(icon);
    painter.setPen(QPen(paletteOf(dark).surface, 1.7, Qt::SolidLine, Qt::RoundCap,
                        Qt::RoundJoin));
    if (badge == ImageBadge::synced) {
      QPainterPath tick;
      tick.moveTo(m + QPointF(-3.3, 0.2));
      tick.lineTo(m + QPointF(-0.9, 2.5));
      tick.lineTo(m + QPointF(3.4, -2.3));
      painter.setBrush(Qt::NoBrush);
      painter.drawPath(tick);
    } else {
      painter.drawLine(m + QPointF(-2.6, -2.6), m + QPointF(2.6, 2.6));
      painter.drawLine(m + QPointF(2.6, -2.6), m + QPointF(-2.6, 2.6));
    }
  }
  painter.restore();
}

// Paints one image character from back to front: shadow, picture or placeholder, frame, badge,
// caption. The geometry is computed again instead of being handed over from the measuring, so both
// depend on the same format and look.
void InlineImageObject::drawObject(QPainter* painter, const QRectF& objectRect, QTextDocument* doc, int position,
                                   const QTextFormat& format) {
  const InlineImageView image = InlineImageView::of(*doc, format);
  const Geometry g = geometryOf(image);
  // Just the corner of objectRect is used: its height was divided by the line height factor in
  // intrinsicSize, while g.total holds the full size.
  const QRectF rect(objectRect.topLeft(), g.total);
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing, look_.antialiased);
  painter->setRenderHint(QPainter::SmoothPixmapTransform);
  // A caption can make the total wider than the box, which is then centred above it.
  const QRectF box(rect.left() + (rect.width() - g.box.width()) / 2, rect.top(), g.box.width(), g.box.height());
  bool failed = decodeFailed(image.key);
  if (g.missing) {
    if (look_.squareSide > 0) painter->fillRect(box, look_.squareColor[dark_ ? 1 : 0]);
    else if (look_.missingPicture && !image.isDataUri()) look_.missingPicture(*painter, box, dark_);
    else paintMissingImage(*painter, box, dark_);
    // Makes the badge show the waiting state for a missing picture too.
    failed = true;
  } else {
    const bool rounded = image.styles.contains(QLatin1String("rounded"));
    const bool border = look_.frameAndShadow && image.styles.contains(QLatin1String("border"));
    const bool shadow = look_.frameAndShadow && image.styles.contains(QLatin1String("shadow"));
    const double outer = rounded ? look_.cornerRadius : 0;
    if (shadow) {
      // A soft shadow: widening layers below the box, offset 4 down.
      const QColor base = dark_ ? QColor(0, 0, 0, 102) : QColor(0, 0, 0, 41);
      painter->setPen(Qt::NoPen);
      constexpr int kLayers = 6;
      // `grow` equals i here, so the layers reach from 6 down to 1 beyond the box. Each has a
      // sixth of the opacity, and their overlap makes the shadow densest near the box.
      for (int i = kLayers; i >= 1; --i) {
        QColor c = base;
        c.setAlphaF(base.alphaF() / kLayers);
        painter->setBrush(c);
        const double grow = 12.0 * i / kLayers / 2;
        painter->drawRoundedRect(box.translated(0, 4).adjusted(-grow, -grow, grow, grow), outer + grow, outer + grow);
      }
    }
    const double frame = border ? kFrameWidth : 0;
    const QRectF pictureRect = box.adjusted(frame, frame, -frame, -frame);
    // The inner corner follows the frame's inner edge: an outer radius of 12 with a frame of 5
    // leaves 7.
    const double innerRadius = rounded ? std::clamp(outer - frame, 0.0, outer) : look_.pictureRadius;
    if (failed) {
      paintMissingImage(*painter, pictureRect, dark_);
    } else {
      // The painter is turned below, so the size is needed as it was before turning: a 300 by 400
      // area is drawn as 400 by 300.
      const QSizeF display = image.rotationTurns % 2 ? pictureRect.size().transposed() : pictureRect.size();
      const QImage* pic = picture(image, decodeWidthFor(image, display.width()));
      painter->save();
      if (innerRadius > 0) {
        QPainterPath clip;
        clip.addRoundedRect(pictureRect, innerRadius, innerRadius);
        // Set before the turn, so the rounded area is the upright one on the page.
        painter->setClipPath(clip, Qt::IntersectClip);
      }
      // Moving the origin to the centre makes the picture turn about its middle; the rectangles
      // below are therefore centred on 0, 0.
      painter->translate(pictureRect.center());
      painter->rotate(90.0 * image.rotationTurns);
      if (pic && !pic->isNull()) {
        const QSizeF shown = look_.fitPicture ? QSizeF(pic->size()).scaled(display, Qt::KeepAspectRatio) : display;
        painter->drawImage(QRectF(-shown.width() / 2, -shown.height() / 2, shown.width(), shown.height()), *pic);
      } else if (look_.loadingBox) {
        painter->fillRect(QRectF(-display.width() / 2, -display.height() / 2, display.width(), display.height()),
                          loadingFill(dark_));
      }
      // Ends the clip and the turn, so the frame is drawn upright and uncut.
      painter->restore();
    }
    if (border) {
      painter->setPen(QPen(dark_ ? QColor(255, 255, 255, 89) : QColor(0, 0, 0, 89), frame));
      painter->setBrush(Qt::NoBrush);
      // A pen covers half its width on both sides of the path, so the inset by half the frame
      // makes the ring fill the frame exactly.
      const QRectF ring = box.adjusted(frame / 2, frame / 2, -frame / 2, -frame / 2);
      if (rounded) painter->drawRoundedRect(ring, outer - frame / 2, outer - frame / 2);
      else painter->drawRect(ring);
    }
  }
  if (look_.syncBadge) {
    std::optional<ImageMediaStatus> status;
    // Without a reference or a lookup the status stays empty, and the badge shows waiting.
    if (image.ref && statusLookup_) status = statusLookup_(*image.ref);
    paintImageBadge(*painter, box.topLeft() - QPointF(6, 6), imageBadgeState(failed, status), dark_);
  }
  // The caption at editingCaptionAt_ is left unpainted, but its space stays reserved, so the text
  // below does not jump.
  if (g.captionShown && position != editingCaptionAt_) {
    const QRectF line(rect.left(), box.bottom() + kCaptionGap, rect.width(), captionLineHeight());
    painter->setFont(captionFont());
    painter->setPen(captionColor());
    // A caption too long for the line is cut with an ellipsis, since just one line is reserved for
    // it.
    const QString text = QFontMetricsF(painter->font()).elidedText(image.caption, Qt::ElideRight, line.width());
    painter->drawText(line, Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine, text);
  }
  painter->restore();
}

}  // namespace app::widgets::editor
