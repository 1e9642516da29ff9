/*
 * Writes pin entries as JSON text and reads them back by searching for quoted keys instead of
 * parsing the structure. The reader takes each "file" key as the start of an entry and looks for
 * the other keys between that name and the next "file" key. Entries read this way go through
 * restoredSize, which decides whether the saved window size still suits the image.
 */
#include "host/pin/pin_list.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cctype>

#include "host/pin/pin_geometry.h"

namespace host::pin {

QByteArray formatPinList(const std::vector<PinEntry>& entries) {
  QByteArray out("[\n");
  for (size_t i = 0; i < entries.size(); ++i) {
    const PinEntry& e = entries[i];
    char line[512];
    // "file" has to come first, since parsePinList looks for the other keys only after the file
    // name.
    std::snprintf(line, sizeof line, "  {\"file\": \"%s\", \"x\": %ld, \"y\": %ld, \"w\": %ld, \"h\": %ld, \"shadow\": %s}",
                  e.file.c_str(), e.x, e.y, e.w, e.h, e.shadow ? "true" : "false");
    out += line;
    if (i + 1 < entries.size()) out += ",\n";
  }
  out += "\n]\n";
  return out;
}

namespace {

// Position of the value of `"key"` followed by ':' within [from, to), or -1.
qsizetype valueAfterKey(const QByteArray& text, qsizetype from, qsizetype to, const char* key) {
  // The quotes are part of the search, so "w" does not match the last letter of "shadow".
  const QByteArray quoted = QByteArray("\"") + key + "\"";
  const qsizetype k = text.indexOf(quoted, from);
  if (k < 0 || k >= to) return -1;
  const qsizetype colon = text.indexOf(':', k + quoted.size());
  if (colon < 0 || colon >= to) return -1;
  return colon + 1;
}

long findInt(const QByteArray& text, qsizetype from, qsizetype to, const char* key, long def) {
  qsizetype p = valueAfterKey(text, from, to, key);
  if (p < 0) return def;
  while (p < to && std::isspace(static_cast<unsigned char>(text[p]))) ++p;
  bool neg = false;
  if (p < to && (text[p] == '-' || text[p] == '+')) neg = text[p++] == '-';
  long long v = 0;
  while (p < to && std::isdigit(static_cast<unsigned char>(text[p]))) {
    v = v * 10 + (text[p++] - '0');
    if (v > 1000000000LL) v = 1000000000LL;  // far beyond any screen; keeps later sums small
  }
  return long(neg ? -v : v);
}

bool findBool(const QByteArray& text, qsizetype from, qsizetype to, const char* key, bool def) {
  const qsizetype p = valueAfterKey(text, from, to, key);
  if (p < 0) return def;
  qsizetype t = text.indexOf("true", p), f = text.indexOf("false", p);
  if (t >= to) t = -1;
  if (f >= to) f = -1;
  if (t < 0 && f < 0) return def;
  if (t < 0) return false;
  if (f < 0) return true;
  // Both words lie in the entry, so the one nearer to the key is its value.
  return t < f;
}

}  // namespace

std::vector<PinEntry> parsePinList(const QByteArray& text) {
  std::vector<PinEntry> out;
  static const QByteArray kFile("\"file\"");
  qsizetype pos = 0;
  while (true) {
    const qsizetype k = text.indexOf(kFile, pos);
    if (k < 0) break;
    const qsizetype colon = text.indexOf(':', k + kFile.size());
    if (colon < 0) break;
    const qsizetype open = text.indexOf('"', colon + 1);
    // A missing colon or quote ends the reading; entries already collected are kept.
    if (open < 0) break;
    const qsizetype close = text.indexOf('"', open + 1);
    if (close < 0) break;
    const qsizetype next = text.indexOf(kFile, close + 1);
    const qsizetype to = next < 0 ? text.size() : next;
    PinEntry e;
    e.file = text.mid(open + 1, close - open - 1).toStdString();
    e.x = findInt(text, close, to, "x", 0);
    e.y = findInt(text, close, to, "y", 0);
    e.w = findInt(text, close, to, "w", 0);
    e.h = findInt(text, close, to, "h", 0);
    e.shadow = findBool(text, close, to, "shadow", true);
    out.push_back(std::move(e));
    pos = close + 1;
  }
  return out;
}

// With margin 14 and a 200 x 100 image, a saved 328 x 178 gives 300 / 200 and 150 / 100, both 1.5,
// and is used. A saved 328 x 128 gives 1.5 and 1.0, so the 228 x 128 window of scale 1.0 is
// returned.
RestoredSize restoredSize(const PinEntry& e, int imageWidth, int imageHeight, int margin) {
  RestoredSize r;
  const int m = effectiveMargin(margin);
  const Size computed = windowSize(imageWidth, imageHeight, 1.0, m);
  r.width = computed.width;
  r.height = computed.height;
  if (e.w < 1 || e.h < 1 || imageWidth < 1 || imageHeight < 1) return r;
  r.sW = double(e.w - 2 * m) / imageWidth;
  r.sH = double(e.h - 2 * m) / imageHeight;
  // The two ratios may differ a little because the saved sides were rounded to whole pixels. The
  // accepted size is returned as saved, not computed again from the scale.
  if (r.sW >= double(kMinImageWidth) / imageWidth && r.sW <= kMaxScale && std::abs(r.sW - r.sH) < 0.02 &&
      e.w <= kMaxWindowSide + 2 * m && e.h <= kMaxWindowSide + 2 * m) {
    r.scale = r.sW;
    r.width = int(e.w);
    r.height = int(e.h);
    r.savedUsed = true;
  }
  return r;
}

}  // namespace host::pin
