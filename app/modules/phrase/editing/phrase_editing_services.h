#pragma once
// What the phrase dialogs need from the page that opens them.

#include "app/modules/phrase/editing/phrase_editor.h"
#include "app/widgets/dialogs/name_dialogs.h"

#include <QStringList>

#include <functional>
#include <memory>

namespace app::phrase {
class GlobalHotkeyGuard;
class PhraseDao;
class PhraseViewState;
}  // namespace app::phrase

namespace app::phrase::editing {

struct PhraseEditingServices {
  // The phrases DAO of the current database: the dialogs watch its categories, groups
  // and live phrases and write through it.
  std::shared_ptr<PhraseDao> dao;
  // The page's shared state: the selected category (a new phrase's category, the group
  // dialog's category) and the selected group tab (reset when that group is deleted).
  // May be null (no selection).
  PhraseViewState* view = nullptr;
  // The emoji picker of the edit dialog's emoji chip and of the group rename dialog;
  // empty: the app's picker as a dialog (without recent emojis).
  widgets::EmojiPicker pickEmoji;
  // The combinations a phrase shortcut must not take: the screenshot hotkey's while it
  // is on (screenshotShortcutsFrom in phrase_edit_dialog.h reads them from the
  // preferences).
  std::function<QStringList()> refusedShortcuts;
  // Suspends the host's hotkeys while the shortcut field records keys; null: they
  // stay as they are.
  GlobalHotkeyGuard* hotkeyGuard = nullptr;
  // The content editor's services; an empty media or database is taken from the DAO.
  PhraseEditorServices editor;
};

}  // namespace app::phrase::editing
