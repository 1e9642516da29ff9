/*
 * Reads image metadata from loosely typed values and works out display sizes, placement, decode
 * widths, drag results and image ids. The functions keep no state, and input they cannot use gives
 * none or a neutral default. Block and inline images without a width fraction share
 * naturalImageDisplayWidth; block images give it a fixed height reference, inline ones the box
 * from effectiveAvailable. blockImageLayout builds on the block width and derives height, position
 * and caption from it.
 */
#include "app/core/editor/media/image_metrics.h"

#include <QMetaType>

#include <algorithm>
#include <cmath>

namespace app::editor {

namespace {

bool isNumber(const QVariant& v) {
  switch (v.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
      return true;
    default:
      return false;
  }
}

bool isStyleKey(const QString& s) {
  return s == QLatin1String("rounded") || s == QLatin1String("border") || s == QLatin1String("shadow");
}
}  // namespace

bool validSize(std::optional<QSizeF> s) { return s && s->width() > 0 && s->height() > 0; }

std::optional<double> readWidthPercent(const QVariant& value) {
  if (!isNumber(value)) return std::nullopt;
  const double d = value.toDouble();
  // std::clamp hands NaN back unchanged, so it has to be caught before; infinities give none too
  // instead of turning into a limit.
  if (!std::isfinite(d)) return std::nullopt;
  return std::clamp(d, 0.2, 1.0);
}

int readRotationTurns(const QVariant& value) {
  if (!isNumber(value)) return 0;
  const double d = value.toDouble();
  if (!std::isfinite(d)) return 0;
  // Limited before the cast, as converting a double outside the range of long long is undefined.
  // The two low bits then wrap in both directions: 5.9 becomes 5 and gives 1, and -1 gives 3, one
  // turn back being three forward.
  const auto whole = static_cast<long long>(std::trunc(std::clamp(d, -1e15, 1e15)));
  return int(whole & 3);
}

int readAlignX(const QVariant& value) {
  if (value.metaType().id() != QMetaType::QString) return 0;
  const QString s = value.toString();
  if (s == QLatin1String("left")) return -1;
  if (s == QLatin1String("right")) return 1;
  return 0;
}

QStringList imageStyleList(const QVariant& value) {
  QStringList out;
  if (value.metaType().id() == QMetaType::QString) {
    const QString s = value.toString();
    if (isStyleKey(s)) out << s;
    return out;
  }
  if (value.metaType().id() == QMetaType::QVariantList || value.metaType().id() == QMetaType::QStringList) {
    for (const QVariant& item : value.toList()) {
      // Skipped, not converted: a number in the list does not spoil the texts around it.
      if (item.metaType().id() != QMetaType::QString) continue;
      const QString s = item.toString();
      if (isStyleKey(s) && !out.contains(s)) out << s;
    }
  }
  return out;
}

std::optional<QByteArray> decodeDataUriImage(QByteArrayView dataUri) {
  const qsizetype comma = dataUri.indexOf(',');
  const QByteArrayView payload = comma < 0 ? dataUri : dataUri.sliced(comma + 1);
  // By default Qt skips characters that are not base64; this option makes them a failure, so
  // damaged data gives none instead of wrong bytes.
  auto result = QByteArray::fromBase64Encoding(payload.toByteArray(), QByteArray::AbortOnBase64DecodingErrors);
  if (!result) return std::nullopt;
  return std::move(result.decoded);
}

std::optional<QByteArray> decodeDataUriImage(QStringView dataUri) { return decodeDataUriImage(dataUri.toLatin1()); }

std::optional<QByteArray> decodeDataUriPrefix(QByteArrayView dataUri, qsizetype maxBytes) {
  const qsizetype comma = dataUri.indexOf(',');
  QByteArrayView payload = comma < 0 ? dataUri : dataUri.sliced(comma + 1);
  // Whole groups of four characters give whole groups of three bytes.
  const qsizetype chars = ((maxBytes + 2) / 3) * 4;
  // The cut falls on a multiple of four characters, so no group is split: maxBytes 10 rounds up to
  // 4 groups, 16 characters.
  if (payload.size() > chars) payload = payload.first(chars);
  auto result = QByteArray::fromBase64Encoding(payload.toByteArray(), QByteArray::AbortOnBase64DecodingErrors);
  if (!result) return std::nullopt;
  return std::move(result.decoded);
}

std::optional<QByteArray> decodeDataUriPrefix(QStringView dataUri, qsizetype maxBytes) {
  // Without a comma this is -1, so comma + 1 is 0 below and the prefix is counted from the start
  // of the text.
  const qsizetype comma = dataUri.indexOf(QLatin1Char(','));
  const qsizetype chars = ((maxBytes + 2) / 3) * 4;
  // Only the part that is decoded is converted.
  return decodeDataUriPrefix(dataUri.first(std::min(dataUri.size(), comma + 1 + chars)).toLatin1(), maxBytes);
}

int imageDecodeBucket(double logicalWidth, double devicePixelRatio) {
  const double physical = std::round(logicalWidth * devicePixelRatio);
  // Written as a negation so that NaN also gives 1.
  if (!(physical > 0)) return 1;
  // The cap keeps both the cast and the rounded result within int.
  const double capped = std::min(physical, 1e9);
  const auto p = static_cast<long long>(capped);
  // A width of 300 at ratio 1.5 is 450 physical pixels and gives 512; 256 stays 256 and 257 gives
  // 512. Nearby display widths thus share one decode width.
  return int(((p + 255) / 256) * 256);
}

QSizeF effectiveAvailable(double width, double height) {
  // The width is settled first because the height may fall back to it: 0 by 0 gives 400 by 400.
  const double w = width > 0 ? width : 400;
  const double h = height > 0 ? height : w;
  return {w, h};
}

double naturalImageDisplayWidth(QSizeF natural, double w, double h) {
  if (natural.width() <= w / 2 && natural.height() <= h / 2) return natural.width();
  // The tighter side decides. In a box of 800 by 400, a picture of 1000 by 500 is scaled by 0.4 to
  // a width of 400, while one of 100 by 4000 is scaled by 0.05 to 5 and raised to 40. The minimum
  // does not touch pictures that fit: one 20 wide stays 20.
  const double scale = std::min((w / 2) / natural.width(), (h / 2) / natural.height());
  return std::max(40.0, natural.width() * scale);
}

double blockImageNaturalWidth(std::optional<QSizeF> natural, double available) {
  if (!validSize(natural)) return available;
  return naturalImageDisplayWidth(*natural, available, 400);
}

double blockImageDisplayWidth(std::optional<double> widthPercent, std::optional<QSizeF> natural, double available) {
  // The lower bound is itself held to the available width, because std::clamp needs low <= high,
  // also when no width is available.
  if (widthPercent) return std::clamp(*widthPercent * available, std::min(0.05, available), available);
  return blockImageNaturalWidth(natural, available);
}

BlockImageLayout blockImageLayout(double available, std::optional<double> widthPercent, std::optional<QSizeF> natural,
                                  int rotationTurns, int alignX, double captionLineHeight, bool unsupported) {
  const double a = std::max(0.0, available);
  const double width = blockImageDisplayWidth(widthPercent, natural, a);
  double height = 0;
  if (unsupported) {
    height = 50;
  } else if (validSize(natural)) {
    // An odd number of quarter turns swaps the sides for the height; the width remains the one
    // found for the unturned picture. A natural size of 400 by 200, turned once and shown 300
    // wide, is 600 high.
    const QSizeF turned = (rotationTurns & 1) ? natural->transposed() : *natural;
    height = width * turned.height() / turned.width();
  }
  // With 600 available and a picture 300 wide, x is 0, 150 or 300 for left, centre and right.
  const double x = alignX < 0 ? 0 : alignX > 0 ? a - width : (a - width) / 2;
  BlockImageLayout out;
  out.picture = QRectF(x, 0, width, height);
  double total = height;
  if (captionLineHeight > 0) {
    out.caption = QRectF(x, height + 4, width, captionLineHeight);
    // The gap and the caption count towards the block's height: a picture 600 high with a caption
    // line of 20 makes 624.
    total = out.caption->bottom();
  }
  out.total = QSizeF(a, total);
  return out;
}

QSizeF inlineImageDisplaySize(std::optional<double> widthPercent, std::optional<QSizeF> natural, double availableWidth,
                              double availableHeight) {
  const QSizeF a = effectiveAvailable(availableWidth, availableHeight);
  double width;
  if (widthPercent && *widthPercent > 0) {
    // The minimum of 5 gives way in a narrower box, so the bounds stay in order for std::clamp.
    width = std::clamp(*widthPercent * a.width(), std::min(5.0, a.width()), a.width());
  } else if (!natural) {
    // Half the width holds the place until a natural size is known; the height below is then equal
    // to the width, giving a square.
    width = a.width() * 0.5;
  } else {
    width = naturalImageDisplayWidth(*natural, a.width(), a.height());
  }
  const double height = natural && natural->height() > 0 && natural->width() > 0
                            ? natural->height() * width / natural->width()
                            : width;
  return {width, height};
}

double inlineImageEstimatedWidth(std::optional<double> widthPercent, std::optional<QSizeF> natural,
                                 double availableWidth, double availableHeight) {
  const QSizeF a = effectiveAvailable(availableWidth, availableHeight);
  // Can differ from the width inlineImageDisplaySize gives: a fraction of 1.5 in 400 is 600 here
  // and 400 there.
  if (widthPercent && *widthPercent > 0) return *widthPercent * a.width();
  if (!natural) return a.width() * 0.5;
  return naturalImageDisplayWidth(*natural, a.width(), a.height());
}

double inlineHandleHeight(bool hasCaption, std::optional<QSizeF> natural, double width, double lineHeight) {
  if (hasCaption && validSize(natural) && width > 0) return width * natural->height() / natural->width();
  return lineHeight;
}

double captionWidth(std::optional<double> displayWidth, double availableWidth) {
  if (displayWidth) return *displayWidth;
  if (!(availableWidth > 0)) return 120;
  return std::clamp(availableWidth * 0.4, 80.0, 240.0);
}

double inlineWidthFraction(std::optional<double> widthPercent, std::optional<QSizeF> natural, double availableWidth,
                           double availableHeight) {
  // The image's own fraction is returned as it is; the limits below apply to a derived one.
  if (widthPercent) return *widthPercent;
  const QSizeF a = effectiveAvailable(availableWidth, availableHeight);
  const double display = natural ? naturalImageDisplayWidth(*natural, a.width(), a.height()) : a.width() * 0.5;
  // a.width() is above 0 after effectiveAvailable, so the division has a valid divisor.
  return std::clamp(display / a.width(), 0.05, 1.0);
}

double dragWidthFraction(double startFraction, double movement, double availableWidth) {
  const double w = availableWidth > 0 ? availableWidth : 400;
  // Movement is turned into a share of the available width: from 0.5, a drag of 80 in 400 gives
  // 0.7.
  return std::clamp(startFraction + movement / w, 0.05, 1.0);
}

std::optional<InlineImageId> parseInlineImageId(QStringView id) {
  const qsizetype hash = id.indexOf(QLatin1Char('#'));
  // Turns away both a missing "#" (-1) and an empty block id (0).
  if (hash < 1) return std::nullopt;
  bool ok = false;
  // Everything after the first "#" must be a number, so "a#b#3" gives none; a block id must not
  // hold "#" itself if the id is to be read back.
  const int offset = id.mid(hash + 1).toInt(&ok);
  if (!ok) return std::nullopt;
  return InlineImageId{id.first(hash).toString(), offset};
}

QString inlineImageId(const QString& block, int offset) { return block + QLatin1Char('#') + QString::number(offset); }

QString resizeCursorFor(QStringView corner) {
  if (corner == QLatin1String("tl") || corner == QLatin1String("br")) return QStringLiteral("tl");
  if (corner == QLatin1String("tr") || corner == QLatin1String("bl")) return QStringLiteral("tr");
  return QStringLiteral("default");
}

bool isImageDoubleClick(const QString& lastId, std::optional<qint64> lastMs, const QString& id, qint64 nowMs) {
  // Without an earlier click there is no double click; a gap of 349 ms counts and 350 does not.
  return lastMs && lastId == id && nowMs - *lastMs < 350;
}

}  // namespace app::editor
