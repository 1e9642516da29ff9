#pragma once
// The host↔app channel contract (one header per channel family; the strings are
// wire format and stay byte for byte).
//
// The cursor channel "vorlenta/cursor". The host owns every native cursor; the app
// asks for one by kind and does not wait for the answer.
//
// On the main engine: `setResizeCursor` takes the cursor kind as a bare text argument
// (not a map) and answers null. A listed kind becomes the main window's override
// cursor until the next call; any other kind (kDefault, an unknown text, no argument,
// a value of another kind) shows the arrow and clears the override. Any other method:
// not implemented.
//
// On the annotate engine, for the annotate window:
//   `setResizeCursor` kind text → null: the kinds above plus kRotate (the bitmap
//                     cursor, the four-way move arrow while none is installed);
//                     kDefault and the empty kind give the cursor back to the window,
//                     any other text shows (and keeps) the arrow.
//   `setCursorBitmap` {kBytes: RGBA pixels, rows top-down; kWidth, kHeight, kHotspotX,
//                     kHotspotY as 32-bit integers} → null, installing the bitmap as
//                     the kRotate cursor; or the error kBitmapError / kBitmapMessage
//                     (the previous bitmap stays) when the argument is no such map,
//                     a side lies outside 1..kMaxBitmapSide, the bytes are fewer than
//                     width × height × 4 or the hot spot lies outside the bitmap.

namespace vorlenta::channels::cursor {

inline constexpr char kChannel[] = "vorlenta/cursor";

inline constexpr char kSetResizeCursor[] = "setResizeCursor";
inline constexpr char kSetCursorBitmap[] = "setCursorBitmap";  // annotate engine only

inline constexpr char kTopLeft[] = "tl";      // diagonal, top-left to bottom-right
inline constexpr char kBottomRight[] = "br";  // same cursor as kTopLeft
inline constexpr char kTopRight[] = "tr";     // diagonal, top-right to bottom-left
inline constexpr char kBottomLeft[] = "bl";   // same cursor as kTopRight
inline constexpr char kLeftRight[] = "lr";    // horizontal resize
inline constexpr char kUpDown[] = "ud";       // vertical resize
inline constexpr char kMove[] = "move";       // four-way move
inline constexpr char kPointer[] = "pointer"; // pointing hand
inline constexpr char kText[] = "text";       // text beam
inline constexpr char kRotate[] = "rotate";   // the bitmap cursor (annotate engine only)
inline constexpr char kDefault[] = "default"; // arrow, override cleared

// Keys of `setCursorBitmap`.
inline constexpr char kBytes[] = "bytes";
inline constexpr char kWidth[] = "width";
inline constexpr char kHeight[] = "height";
inline constexpr char kHotspotX[] = "hotspotX";
inline constexpr char kHotspotY[] = "hotspotY";

// Largest side of a bitmap cursor.
inline constexpr int kMaxBitmapSide = 256;

inline constexpr char kBitmapError[] = "cursor_bitmap";
inline constexpr char kBitmapMessage[] = "create cursor failed";

}  // namespace vorlenta::channels::cursor
