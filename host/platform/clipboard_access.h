#pragma once
// The system clipboard as the host's channels and the paste use it (through the
// toolkit's clipboard, so the owner of the X11 selection is served by the event loop).

#include <cstdint>
#include <string>
#include <vector>

namespace host::platform {

struct ClipItem {
  std::string format;  // MIME type
  std::vector<uint8_t> bytes;
};
// Every format of the clipboard in the order it lists them, 1 byte to 64 MiB each.
using ClipSnapshot = std::vector<ClipItem>;

inline constexpr size_t kMaxClipItemBytes = 64u * 1024 * 1024;
inline constexpr int kMaxClipImageSide = 16384;

ClipSnapshot CaptureClipSnapshot();
// Puts the saved formats back (an empty snapshot leaves the clipboard as it is).
void RestoreClipSnapshot(const ClipSnapshot& snapshot);
// Plain text and an HTML fragment in one clipboard change; an empty part is left
// out, both empty clear the clipboard. True when the text was written.
bool WriteTextAndHtml(const std::string& text, const std::string& html);
// The clipboard's picture as PNG in base64, or empty (none, too large, not encodable).
std::string ReadClipboardImagePng();
// A PNG on the clipboard as an image (transparent areas on white); bytes that do not
// decode go on as "image/png" unchanged. False for empty bytes.
bool CopyPngToClipboard(const std::vector<uint8_t>& png);

}  // namespace host::platform
