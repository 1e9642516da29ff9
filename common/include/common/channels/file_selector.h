#pragma once
// The host↔app channel contract (one header per channel family; the strings are
// wire format and stay byte for byte).
//
// File selector served by the host to the main engine: modal open-file and folder
// dialogs over the main window. Arguments are one map; every key is optional.
//   `openFile`  {kArgTypeGroups, kArgInitialDirectory, kArgTitle, kArgConfirmButtonText}
//               → the chosen file's path (text), or null when cancelled
//   `openFiles` same arguments → list of paths (texts), empty when cancelled
//   `getDirectoryPath` {kArgInitialDirectory, kArgTitle, kArgConfirmButtonText}
//               → the chosen folder's path (text), or null when cancelled
// kArgTypeGroups is a list of maps {kGroupLabel: text, kGroupExtensions: list of
// texts}; extensions are given without the dot ("png"), "*" stands for every file.
// No group, or no usable group, offers every file. Any other method: not implemented.

namespace vorlenta::channels::file_selector {

inline constexpr char kChannel[] = "plugin/file_selector";

inline constexpr char kOpenFile[] = "openFile";
inline constexpr char kOpenFiles[] = "openFiles";
inline constexpr char kGetDirectoryPath[] = "getDirectoryPath";

inline constexpr char kArgTypeGroups[] = "acceptedTypeGroups";
inline constexpr char kArgInitialDirectory[] = "initialDirectory";
inline constexpr char kArgTitle[] = "title";
inline constexpr char kArgConfirmButtonText[] = "confirmButtonText";

inline constexpr char kGroupLabel[] = "label";
inline constexpr char kGroupExtensions[] = "extensions";

}  // namespace vorlenta::channels::file_selector
