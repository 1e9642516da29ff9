#pragma once
// Reading a folder for a folder card: its direct entries and those of the folders
// merged with it (the first of two equal names wins, the main folder first), without
// dot entries, sorted. Blocking file-system work: run it off the GUI thread. The
// hidden flags and display names that the shell adds come later (folder_listing.h).

#include <QString>

#include "app/modules/home/folder/folder_item.h"

namespace app::home {

// The listing of `path` and its merged folders, before hidden entries are dropped.
// Errors: "未选择文件夹" (empty path), "目录不存在", "无法读取目录（<system message>）".
FolderListing scanFolder(const QString& path, bool descending, FolderSortKey key);

// The same with the merged folders given (tests; empty entries are skipped).
FolderListing scanFolders(const QString& path, const std::vector<QString>& merged, bool descending,
                          FolderSortKey key);

}  // namespace app::home
