#pragma once
// The host↔app channel contract (one header per channel family; the strings are
// wire format and stay byte for byte).
//
// kChannel ("vorlenta/saveImage") on the main engine:
//   `pickSavePath` {kArgSuggestedName: text} → the path chosen in the save dialog
//                  (owned by the main window) as UTF-8 text; "" when cancelled. A
//                  missing or mistyped name suggests kDefaultName. The host writes
//                  nothing; the app writes the file.
// Any other method: not implemented.

namespace vorlenta::channels::save_image {

inline constexpr char kChannel[] = "vorlenta/saveImage";

inline constexpr char kPickSavePath[] = "pickSavePath";

inline constexpr char kArgSuggestedName[] = "suggestedName";

inline constexpr char kDefaultName[] = "image.png";

}  // namespace vorlenta::channels::save_image
