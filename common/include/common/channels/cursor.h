#pragma once
// The host↔app channel contract (one header per channel family; the strings are
// wire format and stay byte for byte).
//
// The main engine's cursor channel: `setResizeCursor` takes the cursor kind as a
// bare text argument (not a map) and answers null. A listed kind becomes the main
// window's override cursor until the next call; any other kind (kDefault, an
// unknown text, no argument, a value of another kind) shows the arrow and clears
// the override. Any other method: not implemented.

namespace vorlenta::channels::cursor {

inline constexpr char kChannel[] = "vorlenta/cursor";

inline constexpr char kSetResizeCursor[] = "setResizeCursor";

inline constexpr char kTopLeft[] = "tl";      // diagonal, top-left to bottom-right
inline constexpr char kBottomRight[] = "br";  // same cursor as kTopLeft
inline constexpr char kTopRight[] = "tr";     // diagonal, top-right to bottom-left
inline constexpr char kBottomLeft[] = "bl";   // same cursor as kTopRight
inline constexpr char kLeftRight[] = "lr";    // horizontal resize
inline constexpr char kUpDown[] = "ud";       // vertical resize
inline constexpr char kMove[] = "move";       // four-way move
inline constexpr char kPointer[] = "pointer"; // pointing hand
inline constexpr char kText[] = "text";       // text beam
inline constexpr char kDefault[] = "default"; // arrow, override cleared

}  // namespace vorlenta::channels::cursor
