#pragma once
// Icon images as the app receives them: a square PNG of a fixed size in 32-bit
// colour with straight alpha, as base64 text; and the shortcut badge drawn into the
// icons of launchers and links.

#include <cstddef>
#include <cstdint>
#include <string>

class QImage;

namespace host::platform {

// Base64 of RFC 4648 (standard alphabet, "=" padding, no line breaks).
std::string base64Encode(const uint8_t* bytes, size_t count);

// Draws the shortcut badge into the bottom-left corner of a size × size image held
// as rows of BGRA pixels (4 bytes each, straight alpha, no gaps between rows): a
// white plate with a grey frame and a blue arrow rising to the upper right. The side
// is a quarter of the size, rounded; below 6 pixels nothing is drawn.
void drawShortcutBadge(uint8_t* bgra, int size);

// `image` fitted into size × size (aspect kept, centred on transparency), the badge
// drawn when asked, encoded as PNG and then as base64 text. Empty for a null image
// or a size below 1.
std::string squarePngBase64(const QImage& image, int size, bool badge);

}  // namespace host::platform
