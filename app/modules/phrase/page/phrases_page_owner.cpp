#include "app/modules/phrase/page/phrases_page_owner.h"

#include "app/modules/phrase/page/phrase_page.h"
#include "app/modules/phrase/page/phrase_page_model.h"
#include "app/widgets/editor/emoji_picker/emoji_picker.h"

namespace app::phrase::page {

PhrasesPageOwner::PhrasesPageOwner(PhrasesPageDeps deps, QObject* parent) : QObject(parent), deps_(std::move(deps)) {
  model_ = std::make_unique<PhrasePageModel>(*deps_.daos, deps_.preferences);
}

PhrasesPageOwner::~PhrasesPageOwner() = default;

QWidget* PhrasesPageOwner::createPage() {
  PhrasePageServices s;
  s.model = model_.get();
  s.dialogs = dialogs_;
  auto recent = deps_.recentEmojis;
  s.pickEmoji = [recent](QWidget* context) -> QFuture<std::optional<widgets::EmojiPick>> {
    return widgets::editor::showEmojiPicker(context, nullptr, recent ? recent() : nullptr, {nullptr, false, true})
        .then([](const std::optional<widgets::editor::EmojiPick>& p) -> std::optional<widgets::EmojiPick> {
          if (!p) return std::nullopt;
          return widgets::EmojiPick{p->emoji, p->cleared};
        });
  };
  return new PhrasePage(std::move(s));
}

}  // namespace app::phrase::page
