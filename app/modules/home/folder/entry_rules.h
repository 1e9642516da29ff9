#pragma once
// The text rules of renaming an icon in place, of a new folder's name, and of the rows
// of the file information dialog.

#include <QSet>
#include <QString>
#include <optional>

#include "app/modules/home/folder/folder_item.h"

namespace app::home {

// The rename field's starting text: the name without its last extension (the whole
// name when its only dot is the first character or there is none).
QString renameStartText(const QString& name);

// The new name a commit asks for, or none when nothing is to be renamed: none while the
// text is the field's starting text (no edit); else the typed text trimmed; empty → none; the entry's extension (in the name's letter case) appended
// unless the text already ends with it (any case); a result equal to the old name →
// none.
std::optional<QString> renameTarget(const QString& oldName, const QString& typed);

// Whether `name` can name an entry inside its folder: not empty, not "." or "..", no
// "/", no NUL, no line break.
bool isValidEntryName(const QString& name);

// The display name remembered for a renamed entry: the new name, for an ".app" folder
// without its last extension.
QString rememberedDisplayName(const FolderItem& entry, const QString& newName);

// Typed or pasted text with its line breaks removed.
QString withoutLineBreaks(QString text);

// "新建文件夹", then "新建文件夹 (2)", "新建文件夹 (3)", … for attempt 1, 2, 3, …
QString newFolderName(int attempt);

// Creates the first free new folder inside `folder` (never replacing anything: mkdir
// fails on an existing name and the next name is tried). The new folder's path, or none
// (empty folder path, folder missing, no permission). Blocking: call it off the GUI
// thread.
std::optional<QString> createNewFolderIn(const QString& folder, QString* error = nullptr);

// The one entry of `after` whose path was not listed `before`; none when there is no
// new entry or more than one (then it is unclear which one the user made).
std::optional<QString> singleNewEntry(const QSet<QString>& before, const std::vector<FolderItem>& after);

// File information rows.
QString fileSizeText(qint64 bytes);
QString fileKindText(const FolderItem& entry);
QString fileLocationText(const QString& path);
// "yyyy-MM-dd HH:mm" in local time; "" for 0 or less.
QString fileModifiedText(qint64 modifiedMs);

}  // namespace app::home
