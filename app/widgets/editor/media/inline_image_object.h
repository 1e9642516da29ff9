#pragma once
// Draws the inline images of a document (object characters of imageObjectType): display
// size from the width fraction or the natural size, quarter turns, the "rounded",
// "border" and "shadow" styles, the sync badge, the caption line and the missing-image
// picture. That is the editor's look; a read-only view (the reminder pop-up) gives its
// own size rule and a reduced look (InlineImageLook).
//
// Pictures are decoded on a worker thread at a width rounded up to 256 physical pixels
// and kept in a cache by image and width; while a decode runs the last picture of the
// same image (any width) is scaled, or an empty box is drawn. A picture that fails to
// decode is never tried again while the object lives. A natural size read from the
// picture's header gives way to the decoder's once the picture is decoded.

#include <QCache>
#include <QColor>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QSizeF>
#include <QTextObjectInterface>
#include <functional>
#include <optional>

#include <QFuture>
#include <QStringList>

class QPainter;
class QTextDocument;

namespace app::widgets::editor {

// The sync state of an image-store reference: its server reference and the failure
// reason of its upload, each empty when there is none.
struct ImageMediaStatus {
  QString serverRef;
  QString failure;
};

enum class ImageBadge { synced, uploadFailed, waiting };
ImageBadge imageBadgeState(bool failed, const std::optional<ImageMediaStatus>& status);
QString imageBadgeTooltip(ImageBadge badge, const std::optional<ImageMediaStatus>& status);

// An inline image as its char format holds it; the data URI is the document's shared
// copy of its UTF-8 bytes (no bytes are copied).
struct InlineImageView {
  QString key;         // the side-table key, one per distinct data URI
  QByteArray dataUri;
  std::optional<QString> ref;
  std::optional<double> widthPercent;
  int rotationTurns = 0;
  QStringList styles;
  QString caption;
  std::optional<QSizeF> storedNatural;
  static InlineImageView of(const QTextDocument& document, const QTextFormat& format);
  bool isDataUri() const { return dataUri.startsWith("data:"); }
};

// How an image object sizes and draws its images. The defaults are the editor's.
struct InlineImageLook {
  // The display size before turning, from the width fraction and the natural size;
  // empty: the editor's rule over the available size.
  std::function<QSizeF(std::optional<double> widthPercent, std::optional<QSizeF> natural)> displaySize;
  // The natural size read from the first decoded bytes of a picture; empty: peekImageSize.
  std::function<std::optional<QSize>(const QByteArray& head)> headerSize;
  // The sync badge at the top-left corner of every image.
  bool syncBadge = true;
  // The outer corner radius of the style "rounded".
  double cornerRadius = 12;
  // The corner radius of a picture without the style "rounded" (0: square corners).
  double pictureRadius = 0;
  // Whether the styles "border" and "shadow" draw their frame and shadow.
  bool frameAndShadow = true;
  // Anti-aliased edges (pictures are scaled smoothly either way).
  bool antialiased = true;
  // The picture keeps its own aspect ratio inside its box, centred (a stored natural
  // size may differ from the picture's); otherwise it fills the box.
  bool fitPicture = false;
  // A faint box in place of a picture whose first decode is still running.
  bool loadingBox = true;
  // The caption line is as wide as the (turned) picture; otherwise as wide as the
  // display width, and the image is centred in the wider of the two.
  bool captionAsWideAsPicture = false;
  // Above 0: an image without a data URI, or whose picture does not decode, is a
  // square of this side filled with `squareColor` (light, dark), in place of the
  // missing-image picture; an image without a data URI then has no caption line.
  double squareSide = 0;
  QColor squareColor[2];
  // Draws the missing-image picture of an image without a data URI in its box (the
  // dark flag); empty: the editor's own picture.
  std::function<void(QPainter& painter, const QRectF& box, bool dark)> missingPicture;
  // The caption's font and colour in the light (false) or dark (true) theme; empty:
  // 15 px in the editor's caption colours.
  std::function<QFont(bool dark)> captionFont;
  std::function<QColor(bool dark)> captionColor;
};

class InlineImageObject : public QObject, public QTextObjectInterface {
  Q_OBJECT
  Q_INTERFACES(QTextObjectInterface)
 public:
  // Registers itself as the handler of inline images in the document's layout; images
  // already in the document are laid out again.
  explicit InlineImageObject(QTextDocument* document, InlineImageLook look = {});
  ~InlineImageObject() override;

