#!/usr/bin/env bash
# Fails on an include line that breaks the layers, naming each offending file and line.
# Layers, low to high: engine and common -> app/core -> app/platform -> app/widgets ->
# app/modules -> app/main. host/ and tools/ sit beside the app: they never include app/,
# and the app never includes them. app/platform holds the window system's side of core
# interfaces (the X keyboard map behind core/hotkey's KeyboardLayout): it builds on
# app/core, and widgets and modules use it. A module never includes another module:
# what two modules share lives in app/widgets or app/core. Include paths are written
# from the top of the tree; a relative include that climbs ("../") is refused.
set -euo pipefail
cd "$(dirname "$0")/.."

sources=(--include='*.h' --include='*.hpp' --include='*.cpp' --include='*.cc')
include_re='^[[:space:]]*#[[:space:]]*include[[:space:]]*'

# folder:includes it must not make (extended regex on the quoted include path)
rules=(
  "engine:(app|host|tools)/"
  "common:(app|host|tools)/"
  "host:(app|tools)/"
  "tools:(app|host)/"
  "app:(host|tools)/"
  "app/core:app/(platform|widgets|modules|main)/"
  "app/platform:app/(widgets|modules|main)/"
  "app/widgets:app/(modules|main)/"
  "app/modules:app/main/"
)
# Every folder of app/ has its place above; a new one is given a layer here first.
app_folders="core platform widgets modules main"

# Module includes of another module that must stay, one a line:
# "<including file> <included header> <reason>". Each waits for its piece to move down.
allowed=(
  "app/modules/docs/editor/doc_editor.cpp app/modules/alarm/editing/editor_popups.h the editor popups (showChoiceMenu, menuRow) still live in the reminders editor"
  "app/modules/docs/editor/doc_editor.cpp app/modules/alarm/editing/editor_styles.h EditorColors and the editor style sheets still live in the reminders editor"
  "app/modules/docs/editor/doc_editor.cpp app/modules/alarm/models/repeat_type.h Priority (codes, labels, icons) is still a reminders model type"
  "app/modules/docs/editor/doc_editor_session.cpp app/modules/alarm/editing/detail_media.h the attachment writes still live in the reminders detail saving"
  "app/modules/docs/page/doc_category_list.cpp app/modules/alarm/page/category_sidebar.h CategoryTile still lives in the reminders sidebar"
  "app/modules/docs/page/doc_category_list.cpp app/modules/alarm/page/page_dialogs.h the shared dialogs are still reached through the reminders page aliases"
  "app/modules/docs/page/doc_list_model.cpp app/modules/alarm/page_logic/task_row_text.h the priority colours and the recent time prefix still live in the reminders page logic"
  "app/modules/docs/page/doc_list_model.h app/modules/alarm/page/row_fades.h the row fades still live in the reminders page"
  "app/modules/docs/page/doc_list_pane.cpp app/modules/alarm/editing/editor_popups.h the editor popups (showChoiceMenu, menuRow) still live in the reminders editor"
  "app/modules/docs/page/doc_list_pane.cpp app/modules/alarm/editing/editor_styles.h EditorColors and the editor style sheets still live in the reminders editor"
  "app/modules/docs/page/doc_menu.cpp app/modules/alarm/models/repeat_type.h Priority (codes, labels, icons) is still a reminders model type"
  "app/modules/docs/page/doc_menu.cpp app/modules/alarm/page/page_dialogs.h the shared dialogs are still reached through the reminders page aliases"
  "app/modules/docs/page/doc_move.cpp app/modules/alarm/page/page_dialogs.h the shared dialogs are still reached through the reminders page aliases"
  "app/modules/docs/page/doc_page.cpp app/modules/alarm/editing/editor_styles.h EditorColors and the editor style sheets still live in the reminders editor"
  "app/modules/docs/page/quick_add.cpp app/modules/alarm/editing/editor_popups.h the editor popups (showChoiceMenu, menuRow) still live in the reminders editor"
  "app/modules/docs/page/quick_add.cpp app/modules/alarm/editing/editor_styles.h EditorColors and the editor style sheets still live in the reminders editor"
  "app/modules/docs/page/quick_add.cpp app/modules/alarm/models/repeat_type.h Priority (codes, labels, icons) is still a reminders model type"
  "app/modules/docs/state/doc_list_items.cpp app/modules/alarm/models/repeat_type.h Priority (codes, labels, icons) is still a reminders model type"
  "app/modules/docs/state/doc_row_text.cpp app/modules/alarm/models/repeat_type.h Priority (codes, labels, icons) is still a reminders model type"
  "app/modules/home/board/card_content.cpp app/modules/alarm/page_logic/task_row_text.h the priority colours and the recent time prefix still live in the reminders page logic"
  "app/modules/home/board/card_editor_dialog.cpp app/modules/alarm/editing/editor_popups.h the editor popups (showChoiceMenu, menuRow) still live in the reminders editor"
  "app/modules/home/board/home_page_owner.cpp app/modules/alarm/data/alarm_dao.h the home board reads and acts on the other pages data directly"
  "app/modules/home/board/home_page_owner.cpp app/modules/alarm/providers/alarm_dao_provider.h the home board reads and acts on the other pages data directly"
  "app/modules/home/board/home_page_owner.cpp app/modules/docs/state/doc_page_state.h the home board reads and acts on the other pages data directly"
  "app/modules/home/board/home_page_owner.cpp app/modules/phrase/data/phrase_dao.h the home board reads and acts on the other pages data directly"
  "app/modules/home/board/home_page_owner.cpp app/modules/phrase/data/phrase_dao_provider.h the home board reads and acts on the other pages data directly"
  "app/modules/home/board/home_page_owner.cpp app/modules/phrase/logic/copied_phrase_notifier.h the home board reads and acts on the other pages data directly"
  "app/modules/home/board/home_page_owner.cpp app/modules/phrase/services/phrase_clipboard.h the home board reads and acts on the other pages data directly"
  "app/modules/home/logic/home_entries.cpp app/modules/alarm/models/repeat_type.h Priority (codes, labels, icons) is still a reminders model type"
  "app/modules/home/logic/home_entries.cpp app/modules/alarm/page_logic/task_row_text.h the priority colours and the recent time prefix still live in the reminders page logic"
  "app/modules/home/logic/home_entries.cpp app/modules/phrase/logic/phrase_view.h the home board reads and acts on the other pages data directly"
  "app/modules/home/state/home_module_feeds.cpp app/modules/alarm/data/alarm_dao.h the home board reads and acts on the other pages data directly"
  "app/modules/home/state/home_module_feeds.cpp app/modules/alarm/providers/alarm_dao_provider.h the home board reads and acts on the other pages data directly"
  "app/modules/home/state/home_module_feeds.cpp app/modules/docs/data/document_dao.h the home board reads and acts on the other pages data directly"
  "app/modules/home/state/home_module_feeds.cpp app/modules/phrase/data/phrase_dao.h the home board reads and acts on the other pages data directly"
  "app/modules/home/state/home_module_feeds.cpp app/modules/phrase/data/phrase_dao_provider.h the home board reads and acts on the other pages data directly"
  "app/modules/phrase/editing/phrase_edit_dialog.cpp app/modules/alarm/models/repeat_type.h Priority (codes, labels, icons) is still a reminders model type"
  "app/modules/phrase/editing/phrase_edit_dialog.cpp app/modules/screenshot/settings/screenshot_hotkey.h the shortcut recorder refuses the screenshot hotkey kept by the screenshot settings"
  "app/modules/phrase/editing/phrase_menus.cpp app/modules/alarm/editing/editor_popups.h the editor popups (showChoiceMenu, menuRow) still live in the reminders editor"
  "app/modules/phrase/page/phrase_card_painter.cpp app/modules/alarm/page_logic/task_row_text.h the priority colours and the recent time prefix still live in the reminders page logic"
  "app/modules/phrase/page/phrase_category_tree.cpp app/modules/alarm/page/category_sidebar.h CategoryTile still lives in the reminders sidebar"
  "app/modules/phrase/page/phrase_menus.cpp app/modules/alarm/models/repeat_type.h Priority (codes, labels, icons) is still a reminders model type"
)

