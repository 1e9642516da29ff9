#pragma once
// Sizes and metadata of the editor's images: how the image keys read, how wide an
// image is shown, at which pixel width it is decoded, and the resize drag.
// Lengths are logical pixels.

#include <QByteArray>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <optional>

namespace app::editor {

// A size that is there and not empty.
bool validSize(std::optional<QSizeF> s);

// Image metadata keys.
inline constexpr char kImageWidthKey[] = "ulmImageWidth";
inline constexpr char kImageRotationKey[] = "ulmImageRotation";
inline constexpr char kImageCaptionKey[] = "ulmImageCaption";
inline constexpr char kImageAlignKey[] = "ulmImageAlign";
inline constexpr char kImageStyleKey[] = "ulmImageStyle";

// A number clamped to 0.2..1.0; anything else (a text included) is none.
std::optional<double> readWidthPercent(const QVariant& value);
// A number cut towards zero, its two lowest bits: 0..3; anything else 0.
int readRotationTurns(const QVariant& value);
// "left" -1, "right" +1, anything else 0 (exact, case-sensitive).
int readAlignX(const QVariant& value);
// Texts that are "rounded", "border" or "shadow", first occurrences in order; a single
// such text gives a list of one; anything else the empty list.
QStringList imageStyleList(const QVariant& value);

// The bytes of a data URI (the text after the first ",", or all of it), strict base64;
// none on failure.
std::optional<QByteArray> decodeDataUriImage(QStringView dataUri);
std::optional<QByteArray> decodeDataUriImage(QByteArrayView dataUri);
// At most the first `maxBytes` decoded bytes, for reading a header without decoding a
// large picture; none when the start is not valid base64.
std::optional<QByteArray> decodeDataUriPrefix(QStringView dataUri, qsizetype maxBytes);
std::optional<QByteArray> decodeDataUriPrefix(QByteArrayView dataUri, qsizetype maxBytes);

// Physical width rounded up to a multiple of 256; 1 when not above 0.
int imageDecodeBucket(double logicalWidth, double devicePixelRatio);

// The available size as the display rules read it: width 400 when not above 0, height
// the width when not above 0.
QSizeF effectiveAvailable(double width, double height);

// Natural size to display width: natural when it fits in half the available box,
// otherwise scaled into it, at least 40.
double naturalImageDisplayWidth(QSizeF natural, double availableWidth, double availableHeight);
// A block image without a width fraction (height reference 400).
double blockImageNaturalWidth(std::optional<QSizeF> natural, double availableWidth);
// A block image's display width.
double blockImageDisplayWidth(std::optional<double> widthPercent, std::optional<QSizeF> natural,
                              double availableWidth);

// Where a block image's parts stand in its block, `availableWidth` wide: the (turned)
// picture at the display width, placed left, centred or right by `alignX` (-1, 0, +1),
// its height from the natural size (0 while none is known), and the caption line 4
// below it when `captionLineHeight` is above 0. An address that is no picture the editor
// shows (`unsupported`) gets a box 50 high instead.
struct BlockImageLayout {
  QRectF picture;
  std::optional<QRectF> caption;
  QSizeF total;
};
BlockImageLayout blockImageLayout(double availableWidth, std::optional<double> widthPercent,
                                  std::optional<QSizeF> natural, int rotationTurns, int alignX,
                                  double captionLineHeight, bool unsupported = false);

// An inline image's display size (the fraction limited to 5..W).
QSizeF inlineImageDisplaySize(std::optional<double> widthPercent, std::optional<QSizeF> natural, double availableWidth,
                              double availableHeight);
// The estimate used by hit tests and handles: the fraction is not limited.
double inlineImageEstimatedWidth(std::optional<double> widthPercent, std::optional<QSizeF> natural,
                                 double availableWidth, double availableHeight);

// The height the resize handles frame: the picture's height when there is a caption and a
// natural size, otherwise the line height.
double inlineHandleHeight(bool hasCaption, std::optional<QSizeF> natural, double width, double lineHeight);

// The caption line's width: the display width, or 40% of the available width limited to
// 80..240 (120 when the available width is not above 0).
double captionWidth(std::optional<double> displayWidth, double availableWidth);

// Width fraction of the selected inline image when it has none of its own.
double inlineWidthFraction(std::optional<double> widthPercent, std::optional<QSizeF> natural, double availableWidth,
                           double availableHeight);
// The fraction after a drag: start + movement / W, limited to 0.05..1.0.
double dragWidthFraction(double startFraction, double movement, double availableWidth);

// An inline image id: "<block id>#<offset>".
struct InlineImageId {
  QString block;
  int offset = 0;
};
std::optional<InlineImageId> parseInlineImageId(QStringView id);
QString inlineImageId(const QString& block, int offset);

// The resize cursor a handle corner asks for: "tl" and "br" give "tl", "tr" and "bl"
// give "tr", anything else "default".
QString resizeCursorFor(QStringView corner);

// A double click: the same id less than 350 ms after the last click.
bool isImageDoubleClick(const QString& lastId, std::optional<qint64> lastMs, const QString& id, qint64 nowMs);

}  // namespace app::editor
