#pragma once
// The host↔app channel contract (one header per channel family; the strings are
// wire format and stay byte for byte).
//
// Screen retriever served by the host to the main engine (no arguments):
//   `getPrimaryDisplay`    → display map
//   `getAllDisplays`       → list of display maps, the primary display first
//   `getCursorScreenPoint` → map {kX, kY}
// A display map holds kId (text), kName (text), kX, kY, kWidth, kHeight (the
// display's rectangle), kVisibleX, kVisibleY, kVisibleWidth, kVisibleHeight (its
// work area: without panels and docks) and kScaleFactor. All numbers are doubles in
// logical pixels of the virtual desktop. Any other method: not implemented.

namespace vorlenta::channels::screen_retriever {

inline constexpr char kChannel[] = "plugin/screen_retriever";

inline constexpr char kGetPrimaryDisplay[] = "getPrimaryDisplay";
inline constexpr char kGetAllDisplays[] = "getAllDisplays";
inline constexpr char kGetCursorScreenPoint[] = "getCursorScreenPoint";

inline constexpr char kId[] = "id";
inline constexpr char kName[] = "name";
inline constexpr char kX[] = "x";
inline constexpr char kY[] = "y";
inline constexpr char kWidth[] = "width";
inline constexpr char kHeight[] = "height";
inline constexpr char kVisibleX[] = "visibleX";
inline constexpr char kVisibleY[] = "visibleY";
inline constexpr char kVisibleWidth[] = "visibleWidth";
inline constexpr char kVisibleHeight[] = "visibleHeight";
inline constexpr char kScaleFactor[] = "scaleFactor";

}  // namespace vorlenta::channels::screen_retriever
