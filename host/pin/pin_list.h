#pragma once
// The list file of the pinned images ("pins.json"): its exact text, a lenient reader
// that takes every entry it can use, and the rule that accepts a saved window size.

#include <QByteArray>
#include <string>
#include <vector>

namespace host::pin {

struct PinEntry {
  std::string file;  // UTF-8 file name of the pin's PNG in the pin folder
  long x = 0, y = 0, w = 0, h = 0;
  bool shadow = true;
  friend bool operator==(const PinEntry&, const PinEntry&) = default;
};

// "[\n  {...},\n  {...}\n]\n"; an empty list is "[\n\n]\n". An entry longer than 511
// bytes is cut.
QByteArray formatPinList(const std::vector<PinEntry>& entries);

// Every object with a "file" key, in order. Keys are searched only inside their own
// entry (up to the next "file" key); a missing x, y, w or h is 0 and a missing shadow
// is true. Escape sequences are not understood (the writer writes none).
std::vector<PinEntry> parsePinList(const QByteArray& text);

struct RestoredSize {
  double scale = 1.0;
  int width = 0;  // window size
  int height = 0;
  bool savedUsed = false;
  double sW = 0, sH = 0;
};
// The saved window size when it shows the image at one common scale within the zoom
// limits, else the size at scale 1.0.
RestoredSize restoredSize(const PinEntry& entry, int imageWidth, int imageHeight, int margin);

}  // namespace host::pin
