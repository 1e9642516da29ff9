#pragma once
// The host↔app channel contract (one header per channel family; the strings are
// wire format and stay byte for byte).
//
// The host's context menu of a file or folder shown in the app, and renaming in
// place, served to the main engine. Arguments are one map read leniently.
//   `showMenu` {kArgPath (required), kArgFolderCardMode (bool), kArgViewCurrentId,
//              kArgViewItems, kArgCustomItems} → the answer text of the chosen entry
//              (kAnswerOpenFailed for an open the system refused), or null when the
//              menu was dismissed or cannot be shown or the entry failed; an empty path
//              answers the error kErrorBadArgs / kErrorPathRequired. Item lists hold
//              maps {kItemId, kItemTitle}; an element that is not a map or has an
//              empty id is skipped.
//   `rename`   {kArgPath, kArgNewName} → the full path after the rename, or null
// Answers of `showMenu`: the kAnswer… texts below, kAnswerViewPrefix followed by a
// view item's id, or a custom item's id. Any other method: not implemented.

namespace vorlenta::channels::shell_menu {

inline constexpr char kChannel[] = "vorlenta/shell_menu";

inline constexpr char kShowMenu[] = "showMenu";
inline constexpr char kRename[] = "rename";

inline constexpr char kArgPath[] = "path";
inline constexpr char kArgFolderCardMode[] = "folderCardMode";
inline constexpr char kArgViewCurrentId[] = "viewCurrentId";
inline constexpr char kArgViewItems[] = "viewItems";
inline constexpr char kArgCustomItems[] = "customItems";
inline constexpr char kArgNewName[] = "newName";
inline constexpr char kItemId[] = "id";
inline constexpr char kItemTitle[] = "title";

inline constexpr char kErrorBadArgs[] = "bad_args";
inline constexpr char kErrorPathRequired[] = "path required";

inline constexpr char kAnswerOpen[] = "open";            // opened (item), or shown in the file manager (folder)
inline constexpr char kAnswerOpenWith[] = "openWith";    // opened with a program chosen in the menu
inline constexpr char kAnswerOpenFailed[] = "openFailed";  // an open or reveal the system refused: nothing started (logged)
inline constexpr char kAnswerReveal[] = "reveal";        // shown selected in its folder
inline constexpr char kAnswerRename[] = "rename";        // the app renames in place
inline constexpr char kAnswerCopyPath[] = "copyPath";    // the path is on the clipboard
inline constexpr char kAnswerDelete[] = "delete";        // moved to the trash
inline constexpr char kAnswerInfo[] = "info";            // the file manager shows its properties
inline constexpr char kAnswerInfoFailed[] = "infoFailed";  // no properties dialog could be shown
inline constexpr char kAnswerNewFolder[] = "newFolder";  // the app creates the folder
inline constexpr char kAnswerNewFile[] = "newFile";      // a template was copied into the folder
inline constexpr char kAnswerViewPrefix[] = "view:";

}  // namespace vorlenta::channels::shell_menu
