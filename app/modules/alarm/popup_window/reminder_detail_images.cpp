/*
 * Sizes and paints the inline image objects of a text view's document, decoding the pictures away
 * from the GUI thread. The document layout asks for a size first, which comes from geometryOf and
 * needs only the natural size, so text can be laid out before a picture is decoded. Painting then
 * asks for the picture at a width bucket, which starts a decode if none is cached. The result
 * returns through the event loop to onDecoded, which repaints, or lays out again when the size
 * changed. Layout and painting share geometryOf, so both must see the same failed and natural-size
 * state.
 */
#include "app/modules/alarm/popup_window/reminder_detail_images.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QCoreApplication>
#include <QFutureWatcher>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QTextDocument>
#include <QTextEdit>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <cmath>

#include "app/core/editor/media/image_metrics.h"
#include "app/modules/alarm/popup_window/reminder_popup_logic.h"
#include "app/widgets/editor/media/inline_image_object.h"
#include "app/widgets/editor/rich_doc_adapter.h"
#include "app/widgets/theme/app_text_style.h"
#include "app/widgets/theme/app_theme.h"

namespace app::alarm {
namespace {

using widgets::editor::InlineImageView;

constexpr double kSquare = 20;
constexpr double kCaptionGap = 3;
constexpr double kRadius = 8;
// The size is read from at most this many bytes of the picture (its header).
constexpr qsizetype kHeaderBytes = 256 * 1024;

// A null image means failure, and one failure marks the image as failed for every bucket. The
// natural size is the one before any scaling.
struct Decoded {
  QImage image;
  QSize natural;
};

// The picture at `bucket` physical pixels wide at most (never enlarged).
Decoded decode(const QString& dataUri, int bucket) {
  Decoded out;
  const std::optional<QByteArray> bytes = editor::decodeDataUriImage(dataUri);
  if (!bytes) return out;
  QBuffer buffer;
  buffer.setData(*bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  // Embedded orientation is ignored, so the size read here matches the pixels and the only turn
  // applied is the document's own.
  reader.setAutoTransform(false);
  out.natural = reader.size();
  if (out.natural.isValid() && out.natural.width() > bucket) {
    // With bucket 800, a 4000 x 3000 picture is read at 800 x 600. A 5000 x 2 strip would round to
    // height 0, so the height is kept at 1 or more.
    reader.setScaledSize(QSize(bucket, std::max(1, int(std::lround(double(out.natural.height()) * bucket /
                                                                      out.natural.width())))));
  }
  out.image = reader.read();
  return out;
}

const widgets::AppTheme& themeFor(bool dark) {
  return widgets::AppTheme::of(dark ? widgets::Brightness::dark : widgets::Brightness::light);
}

// The grey caption style of the theme.
QFont captionFont(bool dark) { return widgets::AppTextStyle::caption(themeFor(dark)).font(themeFor(dark)); }
QColor captionColor(bool dark) { return widgets::AppTextStyle::caption(themeFor(dark)).color; }

}  // namespace

ReminderDetailImages::ReminderDetailImages(QTextEdit* view) : QObject(view), view_(view) {
  view->document()->documentLayout()->registerHandler(widgets::editor::imageObjectType, this);
  relayout();
}

ReminderDetailImages::~ReminderDetailImages() = default;

void ReminderDetailImages::setDark(bool dark) {
  if (dark_ == dark) return;
  dark_ = dark;
  if (view_) view_->viewport()->update();
}

// Tries the cache, then the stored size, then the header bytes. An unknown size is not cached, so
// later calls try again until a decode supplies it. Sizes from the header are remembered in
// fromHeader_, because only those may be corrected later.
std::optional<QSize> ReminderDetailImages::naturalSizeOf(const InlineImageView& image) {
  if (const auto it = naturalSizes_.constFind(image.key); it != naturalSizes_.constEnd()) return *it;
  std::optional<QSize> size;
  if (image.storedNatural) {
    size = image.storedNatural->toSize();
  } else if (const std::optional<QByteArray> bytes = editor::decodeDataUriPrefix(image.dataUri, kHeaderBytes)) {
    size = peekImageSize(*bytes);
    if (size && (size->width() <= 0 || size->height() <= 0)) size.reset();
    if (size) fromHeader_.insert(image.key);
  }
  if (size) naturalSizes_.insert(image.key, *size);
  return size;
}

ReminderDetailImages::Geometry ReminderDetailImages::geometryOf(const InlineImageView& image) {
  Geometry g;
  if (!image.isDataUri() || failed_.contains(image.key)) {
    g.placeholder = true;
    g.picture = QSizeF(kSquare, kSquare);
  } else {
    const QSizeF display = detailImageDisplaySize(naturalSizeOf(image), image.widthPercent);
    // An odd number of quarter turns swaps the sides: 300 x 200 turned once takes up 200 x 300.
    g.picture = image.rotationTurns % 2 ? display.transposed() : display;
  }
  g.total = g.picture;
  // A failed data URI still keeps its caption line; an image without one gets none. drawObject
  // tests the same condition, and the two must agree or the caption has no room. A 200 high
  // picture with a 14.2 high font gives 200 + 3 + 15 = 218.
  if (!image.caption.isEmpty() && image.isDataUri()) {
    const QFontMetricsF metrics(captionFont(dark_));
    g.total.rheight() += kCaptionGap + std::ceil(metrics.height());
  }
  return g;
}

QSizeF ReminderDetailImages::intrinsicSize(QTextDocument* doc, int posInDocument, const QTextFormat& format) {
  // At a line height factor of 1.5, a total height of 120 is reported as 80.
  const QSizeF total = geometryOf(InlineImageView::of(*doc, format)).total;
  // The block's proportional line height adds space under an image line; the object is
  // reported that much lower and drawn at its full height.
  return {total.width(), total.height() / widgets::editor::lineHeightFactorAt(*doc, posInDocument)};
}

// The pointer refers into pictures_, so use it at once and do not keep it across an insertion.
const QImage* ReminderDetailImages::picture(const InlineImageView& image, int bucket) {
  const QString cacheKey = image.key + QLatin1Char('|') + QString::number(bucket);
  if (const auto it = pictures_.constFind(cacheKey); it != pictures_.constEnd()) return &*it;
  // Every repaint comes through here, so the pending entry limits each image and bucket to one
  // decode at a time, and a failed image is not tried again.
  if (!failed_.contains(image.key) && !pending_.contains(cacheKey)) {
    pending_.insert(cacheKey);
    ++running_;
    auto* watcher = new QFutureWatcher<Decoded>(this);
    const QString key = image.key;
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, key, cacheKey] {
      --running_;
      const Decoded decoded = watcher->result();
      watcher->deleteLater();
      onDecoded(key, cacheKey, decoded.image, decoded.natural);
    });
    // The future is set after connecting so that a quick decode's finished signal is not missed.
    // The worker holds its own copy of the URI and touches no members.
    watcher->setFuture(QtConcurrent::run([uri = image.dataUri, bucket] { return decode(uri, bucket); }));
  }
  if (const auto last = lastOf_.constFind(image.key); last != lastOf_.constEnd()) {
    if (const auto it = pictures_.constFind(*last); it != pictures_.constEnd()) return &*it;
  }
  return nullptr;
}

