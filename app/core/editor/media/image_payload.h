#pragma once
// The clipboard image payload: a JSON object written as plain text that names an image
// and how it is shown ({"ulmimg":1,"url":...,"ref","w","r","s","c"}).

#include <QString>
#include <QStringList>
#include <optional>

namespace app::editor {

struct ImagePayload {
  QString url;                       // the image as a data URI
  std::optional<QString> ref;        // image-store reference, non-empty when set
  std::optional<double> widthPercent;
  int rotationTurns = 0;             // truncated, 0..3
  QStringList styles;
  QString caption;
};

// None when the text is no payload ("ulmimg" not the number 1, "url" no non-empty text)
// or when a field has the wrong type.
std::optional<ImagePayload> parseImagePayload(const QString& text);

// The payload text for an image (what a copy of an image writes).
QString imagePayloadText(const ImagePayload& payload);

}  // namespace app::editor
