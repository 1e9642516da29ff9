#pragma once
// The system clipboard as the host's channels and the paste use it (through the
// toolkit's clipboard, so the owner of the X11 selection is served by the event loop).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace host::platform {

struct ClipItem {
  std::string format;  // MIME type
  std::vector<uint8_t> bytes;
  // Set for a picture encoding that was not read: it is made from the item of this
  // format (the picture that was kept) when another program asks for it. `bytes` is
  // then empty.
  std::string convertedFrom;
};
// Every format of the clipboard in the order it lists them, 1 byte to 64 MiB each.
using ClipSnapshot = std::vector<ClipItem>;

inline constexpr size_t kMaxClipItemBytes = 64u * 1024 * 1024;
inline constexpr int kMaxClipImageSide = 16384;

// The bounds of one snapshot: a target larger than `itemBytes` is not read to its
// end; the items together keep at most `totalBytes`. The owner gets `waitMs` for each
// answer and each piece of a transfer: the first it misses ends the whole read (an
// owner that never answers costs one wait, however many targets it lists). Whatever
// the owner does, the read ends after `timeMs` (a large picture from a slow owner),
// its list of targets included: of that list only the first `listBytes` are read, and
// of the different targets it names only the first `targets` are looked at.
struct ClipSnapshotLimits {
  size_t itemBytes = kMaxClipItemBytes;
  size_t totalBytes = kMaxClipItemBytes + 16u * 1024 * 1024;
  int waitMs = 1000;
  int timeMs = 10000;
  size_t listBytes = 64u * 1024;  // 16,384 entries
  int targets = 256;
};

// Saves the clipboard without blocking the GUI thread: another program's selection
// is read on a worker thread within `limits`; `done` gets the snapshot on the GUI
// thread, on a later turn of its event loop. The caller keeps `done`'s captures alive
// or guards them.
void CaptureClipSnapshot(const ClipSnapshotLimits& limits, std::function<void(ClipSnapshot)> done);
// Puts the saved formats back (an empty snapshot leaves the clipboard as it is). The
// clipboard holds the bytes from then on; converted picture encodings are made when
// asked for.
void RestoreClipSnapshot(ClipSnapshot snapshot);
// Plain text and an HTML fragment in one clipboard change; an empty part is left
// out, both empty clear the clipboard. True when the text was written (and the
// clipboard taken).
bool WriteTextAndHtml(const std::string& text, const std::string& html);
// Whether the clipboard still holds what this process put there last, as the display
// server says now: false once another program has taken it (or kept it).
bool ClipboardIsOurs();
// The clipboard's picture as PNG in base64, or empty (none, too large, not readable or
// encodable), without blocking the GUI thread: another program is asked for its picture
// alone, in one encoding, within `limits` (the caller's choice: how long the owner may
// take depends on what waits for the answer), and it is made PNG on a worker; `done`
// gets it on the GUI thread, on a later turn of its event loop. The caller keeps
// `done`'s captures alive or guards them.
void ReadClipboardImagePng(const ClipSnapshotLimits& limits, std::function<void(std::string)> done);
// The clipboard's plain text in UTF-8 (the Markdown's own text when the clipboard offers
// Markdown and no plain text), or none (no text, not readable), read as
// ReadClipboardImagePng reads: our own clipboard at once; another program is asked for
// its text alone, within `limits`, so that no other format it offers can cost the read;
// `done` gets it on the GUI thread, on a later turn.
void ReadClipboardText(const ClipSnapshotLimits& limits, std::function<void(std::optional<std::string>)> done);
// A PNG on the clipboard as an image (transparent areas on white); bytes that do not
// decode go on as "image/png" unchanged. False for empty bytes, and when the clipboard
// was not taken (as WriteTextAndHtml).
bool CopyPngToClipboard(const std::vector<uint8_t>& png);

}  // namespace host::platform