  QSizeF intrinsicSize(QTextDocument* doc, int posInDocument, const QTextFormat& format) override;
  void drawObject(QPainter* painter, const QRectF& rect, QTextDocument* doc, int posInDocument,
                  const QTextFormat& format) override;

  // The editor's text width and viewport height; 0 counts as unknown (400).
  void setAvailableSize(double width, double height);
  double availableWidth() const { return availableWidth_; }
  double availableHeight() const { return availableHeight_; }
  void setDark(bool dark);
  void setDevicePixelRatio(double ratio) { devicePixelRatio_ = ratio > 0 ? ratio : 1; }
  using StatusLookup = std::function<std::optional<ImageMediaStatus>(const QString& ref)>;
  void setStatusLookup(StatusLookup lookup) { statusLookup_ = std::move(lookup); }
  // The image at this document position has its caption edited in place: its caption
  // text is not drawn (-1: none).
  void setEditingCaptionAt(int position) { editingCaptionAt_ = position; }
  // While a resize drag of the image with this data URI runs, its decode width stays.
  void setDragDataUri(const QByteArray& dataUri);

  // Sizes of the image at a document position (the object character), logical pixels.
  struct Geometry {
    QSizeF picture;   // the picture as shown (turned)
    QSizeF box;       // the picture with its frame
    QSizeF total;     // box and caption line
    // Drawn as the missing-image picture or the look's square: no data URI (with the
    // square also a picture that did not decode).
    bool missing = false;
    bool captionShown = false;  // a caption text under the box
  };
  Geometry geometryOf(const InlineImageView& image);
  // From the known sizes, the stored size or the picture's header; none when unknown.
  std::optional<QSizeF> naturalSizeOf(const InlineImageView& image);
  // Estimated display width (hit tests, handles), from known natural sizes only.
  double estimatedDisplayWidth(const InlineImageView& image) const;
  std::optional<QSizeF> knownNaturalSize(const QString& key) const;
  bool decodeFailed(const QString& key) const { return failed_.contains(key); }
  // The decode width of an image now (physical pixels).
  int decodeWidthFor(const InlineImageView& image, double displayWidth);
  bool dark() const { return dark_; }
  double captionLineHeight() const;
  // The picture decoded at `bucket` pixels wide; meanwhile the last one of the same image
  // (any width), or none. Starts the decode when needed.
  const QImage* pictureFor(const InlineImageView& image, int bucket) { return picture(image, bucket); }
  // Waits for the decodes in flight (tests, benchmarks).
  void waitForDecodes();
  int pendingDecodes() const { return int(pending_.size()); }

 signals:
  // A picture finished decoding (repaint) or a natural size became known (relayout).
  void pictureReady(bool sizeChanged);

 private:
  struct Picture {
    QImage image;
  };
  const QImage* picture(const InlineImageView& image, int bucket);
  void startDecode(const InlineImageView& image, int bucket);
  // Lays the characters of the image with this key (all images: empty) out again.
  void relayoutImages(const QString& key);
  QFont captionFont() const;
  QColor captionColor() const;
  void onDecoded(const QString& key, const QString& cacheKey, const QImage& image, const QSize& natural);

  QPointer<QTextDocument> document_;
  InlineImageLook look_;
  double availableWidth_ = 400;
  double availableHeight_ = 400;
  double devicePixelRatio_ = 1;
  bool dark_ = false;
  StatusLookup statusLookup_;
  QHash<QString, QSizeF> naturalSizes_;
  QSet<QString> failed_;
  QSet<QString> fromHeader_;          // natural sizes read from a header
  QCache<QString, Picture> cache_;    // "<key>|<bucket>" -> picture
  QHash<QString, QString> lastOf_;    // image key -> cache key of its last picture
  QSet<QString> pending_;             // cache keys being decoded
  QByteArray dragDataUri_;
  int dragBucket_ = 0;
  int editingCaptionAt_ = -1;
};

// The proportional line height factor of the block at a position (1 for other kinds).
double lineHeightFactorAt(const QTextDocument& doc, int position);

// Paints the missing-image picture: a rounded box with a picture icon.
void paintMissingImage(QPainter& painter, const QRectF& box, bool dark);
// Paints a badge (a round box with its icon) with its top-left at `topLeft`.
void paintImageBadge(QPainter& painter, const QPointF& topLeft, ImageBadge badge, bool dark);

}  // namespace app::widgets::editor
