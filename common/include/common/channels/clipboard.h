#pragma once
// The host↔app channel contract (one header per channel family; the strings are
// wire format and stay byte for byte).
//
// kChannel ("vorlenta/clipboard") on the main engine:
//   `readImagePng` (none) → the clipboard's picture as PNG in base64 text; false when
//                  there is none or it cannot be read or encoded. Answered once the
//                  picture has been read within its bounds (on a later turn: the
//                  read never holds the GUI thread)
//   `writeHtml`    {kArgText, kArgHtml} → true when the plain text was put on the
//                  clipboard (html alone, or both empty, → false)
//   `readText`     (none) → the clipboard's plain text (UTF-8; the Markdown's own text
//                  when that is all it offers); false when it holds no text or it
//                  cannot be read. Read and answered as `readImagePng`
// Any other method: not implemented.

namespace vorlenta::channels::clipboard {

inline constexpr char kChannel[] = "vorlenta/clipboard";

inline constexpr char kReadImagePng[] = "readImagePng";
inline constexpr char kWriteHtml[] = "writeHtml";
inline constexpr char kReadText[] = "readText";

inline constexpr char kArgText[] = "text";
inline constexpr char kArgHtml[] = "html";

}  // namespace vorlenta::channels::clipboard
