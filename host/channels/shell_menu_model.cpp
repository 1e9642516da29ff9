/*
 * Decides what the context menu contains and does the path and name handling around it, without
 * touching widgets or the disk. readMenuItemEntrys turns the app's lists into items, buildMenu
 * gives each entry a command and, where it comes from a list, its position there, and
 * appEntryAnswer maps that position back to an id. Both must therefore get the same lists in the
 * same order.
 */
#include "host/channels/shell_menu_model.h"

#include "common/channels/shell_menu.h"

namespace host::shellmenu {
namespace {

namespace shell_menu_wire = vorlenta::channels::shell_menu;

// An index of -1 marks an entry that comes from no list; the range checks on the index reject it.
MenuEntry action(std::string title, Command command, int index = -1) {
  MenuEntry e;
  e.kind = MenuEntry::Kind::Action;
  e.title = std::move(title);
  e.command = {command, index};
  return e;
}

MenuEntry separator() {
  MenuEntry e;
  e.kind = MenuEntry::Kind::Separator;
  return e;
}

MenuEntry submenu(std::string title, std::vector<MenuEntry> children) {
  MenuEntry e;
  e.kind = MenuEntry::Kind::Submenu;
  e.title = std::move(title);
  e.children = std::move(children);
  return e;
}

}  // namespace

std::vector<MenuEntry> buildMenu(const MenuRequest& request) {
  std::vector<MenuEntry> menu;
  if (!request.folderMode) {
    menu.push_back(action(kTextOpen, Command::Open));
    // Left out when no program is known, so the submenu is never empty.
    if (!request.isDirectory && !request.programs.empty()) {
      std::vector<MenuEntry> programs;
      for (size_t i = 0; i < request.programs.size(); ++i)
        programs.push_back(action(request.programs[i], Command::OpenWith, int(i)));
      menu.push_back(submenu(kTextOpenWith, std::move(programs)));
    }
    menu.push_back(action(kTextTrash, Command::Trash));
    menu.push_back(action(kTextProperties, Command::Properties));
    menu.push_back(separator());
    menu.push_back(action(kTextReveal, Command::Reveal));
    menu.push_back(action(kTextRename, Command::Rename));
    menu.push_back(action(kTextCopyPath, Command::CopyPath));
  } else {
    if (request.isDirectory) {
      // The new-folder entry is there even without templates, so this submenu can't be empty; the
      // separator appears just when templates follow.
      std::vector<MenuEntry> entries{action(kTextNewFolder, Command::NewFolder)};
      if (!request.templates.empty()) entries.push_back(separator());
      for (size_t i = 0; i < request.templates.size(); ++i)
        entries.push_back(action(request.templates[i], Command::NewFromTemplate, int(i)));
      menu.push_back(submenu(kTextNew, std::move(entries)));
      menu.push_back(separator());
    }
    if (!request.viewItems.empty()) {
      std::vector<MenuEntry> views;
      for (size_t i = 0; i < request.viewItems.size(); ++i) {
        MenuEntry e = action(request.viewItems[i].title, Command::View, int(i));
        e.checkable = true;
        // An empty viewCurrentId checks no entry.
        e.checked = !request.viewCurrentId.empty() && request.viewItems[i].id == request.viewCurrentId;
        views.push_back(std::move(e));
      }
      menu.push_back(submenu(kTextView, std::move(views)));
    }
    // Shares Command::Open with the first entry of the other menu; what differs is the text.
    menu.push_back(action(kTextOpenInFileManager, Command::Open));
    menu.push_back(action(kTextProperties, Command::Properties));
    menu.push_back(action(kTextCopyPath, Command::CopyPath));
  }
  if (!request.customItems.empty()) {
    menu.push_back(separator());
    for (size_t i = 0; i < request.customItems.size(); ++i)
      menu.push_back(action(request.customItems[i].title, Command::Custom, int(i)));
  }
  return menu;
}

// A view item answers with the prefix and its id, a custom item with the bare id. Nothing comes
// back for the host's own commands or for an index outside the list: with two view items, index 2
// gives nullopt.
std::optional<std::string> appEntryAnswer(const MenuCommand& command, const std::vector<MenuItemEntry>& viewItems,
                                          const std::vector<MenuItemEntry>& customItems) {
  const auto at = [&](const std::vector<MenuItemEntry>& list) -> const MenuItemEntry* {
    return command.index >= 0 && size_t(command.index) < list.size() ? &list[size_t(command.index)] : nullptr;
  };
  if (command.command == Command::View) {
    if (const MenuItemEntry* item = at(viewItems)) return shell_menu_wire::kAnswerViewPrefix + item->id;
  } else if (command.command == Command::Custom) {
    if (const MenuItemEntry* item = at(customItems)) return item->id;
  }
  return std::nullopt;
}

// Anything but a list gives an empty result, and elements that are not maps are skipped.
std::vector<MenuItemEntry> readMenuItemEntrys(const engine::EncodableValue* list) {
  std::vector<MenuItemEntry> out;
  const auto* items = list ? list->getIf<engine::EncodableList>() : nullptr;
  if (!items) return out;
  for (const engine::EncodableValue& element : *items) {
    const auto* map = element.getIf<engine::EncodableMap>();
    if (!map) continue;
    const auto text = [map](const char* key) {
      const auto it = map->find(engine::EncodableValue(key));
      const auto* s = it == map->end() ? nullptr : it->second.getIf<std::string>();
      return s ? *s : std::string();
    };
    MenuItemEntry entry{text(shell_menu_wire::kItemId), text(shell_menu_wire::kItemTitle)};
    // An item without an id is dropped, as its id is what would be answered; one without a title
    // stays, with empty text. Positions count the items kept: if the second of three has no id,
    // the third gets index 1.
    if (!entry.id.empty()) out.push_back(std::move(entry));
  }
  return out;
}

// "/a//" becomes "/a". The last character always stays, so "///" becomes "/" and not an empty
// path.
std::string withoutTrailingSlashes(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return std::string(path);
}

std::string templateTitle(std::string_view templatePath) {
  if (const size_t slash = templatePath.rfind('/'); slash != std::string_view::npos)
    templatePath.remove_prefix(slash + 1);
  // Cuts the last extension alone: "/t/a.tar.gz" gives "a.tar". A dot at the start is no
  // extension, so ".profile" stays whole.
  if (const size_t dot = templatePath.rfind('.'); dot != std::string_view::npos && dot > 0)
    templatePath = templatePath.substr(0, dot);
  return std::string(templatePath);
}

// Swaps the last part of the path for the trimmed name: "/a/b.txt/" with " c.txt " gives
// "/a/c.txt". Spaces inside the name stay.
std::optional<std::string> renameTarget(std::string_view path, std::string_view newName) {
  while (!newName.empty() && (newName.front() == ' ' || newName.front() == '\t')) newName.remove_prefix(1);
  while (!newName.empty() && (newName.back() == ' ' || newName.back() == '\t')) newName.remove_suffix(1);
  if (path.empty() || newName.empty() || newName == "." || newName == "..") return std::nullopt;
  // A slash would move the file to another folder, and a NUL would end the path early in system
  // calls.
  if (newName.find('/') != std::string_view::npos || newName.find('\0') != std::string_view::npos)
    return std::nullopt;
  const std::string old = withoutTrailingSlashes(path);
  const size_t slash = old.rfind('/');
  // For "/" the slash is at 0 and the size is 1, so no name is left to replace. "/b" passes, and
  // with "c" becomes "/c".
  if (slash == std::string::npos || slash + 1 == old.size()) return std::nullopt;  // no folder part, or the root
  return old.substr(0, slash + 1) + std::string(newName);
}

}  // namespace host::shellmenu