bad=0
fail() {
  echo "check-layers: $1" >&2
  bad=1
}

for rule in "${rules[@]}"; do
  dir=${rule%%:*}
  forbidden=${rule#*:}
  [ -d "$dir" ] || continue
  while IFS= read -r hit; do
    fail "$hit (${dir}/ must not include ${forbidden})"
  done < <(grep -rnE "${sources[@]}" "${include_re}[\"<]${forbidden}" "$dir" || true)
done

for d in app/*/; do
  d=${d%/}
  case " $app_folders " in
    *" ${d#app/} "*) ;;
    *) fail "$d/ has no layer (give it one in scripts/check-layers.sh)" ;;
  esac
done

# Relative includes that climb out of their folder.
for dir in engine common host tools app tests bench; do
  [ -d "$dir" ] || continue
  while IFS= read -r hit; do
    fail "$hit (include from the top of the tree, not with \"../\")"
  done < <(grep -rnE "${sources[@]}" "${include_re}[\"<]([^\">]*/)?\.\./" "$dir" || true)
done

# Sideways: a module including another module's header.
if [ -d app/modules ]; then
  for m in app/modules/*/; do
    m=$(basename "$m")
    while IFS= read -r hit; do
      file=${hit%%:*}
      header=$(sed -E 's/.*include[[:space:]]*["<]([^">]*)[">].*/\1/' <<<"${hit#*:*:}")
      ok=0
      for a in "${allowed[@]}"; do
        read -r afile aheader _ <<<"$a"
        if [ "$afile" = "$file" ] && [ "$aheader" = "$header" ]; then ok=1; fi
      done
      [ "$ok" = 1 ] || fail "$hit (app/modules/$m/ must not include another module)"
    done < <(grep -rnE "${sources[@]}" "${include_re}[\"<]app/modules/" "app/modules/$m" |
               grep -vE "^[^:]*:[0-9]+:[[:space:]]*#[[:space:]]*include[[:space:]]*[\"<]app/modules/$m/" || true)
  done
fi

if [ "$bad" = 1 ]; then
  echo "check-layers: includes that break the layers (see above)" >&2
  exit 1
fi
echo "check-layers: layers hold"
