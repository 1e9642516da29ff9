/*
 * Keeps a column of sidebar tiles in step with the page model and turns clicks, drags and menu
 * choices into calls on that model and its DAO. rebuild() runs once from the constructor and again
 * on each PhrasePageModel::changed; it recreates the tiles only when the category data they show
 * differs, but refreshes counts and selection on every run. The actions alter no tile themselves:
 * they write through model_.dao(), which may be null, and the tiles follow once the model signals
 * a change. Dialogs and menus answer later through futures, so their continuations hold a QPointer
 * to the tree and fetch the DAO only then.
 */
#include "app/modules/phrase/page/phrase_category_tree.h"

#include "app/widgets/controls/category_tile.h"
#include "app/widgets/dialogs/confirm_dialogs.h"
#include "app/modules/phrase/logic/phrase_ids.h"
#include "app/modules/phrase/page/phrase_page_logic.h"
#include "app/modules/phrase/page/phrase_page_model.h"
#include "app/widgets/controls/section_header.h"
#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/popup/keyed_menu.h"

#include <QPointer>
#include <QVBoxLayout>

namespace app::phrase::page {

namespace {

const QString kRecent = QString::fromLatin1(kVirtualRecent);
const QString kTrash = QString::fromLatin1(kVirtualDeleted);

QWidget* phraseSectionHeader(const QString& title, QWidget* parent, std::function<void()> add) {
  widgets::SectionHeaderOptions o;
  o.color = widgets::themeOf(parent).palette.textSecondary;
  o.objectName = QStringLiteral("phraseSection_") + title;
  o.addObjectName = QStringLiteral("phraseAddCategory");
  o.addLabel = QStringLiteral("新建分类");
  return widgets::sidebarSectionHeader(title, parent, std::move(add), o);
}

// Null when no category has the id. The pointer refers to an element of the model's list, so
// callers read it before their dialog or menu opens and let the continuation capture the id
// instead.
const db::PhraseCategory* categoryOf(const PhrasePageModel& model, const QString& id) {
  for (const auto& c : model.categories())
    if (c.id == id) return &c;
  return nullptr;
}

}  // namespace

// The model and the popup store are kept by reference, so both must outlive the tree.
PhraseCategoryTree::PhraseCategoryTree(PhrasePageModel& model, widgets::AnchoredPopupStore& popups,
                                       widgets::EmojiPicker picker, QWidget* parent)
    : QWidget(parent), model_(model), popups_(popups), picker_(std::move(picker)) {
  setObjectName(QStringLiteral("phraseCategoryTree"));
  setAttribute(Qt::WA_StyledBackground);
  list_ = new QVBoxLayout(this);
  list_->setContentsMargins(0, 8, 0, 8);
  list_->setSpacing(0);
  connect(&model_, &PhrasePageModel::changed, this, &PhraseCategoryTree::rebuild);
  rebuild();
}

widgets::CategoryTile* PhraseCategoryTree::tile(const QString& id) const {
  for (widgets::CategoryTile* t : tiles_)
    if (t->id() == id) return t;
  return nullptr;
}

void PhraseCategoryTree::rebuild() {
  const CategorySplit split = splitCategories(model_.categories());
  // The signature joins id, name and icon of the categories in display order, so a rename, a new
  // icon or a reorder each changes it. A category "a" named "Work" without an icon adds
  // "|a:Work:". The three-argument arg() substitutes in one pass, so a "%1" inside a name stays as
  // typed.
  QString signature;
  for (const auto* list : {&split.builtIn, &split.user})
    for (const auto& c : *list) signature += QStringLiteral("|%1:%2:%3").arg(c.id, c.name, c.icon.value_or(QString()));
  // Without any category the signature is empty and equals the initial signature_; the test for no
  // tiles makes the first run build the fixed entries all the same.
  if (signature != signature_ || tiles_.isEmpty()) {
    signature_ = signature;
    // takeAt() hands over the layout item, which has to be deleted here. The widget goes through
    // deleteLater() because this run may have been started by a signal of that very tile, which
    // must survive until its handler returns. Spacing items have no widget.
    while (QLayoutItem* item = list_->takeAt(0)) {
      if (QWidget* w = item->widget()) w->deleteLater();
      delete item;
    }
    // Cleared before the new tiles are added, or tile() and the count loop below would still reach
    // widgets that are waiting for deletion.
    tiles_.clear();
    auto addTile = [this](const QString& id, const std::optional<QString>& icon, const QString& name, bool menu,
                          bool drag) {
      auto* t = new widgets::CategoryTile(id, icon, name, menu, drag, this);
      t->setAccessibleName(name);
      t->setRestingDragImage(true);
      connect(t, &widgets::CategoryTile::tapped, this, &PhraseCategoryTree::selectEntry);
      connect(t, &widgets::CategoryTile::dropped, this, &PhraseCategoryTree::dropCategory);
      // All tiles share this handler, and the id picks the menu: the trash entry is no category,
      // so showCategoryMenu() would find nothing for it and return.
      connect(t, &widgets::CategoryTile::menuRequested, this, [this](const QString& tileId, QWidget* anchor) {
        if (tileId == kTrash) showTrashMenu(anchor);
        else showCategoryMenu(tileId, anchor);
      });
      tiles_ << t;
      list_->addWidget(t);
    };
    list_->addWidget(phraseSectionHeader(QStringLiteral("近期"), this, {}));
    addTile(kRecent, QStringLiteral("📅"), QStringLiteral("近期常用"), false, false);
    list_->addSpacing(8);
    list_->addWidget(phraseSectionHeader(QStringLiteral("分类"), this, [this] { addCategory(); }));
    // Built-in categories get neither menu nor drag; the user's get both.
    for (const auto& c : split.builtIn) addTile(c.id, c.icon, c.name, false, false);
    for (const auto& c : split.user) addTile(c.id, c.icon, c.name, true, true);
    list_->addSpacing(8);
    list_->addWidget(phraseSectionHeader(QStringLiteral("归档"), this, {}));
    addTile(kTrash, QStringLiteral("🗑️"), QStringLiteral("回收站"), true, false);
    list_->addSpacing(16);
    list_->addStretch(1);
  }
  // From here on the code runs even when the tiles were kept, since a count or the selection can
  // change without altering the signature.
  const QHash<QString, int> counts = model_.view().categoryCounts();
  const std::optional<QString> selected = model_.view().selectedCategory();
  // A category missing from the hash shows 0. With no selected entry the optional equals no id, so
  // every tile ends up unselected.
  for (widgets::CategoryTile* t : tiles_) {
    if (t->id() == kRecent) t->setCount(model_.view().recentPhrasesCount());
    else if (t->id() == kTrash) t->setCount(model_.trashedCount());
    else t->setCount(counts.value(t->id(), 0));
    t->setSelected(selected == t->id());
  }
}

void PhraseCategoryTree::selectEntry(const QString& id) { model_.selectEntry(id); }

// A cancelled dialog or a name of only spaces adds nothing; otherwise the trimmed name is stored,
// so " Work " becomes "Work".
void PhraseCategoryTree::addCategory() {
  QPointer<PhraseCategoryTree> self(this);
  widgets::showNameIconDialog(this, picker_, QStringLiteral("新建分类"))
      .then(this, [self](std::optional<widgets::NameIconResult> r) {
        if (!self || !r || r->name.trimmed().isEmpty()) return;
        if (auto d = self->model_.dao()) d->addPhraseCategory(r->name.trimmed(), r->icon);
      });
}

void PhraseCategoryTree::editCategory(const QString& id) {
  const db::PhraseCategory* c = categoryOf(model_, id);
  if (!c) return;
  widgets::NameIconOptions o;
  o.initialName = c->name;
  o.initialIcon = c->icon;
  o.confirmLabel = QStringLiteral("确定");
  QPointer<PhraseCategoryTree> self(this);
  widgets::showNameIconDialog(this, picker_, QStringLiteral("编辑分类"), o)
      .then(this, [self, id](std::optional<widgets::NameIconResult> r) {
        if (!self || !r || r->name.trimmed().isEmpty()) return;
        // The last argument is true exactly when the dialog returned no icon, which reports the
        // missing icon separately from the icon value.
        if (auto d = self->model_.dao()) d->updatePhraseCategory(id, r->name.trimmed(), r->icon, !r->icon);
      });
}

void PhraseCategoryTree::duplicateCategory(const QString& id) {
  if (auto d = model_.dao()) d->duplicatePhraseCategory(id);
}

// A delta of -1 moves the category up and 1 moves it down. When the move yields no order, nothing
// is written; otherwise the DAO receives the complete new order rather than the delta.
void PhraseCategoryTree::moveCategory(const QString& id, int delta) {
  const auto order = categoryOrderAfterMove(model_.categories(), id, delta);
  if (!order) return;
  if (auto d = model_.dao()) d->reorderPhraseCategories(*order);
}

void PhraseCategoryTree::deleteCategory(const QString& id) {
  const db::PhraseCategory* c = categoryOf(model_, id);
  // Checked here as well as in showCategoryMenu(), because this method is public and can be called
  // without the menu.
  if (!c || c->isSystem) return;
  QPointer<PhraseCategoryTree> self(this);
  widgets::showConfirmDialog(this, QStringLiteral("其下分组与常用语将一并删除。"), QStringLiteral("删除"),
                           QStringLiteral("删除分类「") + c->name + QStringLiteral("」？"), widgets::ConfirmDialogLook{.danger = true})
      .then(this, [self, id](bool yes) {
        if (!yes || !self) return;
        auto d = self->model_.dao();
        if (!d) return;
        // The selection is examined only after the deletion has finished. If the user has chosen
        // another entry meanwhile, that choice stays; if the deleted id is still selected, the
        // default category takes over, so the page does not stay on a category that is gone.
        d->deletePhraseCategory(id).then(self.data(), [self, id] {
          if (self && self->model_.view().selectedCategory() == id)
            self->selectEntry(QString::fromLatin1(kSysDefaultCategory));
        });
      });
}

void PhraseCategoryTree::clearTrash() {
  QPointer<PhraseCategoryTree> self(this);
  widgets::showConfirmDialog(this, QStringLiteral("将彻底删除回收站中的全部常用语（含图片），且无法恢复。确定继续？"),
                           QStringLiteral("彻底删除"), QStringLiteral("清空回收站"), widgets::ConfirmDialogLook{.danger = true})
      .then(this, [self](bool yes) {
        // Nothing is purged without a yes, and the trash content is whatever the DAO finds at that
        // moment, not what was there when the dialog opened.
        if (!yes || !self) return;
        if (auto d = self->model_.dao()) d->purgeTrashedPhrases();
      });
}

void PhraseCategoryTree::dropCategory(const QString& dragged, const QString& target) {
  const auto order = categoryOrderAfterDrop(model_.categories(), dragged, target);
  if (!order) return;
  if (auto d = model_.dao()) d->reorderPhraseCategories(*order);
}

void PhraseCategoryTree::showCategoryMenu(const QString& id, QWidget* anchor) {
  const db::PhraseCategory* c = categoryOf(model_, id);
  if (!c || c->isSystem) return;
  // Availability is worked out when the menu opens, so the menu has three to five rows: edit,
  // duplicate and delete are fixed, up and down depend on the category's place.
  const CategoryMenuRows avail = categoryMenuRows(model_.categories(), id);
  widgets::AnchoredPopupOptions opts;
  opts.popupHeight = 256;
  opts.popupWidth = 180;
  // Only the rows whose action the tile has.
  QList<widgets::KeyedMenuEntry> rows = {{QStringLiteral("编辑"), QStringLiteral("edit")},
                                         {QStringLiteral("复制"), QStringLiteral("duplicate")}};
  if (avail.up) rows.append({QStringLiteral("上移"), QStringLiteral("up")});
  if (avail.down) rows.append({QStringLiteral("下移"), QStringLiteral("down")});
  rows.append({QStringLiteral("删除"), QStringLiteral("delete")});
  QPointer<PhraseCategoryTree> self(this);
  widgets::showKeyedMenu(anchor, this, popups_, rows, 180, opts, QStringLiteral("phraseCatMenu_"))
      .then(this, [self, id](const QVariant& v) {
        // An invalid value means the menu closed without a choice. The keys compared below must
        // match those given to the rows above.
        if (!self || !v.isValid()) return;
        const QString key = v.toString();
        if (key == QLatin1String("edit")) self->editCategory(id);
        else if (key == QLatin1String("duplicate")) self->duplicateCategory(id);
        else if (key == QLatin1String("up")) self->moveCategory(id, -1);
        else if (key == QLatin1String("down")) self->moveCategory(id, 1);
        else if (key == QLatin1String("delete")) self->deleteCategory(id);
      });
}

void PhraseCategoryTree::showTrashMenu(QWidget* anchor) {
  widgets::AnchoredPopupOptions opts;
  opts.popupHeight = 64;
  opts.popupWidth = 180;
  QPointer<PhraseCategoryTree> self(this);
  widgets::showKeyedMenu(anchor, this, popups_, {{QStringLiteral("清空回收站"), QStringLiteral("clear")}}, 180, opts,
                         QStringLiteral("phraseTrashMenu_"))
      .then(this, [self](const QVariant& v) {
        // A menu closed without a choice gives an invalid variant, whose string is empty, so it
        // needs no test of its own.
        if (self && v.toString() == QLatin1String("clear")) self->clearTrash();
      });
}

}  // namespace app::phrase::page
