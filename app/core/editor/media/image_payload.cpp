/*
 * Carries an image with its display metadata as compact JSON text and reads such text back.
 * imagePayloadText writes a marker and the URL plus the fields that hold something;
 * parseImagePayload demands both and leaves absent fields at their initial values. A field of the
 * wrong type makes the whole text no payload, except for the styles, which are filtered.
 */
#include "app/core/editor/media/image_payload.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

#include "app/core/editor/media/image_metrics.h"

namespace app::editor {

std::optional<ImagePayload> parseImagePayload(const QString& text) {
  const QString trimmed = text.trimmed();
  // Ordinary text is turned away here before the JSON parser runs.
  if (trimmed.isEmpty() || !trimmed.startsWith(QLatin1Char('{'))) return std::nullopt;
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(trimmed.toUtf8(), &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
  const QJsonObject o = doc.object();
  const QJsonValue marker = o.value(QLatin1String("ulmimg"));
  // The marker must be the number 1; the text "1" and true do not count.
  if (!marker.isDouble() || marker.toDouble() != 1) return std::nullopt;
  const QJsonValue url = o.value(QLatin1String("url"));
  if (!url.isString() || url.toString().isEmpty()) return std::nullopt;
  ImagePayload p;
  p.url = url.toString();
  const QJsonValue ref = o.value(QLatin1String("ref"));
  if (!ref.isUndefined() && !ref.isNull()) {
    if (!ref.isString()) return std::nullopt;
    // An empty ref reads the same as none.
    if (!ref.toString().isEmpty()) p.ref = ref.toString();
  }
  const QJsonValue w = o.value(QLatin1String("w"));
  if (!w.isUndefined() && !w.isNull()) {
    if (!w.isDouble() || !std::isfinite(w.toDouble())) return std::nullopt;
    // Kept as written, without the 0.2..1.0 limits of readWidthPercent.
    p.widthPercent = w.toDouble();
  }
  const QJsonValue r = o.value(QLatin1String("r"));
  if (!r.isUndefined() && !r.isNull()) {
    if (!r.isDouble()) return std::nullopt;
    // Wrapped to 0..3, so 5 reads as 1.
    p.rotationTurns = readRotationTurns(r.toDouble());
  }
  const QJsonValue s = o.value(QLatin1String("s"));
  // Null or any other unsuitable value gives an empty list here and does not reject the payload;
  // unknown names and repeats are dropped.
  if (!s.isUndefined()) p.styles = imageStyleList(s.toVariant());
  const QJsonValue c = o.value(QLatin1String("c"));
  if (!c.isUndefined() && !c.isNull()) {
    if (!c.isString()) return std::nullopt;
    p.caption = c.toString();
  }
  return p;
}

QString imagePayloadText(const ImagePayload& p) {
  QJsonObject o;
  o.insert(QLatin1String("ulmimg"), 1);
  o.insert(QLatin1String("url"), p.url);
  if (p.ref) o.insert(QLatin1String("ref"), *p.ref);
  if (p.widthPercent) o.insert(QLatin1String("w"), *p.widthPercent);
  // No turns, no styles and an empty caption are left out, which the parser accepts as absent
  // fields.
  if (p.rotationTurns) o.insert(QLatin1String("r"), p.rotationTurns);
  if (!p.styles.isEmpty()) o.insert(QLatin1String("s"), QJsonArray::fromStringList(p.styles));
  if (!p.caption.isEmpty()) o.insert(QLatin1String("c"), p.caption);
  return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

}  // namespace app::editor
