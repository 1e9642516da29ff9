#pragma once
// The page's emoji picker; the confirmation dialog of the sidebar (deleting a category,
// clearing the archive) and the group-delete dialog come from the shared dialogs.

#include <QFuture>
#include <QList>
#include <QString>

#include <optional>

#include "app/modules/alarm/page/alarm_page_services.h"
#include "app/widgets/dialogs/confirm_dialogs.h"
#include "app/widgets/dialogs/name_dialogs.h"

class QWidget;

namespace app::widgets {
class AnchoredPopupStore;
}

namespace app::alarm {

// The page's emoji picker: the services' own picker when one is given, else the app's
// picker with the recent emojis of the services, anchored at `anchor` in `popups`, or
// as the centred dialog without an anchor. Its "清除" entry is offered.
QFuture<std::optional<widgets::EmojiPick>> pickPageEmoji(const AlarmPageServices& services, QWidget* context,
                                                         widgets::AnchoredPopupStore* popups = nullptr,
                                                         QWidget* anchor = nullptr);

// The confirmation and group-delete dialogs are the shared ones.
using widgets::GroupDeleteChoice;
using widgets::GroupDeleteTexts;
using widgets::GroupTarget;
using widgets::showConfirmDialog;
using widgets::showGroupDeleteDialog;

}  // namespace app::alarm
