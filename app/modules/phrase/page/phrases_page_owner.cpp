/*
 * Wires the phrases page to its model, dialogs and emoji picker. The constructor builds one model
 * and fills the dialog callbacks, and createPage hands both to each new page, so the pages share
 * one state. The callbacks gather their services anew at each opening and refer to this owner, so
 * they may be called only while it lives.
 */
#include "app/modules/phrase/page/phrases_page_owner.h"

#include "app/core/clipboard/clipboard_client.h"

#include "app/modules/phrase/editing/phrase_edit_dialog.h"
#include "app/modules/phrase/editing/phrase_group_dialog.h"
#include "app/modules/phrase/editing/phrase_move_dialog.h"
#include "app/modules/phrase/page/phrase_page.h"
#include "app/modules/phrase/page/phrase_page_model.h"
#include "app/widgets/editor/emoji_picker/emoji_picker.h"
#include "common/futures.h"

namespace app::phrase::page {

namespace {

// Adapts the editor's picker to the page's picker type. The recent store is asked for at each
// opening, not when the adapter is made, and a missing function counts as no store. An empty
// answer stays empty, distinct from a pick with `cleared` set.
widgets::EmojiPicker emojiPicker(std::function<emoji::RecentEmojiStore*()> recent) {
  return [recent](QWidget* context) -> QFuture<std::optional<widgets::EmojiPick>> {
    return widgets::editor::showEmojiPicker(context, nullptr, recent ? recent() : nullptr, {nullptr, false, true})
        | vorlenta::futures::then([](const std::optional<widgets::editor::EmojiPick>& p) -> std::optional<widgets::EmojiPick> {
          if (!p) return std::nullopt;
          return widgets::EmojiPick{p->emoji, p->cleared};
        });
  };
}

}  // namespace

PhrasesPageOwner::PhrasesPageOwner(PhrasesPageDeps deps, QObject* parent) : QObject(parent), deps_(std::move(deps)) {
  // The provider is dereferenced here, so deps_.daos must not be null; `deps` has already been
  // moved from, hence deps_.
  model_ = std::make_unique<PhrasePageModel>(*deps_.daos, deps_.preferences, PhraseClipboard{deps_.clipboard});
  // The phrase dialogs, over the DAO of the moment and the page's shared state.
  auto services = [this] {
    editing::PhraseEditingServices s;
    // Read at each opening, so a dialog opened after a database switch gets the new DAO.
    s.dao = model_->dao();
    s.view = &model_->view();
    s.pickEmoji = emojiPicker(deps_.recentEmojis);
    s.refusedShortcuts = editing::screenshotShortcutsFrom(deps_.preferences);
    s.hotkeyGuard = deps_.hotkeyGuard;
    // The readers can outlive the clipboard client. The guarded pointer turns null when the client
    // is destroyed, and they then answer an empty value; without a client from the start they stay
    // unset.
    if (QPointer<clipboard::ClipboardClient> clipboard = deps_.clipboard) {
      s.editor.readClipboardPng = [clipboard]() -> QFuture<std::optional<QByteArray>> {
        if (!clipboard) return QtFuture::makeReadyFuture(std::optional<QByteArray>());
        return clipboard->readImagePng();
      };
      s.editor.readClipboardText = [clipboard]() -> QFuture<std::optional<QString>> {
        if (!clipboard) return QtFuture::makeReadyFuture(std::optional<QString>());
        return clipboard->readText();
      };
    }
    s.editor.menuBridge = deps_.menuBridge;
    return s;
  };
  dialogs_.openEdit = [services](QWidget* context, const std::optional<db::Phrase>& phrase,
                                 const std::optional<QString>& defaultGroupId) {
    editing::showPhraseEditDialog(context, services(), phrase, defaultGroupId);
  };
  dialogs_.openMove = [services](QWidget* context, const db::Phrase& phrase) {
    editing::showMovePhraseDialog(context, services(), phrase);
  };
  dialogs_.openGroups = [services](QWidget* context) { editing::showPhraseGroupDialog(context, services()); };
}

// Defined here because the header only declares PhrasePageModel, and unique_ptr needs the complete
// type to delete it.
PhrasesPageOwner::~PhrasesPageOwner() = default;

QWidget* PhrasesPageOwner::createPage() {
  PhrasePageServices s;
  s.model = model_.get();
  s.dialogs = dialogs_;
  s.pickEmoji = emojiPicker(deps_.recentEmojis);
  // The page is made without a parent, so the caller has to take ownership of it.
  return new PhrasePage(std::move(s));
}

}  // namespace app::phrase::page
