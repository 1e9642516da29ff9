#pragma once
// Icons, names and hidden flags of files as a freedesktop desktop shows them.
//
// Icons: a folder shows "folder" (or the icon of its XDG user folder), a desktop
// entry its Icon= (a theme name or an image file), any other file the icon of its
// MIME type (shared-mime-info, from the name and the first bytes, fileMimeType)
// with the type's generic icon as fallback, all from
// the current icon theme; launchers and symbolic links get the shortcut badge. A
// dangling or looping link, like a missing path, has no icon. Rendered icons are
// kept per icon (not per path), so the files of one type share one image.
//
// Names: a desktop entry's Name (simplified Chinese first), else the file name.
// Hidden: a dot name, a name listed in its folder's ".hidden" file, or a desktop
// entry with NoDisplay=true or Hidden=true.

#include <QMimeDatabase>
#include <QStringList>
#include <optional>
#include <string>
#include <unordered_map>

#include "host/platform/shell_items.h"

namespace host::platform {

class ThemeShellItems : public ShellItems {
 public:
  // Picks an icon theme when the platform names none (or only "hicolor"): the first
  // installed of Adwaita, breeze, Papirus.
  ThemeShellItems();

  std::vector<std::string> icons(const std::vector<std::string>& paths) override;
  std::vector<std::string> displayNames(const std::vector<std::string>& paths) override;
  std::vector<bool> hidden(const std::vector<std::string>& paths) override;

  // Drops the rendered icons (the next request renders again).
  void clearIconCache() { rendered_.clear(); }

  // Which icon a source stands for: a theme name (with fallback names) or an image file.
  struct IconRef {
    bool isFile = false;
    QString name;          // theme icon name, or the image file's path
    QStringList fallbacks;  // theme names tried when `name` is not in the theme
    bool badge = false;
  };

 private:
  struct Batch;
  std::optional<IconRef> iconRefFor(const std::string& path, Batch& batch);
  std::string render(const IconRef& ref);

  QMimeDatabase mimes_;
  std::unordered_map<std::string, std::string> rendered_;  // icon key → base64 PNG ("" for none)
};

}  // namespace host::platform
