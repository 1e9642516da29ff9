/*
 * Picks an emoji for the page either through the picker supplied by the services or through the
 * app's own, and brings the answer of the latter into the type the page uses.
 */
#include "app/modules/alarm/page/page_dialogs.h"

#include "app/widgets/editor/emoji_picker/emoji_picker.h"
#include "common/futures.h"

namespace app::alarm {

QFuture<std::optional<widgets::EmojiPick>> pickPageEmoji(const AlarmPageServices& services, QWidget* context,
                                                         widgets::AnchoredPopupStore* popups, QWidget* anchor) {
  // The supplied picker gets one widget only: the anchor when there is one, else the context.
  if (services.pickEmoji) return services.pickEmoji(anchor ? anchor : context);
  return widgets::editor::showEmojiPicker(context, anchor ? popups : nullptr, services.recentEmojis,
                                          {anchor, false, true})
      | vorlenta::futures::then([](const std::optional<widgets::editor::EmojiPick>& p) -> std::optional<widgets::EmojiPick> {
        // No pick at all means the picker was closed and nothing should change; a pick with
        // cleared set asks for the icon to be removed. Callers need the two kept apart.
        if (!p) return std::nullopt;
        return widgets::EmojiPick{p->emoji, p->cleared};
      });
}

}  // namespace app::alarm

