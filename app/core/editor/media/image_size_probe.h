#pragma once
// The natural size of a picture read from its header alone (PNG, JPEG, GIF). Other
// formats (SVG, WebP, ...) and short or broken headers answer none.

#include <QByteArray>
#include <QSize>
#include <optional>

namespace app::editor {

std::optional<QSize> peekImageSize(const QByteArray& bytes);

}  // namespace app::editor
