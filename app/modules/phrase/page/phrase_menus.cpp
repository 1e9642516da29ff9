/*
 * Builds the page's three popup menus and carries out what the card menu answers. The card and
 * trash menus only close with a short string, delivered through the returned future; for the card
 * menu, runCardMenuResult() maps that string to a DAO call or a dialog handler. The sort menu
 * works differently: its rows write the choice straight into PhraseViewState, so it closes with an
 * empty value and its future is ignored. Theme darkness is read before the popup opens and is
 * fixed for that menu's lifetime.
 */
#include "app/modules/phrase/page/phrase_menus.h"

#include "app/core/database/priority.h"
#include "app/modules/phrase/data/phrase_dao.h"
#include "app/modules/phrase/logic/phrase_ids.h"
#include "app/modules/phrase/logic/phrase_view_state.h"
#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/popup/keyed_menu.h"
#include "app/widgets/popup/menu_panels.h"
#include "app/widgets/popup/menu_anchor_info.h"
#include "app/widgets/popup/menu_row.h"
#include "app/widgets/popup/show_anchored_popup.h"

#include <QPointer>
#include <QVBoxLayout>

#include <cmath>

namespace app::phrase::page {

namespace {

constexpr int kPanelWidth = 180;
constexpr int kSubWidth = 200;
// Left edge of the priority list. Less the panel width it gives the gap, 185 - 180 = 5 px, and
// with the list's width the open menu spans 185 + 200 = 385 px.
constexpr int kCardSubLeft = 185;


widgets::MenuRow* menuRow(const QString& text, const QString& mark = {}) {
  auto* r = new widgets::MenuRow(text, mark);
  r->setAccessibleName(text);
  return r;
}

bool darkOf(const QWidget* w) { return widgets::isDark(widgets::themeOf(w)); }

}  // namespace

// --- card menu ----------------------------------------------------------------------------

PhraseCardMenuPanel::PhraseCardMenuPanel(const db::Phrase& phrase, bool dark, std::function<void(const QString&)> close,
                                         QWidget* parent)
    : QWidget(parent) {
  // Both panels are created up front, with the priority list hidden, so openSub() only has to
  // place and show it.
  setObjectName(QStringLiteral("phraseCardMenu"));
  QList<QWidget*> rows;
  auto* pri = menuRow(QStringLiteral("优先级 ▸"));
  pri->setObjectName(QStringLiteral("phraseCardMenu_priority"));
  priorityRow_ = pri;
  // This row opens the list instead of closing the menu, which is why it stands apart from the
  // table of entries below.
  connect(pri, &widgets::MenuRow::clicked, this, [this] { openSub(); });
  rows << pri << new widgets::MenuDivider;
  // The values double as object name suffixes and as the menu's results, so a change here must be
  // matched in runCardMenuResult().
  const struct {
    QString text;
    const char* value;
  } entries[] = {{QStringLiteral("移动到 ▸"), "move"},
                 {phrase.isPinned ? QStringLiteral("取消置顶") : QStringLiteral("置顶"), "pin"},
                 {QStringLiteral("复制"), "duplicate"},
                 {QStringLiteral("编辑"), "edit"},
                 {QStringLiteral("删除"), "delete"}};
  for (const auto& e : entries) {
    auto* r = menuRow(e.text);
    r->setObjectName(QStringLiteral("phraseCardMenu_") + QLatin1String(e.value));
    // The value is copied into the handler because the entries array is gone once the constructor
    // returns, long before a click.
    connect(r, &widgets::MenuRow::clicked, this, [close, v = QString::fromLatin1(e.value)] { close(v); });
    rows << r;
  }
  widgets::MenuPanelShellOptions opts;
  opts.width = kPanelWidth;
  opts.key = QStringLiteral("phraseCardMenuMain");
  main_ = widgets::menuPanelShell(widgets::menuColumn(rows), dark, opts);
  main_->setParent(this);
  main_->move(0, 0);

  QList<QWidget*> prows;
  // One row per priority, with the tick on the phrase's current one. Code 2 gives the object name
  // "phraseCardMenu_pri2" and the result "pri:2".
  for (db::Priority p : db::Priority::values()) {
    auto* r = menuRow(p.icon() + QStringLiteral("优先级：") + p.label(), phrase.priority == p.code() ? QStringLiteral("✓") : QString());
    r->setObjectName(QStringLiteral("phraseCardMenu_pri%1").arg(p.code()));
    connect(r, &widgets::MenuRow::clicked, this, [close, code = p.code()] { close(QStringLiteral("pri:%1").arg(code)); });
    prows << r;
  }
  opts.width = kSubWidth;
  opts.key = QStringLiteral("phraseCardMenuPriority");
  sub_ = widgets::menuPanelShell(widgets::menuColumn(prows), dark, opts);
  sub_->setParent(this);
  sub_->hide();
  // The main panel takes its final size first, since the list is positioned relative to it.
  main_->adjustSize();
  widgets::layOutBesideMain(this, main_, sub_, widgets::SidePanelSide::right, kCardSubLeft - kPanelWidth, 0);
}

void PhraseCardMenuPanel::openSub() {
  // The offset of the priority row below the panel's top, both as laid out; lifted as far
  // as the room below takes, on the side of the panel that has room.
  const int gap = kCardSubLeft - kPanelWidth;
  // Sized before its height is read: the height decides how far the list must be lifted to fit.
  sub_->adjustSize();
  const int rowTop = priorityRow_ && main_ ? priorityRow_->mapTo(main_, QPoint(0, 0)).y() : 0;
  subTop_ = widgets::sidePanelTopFor(this, rowTop, sub_->height());
  // Keeps the top after any lifting, so subTop() can differ from the row's own offset.
  subOpen_ = true;
  const widgets::SidePanelSide side = widgets::sidePanelSideFor(main_, kSubWidth, gap);
  sub_->show();
  widgets::layOutBesideMain(this, main_, sub_, side, gap, subTop_);
}

// The phrase is copied into the factory, so the caller's reference need not last until the popup
// builds its panel. The ticks and the pin label therefore show the phrase as it was at the time of
// this call.
QFuture<QVariant> openPhraseCardMenu(QWidget* context, QPointF windowPos, const db::Phrase& phrase,
                                     widgets::AnchoredPopupStore& popups) {
  widgets::AnchoredPopupOptions opts;
  opts.anchorOffset = windowPos;
  opts.transparent = true;
  opts.popupHeight = 280;
  const bool dark = darkOf(context);
  return widgets::showAnchoredPopup(
      context,
      [phrase, dark](QWidget* parent, const widgets::PopupClose& close) -> QWidget* {
        return new PhraseCardMenuPanel(phrase, dark, [close](const QString& v) { close(v); }, parent);
      },
      context, popups, opts);
}

// An empty result, as from a menu closed without a choice, does nothing. Without a DAO the storing
// actions are skipped, while "edit" and "move" still reach their handlers because they are tested
// outside that block. The pin action stores the opposite of phrase.isPinned as passed in, so the
// phrase should be the one the menu was opened for.
void runCardMenuResult(const QString& result, const db::Phrase& phrase, PhraseDao* dao,
                       const CardMenuHandlers& handlers) {
  if (result.isEmpty()) return;
  if (dao) {
    if (result == QLatin1String("delete")) dao->trashPhrase(phrase.id);
    else if (result == QLatin1String("pin")) dao->togglePhrasePin(phrase.id, !phrase.isPinned);
    else if (result == QLatin1String("duplicate")) dao->duplicatePhrase(phrase.id);
    else if (result.startsWith(QLatin1String("pri:"))) {
      bool ok = false;
      // Skips the four characters of "pri:", so "pri:3" gives 3. If the rest is not a number, ok
      // is false and the priority stays as it was.
      const int code = result.mid(4).toInt(&ok);
      if (ok) dao->setPriority(phrase.id, code);
    }
  }
  if (result == QLatin1String("edit") && handlers.edit) handlers.edit();
  if (result == QLatin1String("move") && handlers.move) handlers.move();
}

// --- trash menu -------------------------------------------------------------------------------

QFuture<QVariant> openTrashMenu(QWidget* context, QPointF windowPos, widgets::AnchoredPopupStore& popups) {
  widgets::AnchoredPopupOptions opts;
  opts.anchorOffset = windowPos;
  opts.transparent = true;
  opts.popupHeight = 104;
  const bool dark = darkOf(context);
  return widgets::showAnchoredPopup(
      context,
      [dark](QWidget*, const widgets::PopupClose& close) -> QWidget* {
        auto* restore = menuRow(QStringLiteral("恢复"));
        restore->setObjectName(QStringLiteral("phraseTrashMenu_restore"));
        // The row itself is the connection's context, so the handler and its copy of close go away
        // with the row.
        QObject::connect(restore, &widgets::MenuRow::clicked, restore, [close] { close(QStringLiteral("restore")); });
        auto* purge = menuRow(QStringLiteral("彻底删除"));
        purge->setObjectName(QStringLiteral("phraseTrashMenu_purge"));
        QObject::connect(purge, &widgets::MenuRow::clicked, purge, [close] { close(QStringLiteral("purge")); });
        widgets::MenuPanelShellOptions o;
        o.width = kPanelWidth;
        o.key = QStringLiteral("phraseTrashMenu");
        return widgets::menuPanelShell(widgets::menuColumn({restore, purge}), dark, o);
      },
      context, popups, opts);
}

// --- sort menu -----------------------------------------------------------------------------------

QList<widgets::CascadeRow> phraseSortMenuRows(PhraseViewState& view) {
  using widgets::cascadeChoiceRow;
  // The choice handlers stay in the returned rows and may run later, so they watch the view state
  // through a QPointer and do nothing once it is destroyed.
  QPointer<PhraseViewState> v(&view);
  // The sort keys on offer depend on whether the trash is selected. They are read once, so rows
  // built before a change of entry keep the old choices and ticks.
  const auto choices = phraseSortMenuChoices(view.selectedCategory() == QLatin1String(kVirtualDeleted));
  const QList<PhraseSortBy> keys(choices.begin(), choices.end());
  return {cascadeChoiceRow(QStringLiteral("sort"), QStringLiteral("排序"), keys, view.sortBy(), &phraseSortByLabel,
                           [v](PhraseSortBy by) {
                             if (v) v->setPhraseSortBy(by);
                           }),
          cascadeChoiceRow(QStringLiteral("order"), QStringLiteral("顺序"), {PhraseSortOrder::asc, PhraseSortOrder::desc},
                           view.sortOrder(), &phraseSortOrderLabel, [v](PhraseSortOrder o) {
                             if (v) v->setPhraseSortOrder(o);
                           })};
}

widgets::CascadeMenuOptions phraseSortMenuOptions() {
  widgets::CascadeMenuOptions o;
  o.key = QStringLiteral("phraseSort");
  o.mainWidth = kPanelWidth;
  o.subWidth = kSubWidth;
  o.choicesOnLeft = true;
  o.closedHeight = 74;
  return o;
}

void openPhraseSortMenu(QWidget* anchor, PhraseViewState& view, widgets::AnchoredPopupStore& popups) {
  widgets::AnchoredPopupOptions opts;
  opts.transparent = true;
  opts.alignRight = true;
  const bool dark = darkOf(anchor);
  // The factory guards the view as well: if it is gone by then, no menu is built. The rows are
  // made inside the factory so that they show the values current at that moment.
  QPointer<PhraseViewState> v(&view);
  widgets::showAnchoredPopup(
      anchor,
      [v, dark](QWidget* parent, const widgets::PopupClose& close) -> QWidget* {
        if (!v) return nullptr;
        return new widgets::CascadeMenu(phraseSortMenuRows(*v), phraseSortMenuOptions(), dark,
                                        [close] { close(QVariant()); }, parent);
      },
      anchor->window(), popups, opts);
}

}  // namespace app::phrase::page