void ReminderDetailImages::onDecoded(const QString& key, const QString& cacheKey, const QImage& image, QSize natural) {
  pending_.remove(cacheKey);
  if (image.isNull()) {
    // Shown as the square from now on: its size changed.
    failed_.insert(key);
    relayout();
    return;
  }
  pictures_.insert(cacheKey, image);
  lastOf_.insert(key, cacheKey);
  // The decoder's size wins over the header scan's, which can meet the frame of a JPEG's
  // embedded thumbnail first; a size the document stored stays.
  const bool known = naturalSizes_.contains(key);
  // If the header gave 160 x 120 and the decoder finds 4000 x 3000, the new size replaces it and
  // leaves fromHeader_, so it is final. The relayout also repaints.
  if (natural.isValid() && !natural.isEmpty() && (!known || fromHeader_.contains(key)) &&
      naturalSizes_.value(key) != natural) {
    fromHeader_.remove(key);
    naturalSizes_.insert(key, natural);
    relayout();
    return;
  }
  if (view_) view_->viewport()->update();
}

void ReminderDetailImages::relayout() {
  if (!view_) return;
  QTextDocument* doc = view_->document();
  // Marking all the text dirty makes the layout ask intrinsicSize again for the images.
  doc->markContentsDirty(0, doc->characterCount());
  view_->viewport()->update();
}

void ReminderDetailImages::waitForDecodes() {
  // Finishing on the pool is not enough: running_ drops only when the event loop delivers the
  // result. The round limit keeps a stuck decode from blocking forever.
  for (int round = 0; round < 1000 && running_ > 0; ++round) {
    QThreadPool::globalInstance()->waitForDone(50);
    QCoreApplication::processEvents();
  }
}

void ReminderDetailImages::drawObject(QPainter* painter, const QRectF& objectRect, QTextDocument* doc, int,
                                      const QTextFormat& format) {
  const InlineImageView image = InlineImageView::of(*doc, format);
  const Geometry g = geometryOf(image);
  // Only the corner of the given rectangle is used, since its height was reduced in intrinsicSize.
  const QRectF box(objectRect.topLeft(), g.picture);
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing, false);
  painter->setRenderHint(QPainter::SmoothPixmapTransform);
  if (g.placeholder) {
    painter->fillRect(box, dark_ ? QColor(255, 255, 255, 38) : QColor(0, 0, 0, 26));
  } else {
    // The painter is rotated below, so the size goes back to its unturned form: a 200 x 300 box
    // turned once is fitted and decoded as 300 x 200.
    const QSizeF display = image.rotationTurns % 2 ? box.size().transposed() : box.size();
    const double dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    if (const QImage* pic = picture(image, editor::imageDecodeBucket(display.width(), dpr))) {
      if (image.styles.contains(QLatin1String("rounded"))) {
        QPainterPath clip;
        clip.addRoundedRect(box, kRadius, kRadius);
        // The clip is set before the painter moves and turns, because its path is in the
        // coordinates of the box.
        painter->setClipPath(clip, Qt::IntersectClip);
      }
      painter->translate(box.center());
      painter->rotate(90.0 * image.rotationTurns);
      // Fitted into the box without cropping.
      const QSizeF fitted = QSizeF(pic->size()).scaled(display, Qt::KeepAspectRatio);
      // The origin is now the centre of the box. A 400 x 400 picture in a 300 x 200 display
      // becomes 200 x 200, drawn from (-100, -100).
      painter->drawImage(QRectF(-fitted.width() / 2, -fitted.height() / 2, fitted.width(), fitted.height()), *pic);
    }
  }
  painter->restore();
  // Drawn after the restore, so the picture's rotation and rounded clip do not affect the caption.
  if (!image.caption.isEmpty() && image.isDataUri()) {
    const QFont font = captionFont(dark_);
    const QFontMetricsF metrics(font);
    const QRectF line(box.left(), box.bottom() + kCaptionGap, box.width(), std::ceil(metrics.height()));
    painter->save();
    painter->setFont(font);
    painter->setPen(captionColor(dark_));
    painter->drawText(line, Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine,
                      metrics.elidedText(image.caption, Qt::ElideRight, line.width()));
    painter->restore();
  }
}

}  // namespace app::alarm
