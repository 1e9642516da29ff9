#pragma once
// The menus of the phrases page, made of the popup kit's rows and panel shells:
// - the card menu: "优先级 ▸" (the priority list beside it, level with its row), a
//   divider, "移动到 ▸", "置顶"/"取消置顶", "复制", "编辑", "删除"; it closes with "pri:<code>",
//   "move", "pin", "duplicate", "edit" or "delete". 180 × 304 while the priority list is
//   closed, 385 × 380 while it is open (the list 200 wide at left 185);
// - the trash menu: "恢复" ("restore") and "彻底删除" ("purge");
// - the sort menu: "排序" and "顺序" with the current values, each opening its choices
//   in a 200 px panel at the left, the main panel then standing at x 205. A choice is
//   stored for the selected view and closes the menu.

#include "app/core/database/tables.h"
#include "app/modules/phrase/logic/phrase_view.h"
#include "app/widgets/popup/cascade_menu.h"

#include <QFuture>
#include <QPointF>
#include <QVariant>
#include <QWidget>

#include <functional>

namespace app::widgets {
class AnchoredPopupStore;
}

namespace app::phrase {
class PhraseDao;
class PhraseViewState;
}  // namespace app::phrase

namespace app::phrase::page {

class PhraseCardMenuPanel : public QWidget {
  Q_OBJECT
 public:
  PhraseCardMenuPanel(const db::Phrase& phrase, bool dark, std::function<void(const QString&)> close,
                      QWidget* parent = nullptr);
  QWidget* mainPanel() const { return main_; }
  QWidget* priorityPanel() const { return sub_; }
  QWidget* priorityRow() const { return priorityRow_; }
  bool subOpen() const { return subOpen_; }
  int subTop() const { return subTop_; }
  // Opens the priority list level with "优先级 ▸" (at the panel's top before layout).
  void openSub();

 private:
  QWidget* main_ = nullptr;
  QWidget* sub_ = nullptr;
  QWidget* priorityRow_ = nullptr;
  bool subOpen_ = false;
  int subTop_ = 0;
};

// Opens the card menu at a pointer position (window coordinates); answers its result.
QFuture<QVariant> openPhraseCardMenu(QWidget* context, QPointF windowPos, const db::Phrase& phrase,
                                     widgets::AnchoredPopupStore& popups);

// What a card menu's result does. `edit` and `move` open the dialogs.
struct CardMenuHandlers {
  std::function<void()> edit;
  std::function<void()> move;
};
void runCardMenuResult(const QString& result, const db::Phrase& phrase, PhraseDao* dao,
                       const CardMenuHandlers& handlers);

// Opens the trash menu at a pointer position; answers "restore", "purge" or null.
QFuture<QVariant> openTrashMenu(QWidget* context, QPointF windowPos, widgets::AnchoredPopupStore& popups);

// The sort menu's rows ("sort", "order") for the selected view; a choice writes to `view`.
QList<widgets::CascadeRow> phraseSortMenuRows(PhraseViewState& view);
// Its geometry: object names "phraseSort…", the choices at the left (the main panel then
// at x 205), 180 × 74 while closed.
widgets::CascadeMenuOptions phraseSortMenuOptions();

// Opens the sort menu aligned to the right edge of `anchor`.
void openPhraseSortMenu(QWidget* anchor, PhraseViewState& view, widgets::AnchoredPopupStore& popups);

}  // namespace app::phrase::page
