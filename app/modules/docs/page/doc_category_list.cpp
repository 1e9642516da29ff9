/*
 * Shows the sidebar of document views and categories and runs their menus and dialogs. Each change
 * of the page state leads to rebuild(), which recreates the tiles only when the entries themselves
 * differ and otherwise just refreshes counts and selection. A tap selects a view in the state;
 * menu choices, dialogs and drops write through the state's DAO. None of these touches the tiles
 * directly: the list catches up through the state's changed signal. Answers arrive later, so the
 * handlers check that the list still exists and fetch the DAO anew.
 */
#include "app/modules/docs/page/doc_category_list.h"

#include "app/widgets/controls/category_tile.h"
#include "app/widgets/dialogs/confirm_dialogs.h"
#include "app/modules/docs/data/document_dao.h"
#include "app/modules/docs/state/doc_page_state.h"
#include "app/modules/docs/state/doc_sidebar.h"
#include "app/widgets/controls/section_header.h"
#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/dialogs/name_dialogs.h"
#include "app/widgets/popup/keyed_menu.h"

#include <QPointer>
#include <QVBoxLayout>

namespace app::docs {

namespace {

// The tiles of the two views carry the glyph ids of their icons.
const QString kRecentTile = QStringLiteral("virtual:recent");
const QString kTrashTile = QStringLiteral("virtual:deleted");

// Undoes the id swap made in rebuild(). Category ids pass through unchanged, so the result can be
// compared with the state's selected view.
QString viewOfTile(const QString& tileId) {
  if (tileId == kRecentTile) return QString::fromUtf8(kRecentView);
  if (tileId == kTrashTile) return QString::fromUtf8(kTrashView);
  return tileId;
}

// Null when the category is gone. Callers use the pointer at once and keep only the id for their
// later handlers, because the categories can change while a dialog is open.
const db::DocCategory* categoryOf(const DocPageState& state, const QString& id) {
  for (const auto& c : state.categories())
    if (c.id == id) return &c;
  return nullptr;
}

}  // namespace

DocCategoryList::DocCategoryList(DocPageState& state, widgets::AnchoredPopupStore& popups, QWidget* parent)
    : QWidget(parent), state_(state), popups_(popups) {
  setObjectName(QStringLiteral("docCategoryList"));
  // A plain QWidget subclass does not paint a style sheet background without this attribute.
  setAttribute(Qt::WA_StyledBackground);
  list_ = new QVBoxLayout(this);
  list_->setContentsMargins(0, 8, 0, 16);
  list_->setSpacing(0);
  connect(&state_, &DocPageState::changed, this, &DocCategoryList::rebuild);
  rebuild();
}

widgets::CategoryTile* DocCategoryList::tile(const QString& id) const {
  for (widgets::CategoryTile* t : tiles_)
    if (viewOfTile(t->id()) == id) return t;
  return nullptr;
}

// Runs on every state change, so it separates the costly part, new widgets, from the cheap part,
// counts and selection.
void DocCategoryList::rebuild() {
  const auto entries = docSidebarEntries(state_.categories(), state_.counts(), state_.trashedCount());
  QString signature;
  // Counts are left out on purpose: when a category goes from 3 to 4 documents the signature stays
  // equal and the existing tiles are kept.
  for (const auto& e : entries) signature += QStringLiteral("|%1:%2:%3:%4").arg(e.id, e.label, e.icon).arg(e.hasMenu);
  if (signature != signature_) {
    signature_ = signature;
    // takeAt() hands over the layout item but not its widget, so both are released here; spacings
    // and the stretch have no widget. deleteLater() lets a tile whose own signal led here finish
    // its handler first.
    while (QLayoutItem* item = list_->takeAt(0)) {
      if (QWidget* w = item->widget()) w->deleteLater();
      delete item;
    }
    // The old tiles are about to be deleted, so tile() and the refresh below must not find them
    // any more.
    tiles_.clear();
    for (const auto& e : entries) {
      if (e.kind == DocSidebarEntry::Kind::header) {
        // The first section needs no gap above it, as the layout's top margin already gives 8 px.
        if (e.label != QStringLiteral("近期")) list_->addSpacing(8);
        widgets::SectionHeaderOptions o;
        o.objectName = QStringLiteral("docSection_") + e.label;
        o.addObjectName = QStringLiteral("docAddCategory");
        o.addLabel = QStringLiteral("新建分类");
        list_->addWidget(widgets::sidebarSectionHeader(
            e.label, this, e.canAdd ? std::function<void()>([this] { addCategory(); }) : std::function<void()>(), o));
        continue;
      }
      QString tileId = e.id;
      if (e.id == QLatin1String(kRecentView)) tileId = kRecentTile;
      if (e.id == QLatin1String(kTrashView)) tileId = kTrashTile;
      // Having a menu is not enough to count as a user category, since the trash tile opens one
      // too.
      const bool user = e.kind == DocSidebarEntry::Kind::category && e.hasMenu;
      auto* t = new widgets::CategoryTile(tileId, e.icon.isEmpty() ? std::nullopt : std::optional(e.icon), e.label,
                                        e.hasMenu, user, this);
      t->setAccessibleName(e.label);
      connect(t, &widgets::CategoryTile::tapped, this, [this](const QString& id) { selectEntry(viewOfTile(id)); });
      connect(t, &widgets::CategoryTile::dropped, this, &DocCategoryList::dropCategory);
      connect(t, &widgets::CategoryTile::menuRequested, this, [this](const QString& id, QWidget* anchor) {
        if (id == kTrashTile) showTrashMenu(anchor);
        else showCategoryMenu(id, anchor);
      });
      tiles_ << t;
      list_->addWidget(t);
    }
    list_->addStretch(1);
  }
  // Done on each call, also right after new tiles were made, since they start without a count or
  // selection from the state.
  const auto selected = state_.selectedView();
  for (widgets::CategoryTile* t : tiles_) {
    const QString id = viewOfTile(t->id());
    for (const auto& e : entries)
      if (e.id == id) t->setCount(e.count);
    t->setSelected(selected == id);
  }
}

void DocCategoryList::selectEntry(const QString& id) { state_.selectView(id); }

// A cancelled dialog, or a name of nothing but spaces, adds no category.
void DocCategoryList::addCategory() {
  QPointer<DocCategoryList> self(this);
  widgets::NameIconOptions o;
  o.confirmLabel = QStringLiteral("添加");
  widgets::showNameIconDialog(this, nullptr, QStringLiteral("新建分类"), o)
      .then(this, [self](std::optional<widgets::NameIconResult> r) {
        if (!self || !r || r->name.trimmed().isEmpty()) return;
        if (auto d = self->state_.dao()) d->addDocCategory(r->name.trimmed(), r->icon);
      });
}

void DocCategoryList::renameCategory(const QString& id) {
  const db::DocCategory* c = categoryOf(state_, id);
  if (!c) return;
  QPointer<DocCategoryList> self(this);
  widgets::NameIconOptions o;
  o.initialName = c->name;
  o.initialIcon = c->icon;
  o.confirmLabel = QStringLiteral("确定");
  widgets::showNameIconDialog(this, nullptr, QStringLiteral("编辑分类"), o)
      .then(this, [self, id](std::optional<widgets::NameIconResult> r) {
        if (!self || !r || r->name.trimmed().isEmpty()) return;
        // The last argument is true exactly when the dialog came back without an icon, which sets
        // a removed icon apart from one that was given.
        if (auto d = self->state_.dao()) d->updateDocCategory(id, r->name.trimmed(), r->icon, !r->icon);
      });
}

void DocCategoryList::duplicateCategory(const QString& id) {
  if (auto d = state_.dao()) d->duplicateDocCategory(id);
}

void DocCategoryList::deleteCategory(const QString& id) {
  const db::DocCategory* c = categoryOf(state_, id);
  // System categories are refused here as well, although showCategoryMenu() offers them no menu.
  if (!c || c->isSystem) return;
  QPointer<DocCategoryList> self(this);
  widgets::ConfirmDialogLook look;
  look.danger = true;  // the documents go with it
  widgets::showConfirmDialog(this, QStringLiteral("其下分组与文档将一并删除。"), QStringLiteral("删除"),
                           QStringLiteral("删除分类「") + c->name + QStringLiteral("」？"), look)
      .then(this, [self, id](bool yes) {
        if (!yes || !self) return;
        auto d = self->state_.dao();
        if (!d) return;
        // The selection moves only after the delete has succeeded, and only if the deleted
        // category is still the selected one by then; a failed delete skips this step and leaves
        // the view alone.
        d->deleteDocCategory(id).then(self.data(), [self, id] {
          if (self && self->state_.selectedView() == id) self->selectEntry(QString::fromUtf8(kDefaultDocCategoryId));
        });
      });
}

void DocCategoryList::clearTrash() {
  QPointer<DocCategoryList> self(this);
  widgets::ConfirmDialogLook look;
  look.danger = true;  // cannot be undone
  widgets::showConfirmDialog(this, QStringLiteral("将彻底删除回收站中的全部文档（含图片/附件），且无法恢复。确定继续？"),
                           QStringLiteral("彻底删除"), QStringLiteral("清空回收站"), look)
      .then(this, [self](bool yes) {
        if (!yes || !self) return;
        auto d = self->state_.dao();
        if (!d) return;
        d->purgeTrashedDocuments().then(self.data(), [self](int) {
          // The selected document may be among those just purged, so the selection is cleared
          // whatever the number deleted.
          if (self) self->state_.setSelectedDocument(std::nullopt);
        });
      });
}

void DocCategoryList::dropCategory(const QString& dragged, const QString& target) {
  // No order comes back when the drop changes nothing to store, and then nothing is written.
  const auto order = docCategoryOrderAfterDrop(state_.categories(), dragged, target);
  if (!order) return;
  if (auto d = state_.dao()) d->reorderDocCategories(*order);
}

void DocCategoryList::showCategoryMenu(const QString& id, QWidget* anchor) {
  QStringList users;
  for (const auto& c : state_.categories())
    if (!c.isSystem) users << c.id;
  // The position among the user categories alone decides which moves are offered: of three, index
  // 0 can only go down, index 2 only up, and a single one neither. An id that is not a user
  // category gives -1 and opens no menu.
  const qsizetype i = users.indexOf(id);
  if (i < 0) return;
  const bool canUp = i >= 1;
  const bool canDown = i < users.size() - 1;
  widgets::AnchoredPopupOptions opts;
  opts.popupHeight = 236;
  opts.popupWidth = 180;
  QPointer<DocCategoryList> self(this);
  widgets::showKeyedMenu(anchor, this, popups_,
                         {{QStringLiteral("编辑"), QStringLiteral("edit")},
                          {QStringLiteral("复制"), QStringLiteral("duplicate")},
                          {QStringLiteral("上移"), QStringLiteral("up"), canUp},
                          {QStringLiteral("下移"), QStringLiteral("down"), canDown},
                          {QStringLiteral("删除"), QStringLiteral("delete")}},
                         180, opts, QStringLiteral("docCatMenu_"))
      .then(this, [self, id](const QVariant& v) {
        // A menu closed without a choice answers an invalid value. The moves need the DAO here and
        // test it, while the other choices go to methods that look it up themselves.
        if (!self || !v.isValid()) return;
        const QString key = v.toString();
        auto d = self->state_.dao();
        if (key == QLatin1String("edit")) self->renameCategory(id);
        else if (key == QLatin1String("duplicate")) self->duplicateCategory(id);
        else if (key == QLatin1String("up") && d) d->moveDocCategory(id, -1);
        else if (key == QLatin1String("down") && d) d->moveDocCategory(id, 1);
        else if (key == QLatin1String("delete")) self->deleteCategory(id);
      });
}

void DocCategoryList::showTrashMenu(QWidget* anchor) {
  widgets::AnchoredPopupOptions opts;
  opts.popupHeight = 60;
  opts.popupWidth = 180;
  QPointer<DocCategoryList> self(this);
  widgets::showKeyedMenu(anchor, this, popups_, {{QStringLiteral("清空回收站"), QStringLiteral("clear")}}, 180, opts,
                         QStringLiteral("docTrashMenu_"))
      .then(this, [self](const QVariant& v) {
        // No validity test is needed: an invalid value turns into an empty string, which does not
        // match the key.
        if (self && v.toString() == QLatin1String("clear")) self->clearTrash();
      });
}

}  // namespace app::docs
