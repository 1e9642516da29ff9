#pragma once
// Reads the CLIPBOARD selection of another X11 client on a connection of its own, so
// that it can run off the GUI thread and hold each read to a bound: the size of a
// target is asked before its bytes (a plain property's length, an INCR transfer's
// announced size), a transfer that grows past the bound is left unfinished; the
// first answer the owner misses ends the read, and one deadline covers all of it
// (ClipSnapshotLimits), from the owner's list of targets (read to its bound, each
// target looked at once) to every reply of the X server.
//
// What is read, in the order the owner lists its targets:
//   - the selection's own protocol targets (TARGETS, MULTIPLE, TIMESTAMP, ...) nothing;
//   - server objects (PIXMAP, BITMAP, ...) are only counted;
//   - STRING / UTF8_STRING / TEXT / text/plain become one "text/plain" item (UTF-8),
//     read from the best of them;
//   - a picture offered in several encodings is read once, in one encoding
//     (image/png when offered); when that encoding is lossless, the other encodings
//     are kept as items converted from it when somebody asks for them
//     (ClipItem::convertedFrom); a picture kept in a lossy one (a JPEG, when the PNG
//     was too large) is kept in that encoding alone;
//   - any other target is read as it is, under its own name.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "host/platform/clipboard_access.h"

namespace host::platform::x11 {

struct ClipReadReport {
  size_t bytes = 0;          // bytes kept
  int skippedObjects = 0;    // server-object targets met
  int overBound = 0;         // targets left unread or unfinished for the bounds
  bool timedOut = false;     // a missed answer or the deadline ended the read
  int elapsedMs = 0;
  bool noOwner = false;
  bool failed = false;       // no connection to the display
  bool offered = false;      // readClipboardFor: the owner listed a target of what was wanted
};

// Blocking: run it on a worker thread. `display` as xcb_connect takes it (null: $DISPLAY).
ClipSnapshot readClipboardSelection(const char* display, const ClipSnapshotLimits& limits, ClipReadReport* report);

// What a paste takes from the clipboard.
enum class ClipWant { Text, Picture };
// As readClipboardSelection, but the owner is asked, after its list of targets, only for
// what `want` needs, so that no other target can cost the read its bounds: the text
// ("text/plain" from the best text target that answers, else "text/plain;charset=utf-8",
// else "text/markdown"), or the picture in one encoding (image/png first, else the first
// other the toolkit reads, else application/x-qt-image). At most one item.
ClipSnapshot readClipboardFor(const char* display, ClipWant want, const ClipSnapshotLimits& limits,
                              ClipReadReport* report);

// Reads what `want` needs of another program's clipboard on a worker thread (as
// CaptureClipSnapshot does, within `limits`); `done` gets it on the GUI thread, on a later
// turn of its event loop. An owner that listed what was wanted and gave none of it within
// the bounds is named in the log.
void readClipboardForAsync(ClipWant want, const ClipSnapshotLimits& limits, std::function<void(ClipSnapshot)> done);

// Whether the toolkit can write a picture in the encoding of this MIME type (such
// encodings are made from the one that was kept). application/x-qt-image, the toolkit's
// in-process picture, counts as one.
bool isConvertiblePictureFormat(const std::string& mime);

}  // namespace host::platform::x11
