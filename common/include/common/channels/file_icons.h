#pragma once
// The host↔app channel contract (one header per channel family; the strings are
// wire format and stay byte for byte).
//
// Icons, display names and hidden flags of files and folders, served by the host to
// the main engine. Arguments are one map read leniently.
//   `getIcon`         {kArgPath, kArgDisplayPx (number)} → base64 text of a 128 × 128
//                     PNG, or null when there is none; an empty path answers the
//                     error kErrorBadArgs / kErrorPathRequired
//   `getIcons`        {kArgPaths (list of texts), kArgDisplayPx} → one base64 text or
//                     null per path, in order
//   `getDisplayNames` {kArgPaths} → one text per path (empty when there is none)
//   `getHidden`       {kArgPaths} → one bool per path
// A path element that is not a text counts as the empty path. The display size does
// not change any answer. Besides file-system paths, a path may be a system place
// (kSystemIconPrefix followed by one of the kSystemIcon… names) or
// kDefaultBrowserKey. Any other method: not implemented.

namespace vorlenta::channels::file_icons {

inline constexpr char kChannel[] = "vorlenta/file_icons";

inline constexpr char kGetIcon[] = "getIcon";
inline constexpr char kGetIcons[] = "getIcons";
inline constexpr char kGetDisplayNames[] = "getDisplayNames";
inline constexpr char kGetHidden[] = "getHidden";

inline constexpr char kArgPath[] = "path";
inline constexpr char kArgPaths[] = "paths";
inline constexpr char kArgDisplayPx[] = "displayPx";

inline constexpr char kErrorBadArgs[] = "bad_args";
inline constexpr char kErrorPathRequired[] = "path required";

inline constexpr char kSystemIconPrefix[] = "sysicon:";
inline constexpr char kSystemIconComputer[] = "computer";
inline constexpr char kSystemIconControlPanel[] = "controlpanel";
inline constexpr char kSystemIconCalculator[] = "calculator";
inline constexpr char kSystemIconRecycleBin[] = "recyclebin";
inline constexpr char kSystemIconTrashFull[] = "NSTrashFull";
inline constexpr char kSystemIconNetwork[] = "network";
inline constexpr char kDefaultBrowserKey[] = "sysapp:default_browser";

// Every icon is made at this size (pixels), whatever the display size asked.
inline constexpr int kIconSize = 128;

}  // namespace vorlenta::channels::file_icons
