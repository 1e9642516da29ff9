#pragma once
// The host↔app channel contract (one header per channel family; the strings are
// wire format and stay byte for byte).
//
// kChannel ("vorlenta/screenshot") on the main engine, a plain screenshot service:
//   `captureScreen`      {kArgDir: absolute folder} → {kFullPath, kThumbPath, kWidth,
//                        kHeight}: the primary monitor as "full-<base>.png" and a
//                        half-size "thumb-<base>.png" in the folder (made one level
//                        deep when missing), base = milliseconds since start-up "-" a
//                        process-wide counter; error kCaptureFailed with kGrabFailed,
//                        kEncodeFailed or kWriteFailed (nothing is left on disk then)
//   `isAccessAllowed`    → true
//   `requestAccess`      → true
//   `copyPng`            PNG bytes → bool from the clipboard copy; another argument:
//                        error kBadArgs / kPngRequired
//   `pastePng`           {kArgBytes, kArgW, kArgH} → true (a pinned image of the PNG);
//                        no map or no bytes: error kBadArgs / kPngRequired
//   `copyPngToClipboard` {kArgPngBase64: text} → bool from the clipboard copy (line
//                        breaks, "=" and other characters outside base64 are skipped)
// Any other method: not implemented.

namespace vorlenta::channels::screenshot {

inline constexpr char kChannel[] = "vorlenta/screenshot";

inline constexpr char kCaptureScreen[] = "captureScreen";
inline constexpr char kIsAccessAllowed[] = "isAccessAllowed";
inline constexpr char kRequestAccess[] = "requestAccess";
inline constexpr char kCopyPng[] = "copyPng";
inline constexpr char kPastePng[] = "pastePng";
inline constexpr char kCopyPngToClipboard[] = "copyPngToClipboard";

inline constexpr char kArgDir[] = "dir";
inline constexpr char kArgBytes[] = "bytes";
inline constexpr char kArgW[] = "w";
inline constexpr char kArgH[] = "h";
inline constexpr char kArgPngBase64[] = "pngBase64";

inline constexpr char kFullPath[] = "fullPath";
inline constexpr char kThumbPath[] = "thumbPath";
inline constexpr char kWidth[] = "width";
inline constexpr char kHeight[] = "height";

inline constexpr char kCaptureFailed[] = "capture_failed";
inline constexpr char kGrabFailed[] = "BitBlt failed";
inline constexpr char kEncodeFailed[] = "PNG encode failed";
inline constexpr char kWriteFailed[] = "write failed";
inline constexpr char kBadArgs[] = "bad_args";
inline constexpr char kPngRequired[] = "png bytes required";

}  // namespace vorlenta::channels::screenshot
