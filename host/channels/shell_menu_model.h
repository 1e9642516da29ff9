#pragma once
// The host's context menu of a file or folder as data: which entries it has, in
// which order, and what each one does; plus the argument rules of the shell-menu
// channel (item lists, the rename target). Shown by the channel as a QMenu.
//
// Item mode (a file or folder): 打开, 打开方式 ▸ programs (files only), 移到回收站,
// 属性 | 打开文件所在的位置, 重命名…, 拷贝路径 | the app's entries.
// Folder-card mode: 新建 ▸ 文件夹 and the user's templates | 显示 ▸ the app's view
// entries (the current one ticked), 用文件管理器打开, 属性, 拷贝路径 | the app's
// entries.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/encodable_value.h"

namespace host::shellmenu {

inline constexpr char kTextOpen[] = "打开";
inline constexpr char kTextOpenWith[] = "打开方式";
inline constexpr char kTextTrash[] = "移到回收站";
inline constexpr char kTextProperties[] = "属性";
inline constexpr char kTextReveal[] = "打开文件所在的位置";
inline constexpr char kTextRename[] = "重命名…";
inline constexpr char kTextCopyPath[] = "拷贝路径";
inline constexpr char kTextNew[] = "新建";
inline constexpr char kTextNewFolder[] = "文件夹";
inline constexpr char kTextView[] = "显示";
inline constexpr char kTextOpenInFileManager[] = "用文件管理器打开";

// One entry the app supplies: its id is answered when it is chosen.
struct MenuItemEntry {
  std::string id;
  std::string title;
  bool operator==(const MenuItemEntry&) const = default;
};

enum class Command {
  Open,               // open the item (or the folder in the file manager)
  OpenWith,           // index: the program in MenuRequest::programs
  Trash,
  Properties,
  Reveal,
  Rename,
  CopyPath,
  NewFolder,
  NewFromTemplate,    // index: the template in MenuRequest::templates
  View,               // index: the view entry
  Custom,             // index: the custom entry
};

struct MenuCommand {
  Command command;
  int index = -1;
  bool operator==(const MenuCommand&) const = default;
};

struct MenuEntry {
  enum class Kind { Action, Separator, Submenu };
  Kind kind = Kind::Action;
  std::string title;
  MenuCommand command{Command::Open};  // for actions
  bool checkable = false;
  bool checked = false;
  std::vector<MenuEntry> children;  // for submenus
};

struct MenuRequest {
  bool folderMode = false;
  bool isDirectory = false;
  std::vector<std::string> programs;   // titles of the "open with" programs (item mode, files)
  std::vector<std::string> templates;  // titles of the user's templates (folder mode)
  std::vector<MenuItemEntry> viewItems;
  std::string viewCurrentId;
  std::vector<MenuItemEntry> customItems;
};

std::vector<MenuEntry> buildMenu(const MenuRequest& request);

// The answer for the app's own entries; nullopt for the host's commands (they are
// carried out first) and for an index that is out of range.
std::optional<std::string> appEntryAnswer(const MenuCommand& command, const std::vector<MenuItemEntry>& viewItems,
                                          const std::vector<MenuItemEntry>& customItems);

// The entries of an item list argument: maps with a non-empty text "id" and a
// "title" (empty when missing or not text), in order; other elements are skipped.
std::vector<MenuItemEntry> readMenuItemEntrys(const engine::EncodableValue* list);

// `path` without trailing "/" (the root keeps its one).
std::string withoutTrailingSlashes(std::string_view path);

// The template's title in the menu: its file name without the extension.
std::string templateTitle(std::string_view templatePath);

// Where `rename` moves `path`: the same folder with `newName`, trimmed of spaces and
// tabs at both ends. Nullopt for an empty path or name, a name of blanks only, a
// name holding "/" or NUL, the names "." and "..", or a path without a folder part.
std::optional<std::string> renameTarget(std::string_view path, std::string_view newName);

}  // namespace host::shellmenu
