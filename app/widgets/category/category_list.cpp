/*
 * Builds the sidebar's rows from the entries it is given and turns clicks, drags and menu choices
 * into signals. It does not change its entries itself: a request goes out, and a later
 * setEntries() brings the outcome. Tiles know their glyph id, so what they report passes through
 * keyOf() to become an entry's key. Menus and dialogs answer later, when the list or the entry may
 * be gone; their handlers therefore hold a guarded pointer and an id, not an entry pointer.
 */
#include "app/widgets/category/category_list.h"

#include "app/widgets/controls/category_tile.h"
#include "app/widgets/controls/section_header.h"
#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/dialogs/confirm_dialogs.h"

#include <QPointer>
#include <QVBoxLayout>

#include <functional>
#include "common/futures.h"

namespace app::widgets {

namespace {

QString glyphOf(const CategoryListEntry& e) { return e.glyphId.isEmpty() ? e.id : e.glyphId; }

// Both confirmations destroy for good: their button is red.
ConfirmDialogLook dangerLook() {
  ConfirmDialogLook look;
  look.danger = true;
  return look;
}

}  // namespace

QList<KeyedMenuEntry> categoryMenuEntries(const CategoryListEntry& entry, bool disabledMoveRows) {
  QList<KeyedMenuEntry> rows = {{QStringLiteral("编辑"), QStringLiteral("edit")},
                                {QStringLiteral("复制"), QStringLiteral("duplicate")}};
  // For a category that cannot move up, the row is left out, or with disabledMoveRows it stays
  // with false as its third field.
  if (disabledMoveRows || entry.canMoveUp) rows.append({QStringLiteral("上移"), QStringLiteral("up"), entry.canMoveUp});
  if (disabledMoveRows || entry.canMoveDown)
    rows.append({QStringLiteral("下移"), QStringLiteral("down"), entry.canMoveDown});
  rows.append({QStringLiteral("删除"), QStringLiteral("delete")});
  return rows;
}

CategoryList::CategoryList(CategoryListOptions options, AnchoredPopupStore& popups, QWidget* parent)
    : QWidget(parent), options_(std::move(options)), popups_(popups) {
  setObjectName(options_.objectName);
  setAttribute(Qt::WA_StyledBackground);
  list_ = new QVBoxLayout(this);
  list_->setContentsMargins(0, 8, 0, 8);
  list_->setSpacing(0);
}

// The pointer leads into entries_ and dies with the next setEntries(), so it must not be kept
// across a dialog or menu.
const CategoryListEntry* CategoryList::entry(const QString& id) const {
  for (const auto& e : entries_)
    if (e.kind == CategoryListEntry::Kind::tile && e.id == id) return &e;
  return nullptr;
}

// The reverse of glyphOf(). The first match wins, so tiles need distinct glyph ids; an unknown
// glyph id comes back unchanged.
QString CategoryList::keyOf(const QString& glyphId) const {
  for (const auto& e : entries_)
    if (e.kind == CategoryListEntry::Kind::tile && glyphOf(e) == glyphId) return e.id;
  return glyphId;
}

CategoryTile* CategoryList::tile(const QString& id) const {
  const CategoryListEntry* e = entry(id);
  if (!e) return nullptr;
  const QString glyph = glyphOf(*e);
  for (CategoryTile* t : tiles_)
    if (t->id() == glyph) return t;
  return nullptr;
}

void CategoryList::setEntries(std::vector<CategoryListEntry> entries, const std::optional<QString>& selected) {
  using Kind = CategoryListEntry::Kind;
  entries_ = std::move(entries);
  // Runs after entries_ is replaced, so the open dialog gets the new label and icon. If its
  // category is gone, the dialog is left as it is.
  if (const CategoryListEntry* e = editing_ ? entry(editingId_) : nullptr) editing_->showStored(e->label, e->icon);
  QString signature;
  // Holds what the rows are built from. Counts, the selection and the move flags are left out: a
  // count going from 3 to 4 just updates its tile, and the menu reads the flags from entries_ when
  // it opens.
  for (const auto& e : entries_)
    signature += QStringLiteral("|%1:%2:%3:%4:%5:%6%7%8")
                     .arg(int(e.kind))
                     .arg(e.id, glyphOf(e), e.icon.value_or(QString()), e.label)
                     .arg(int(e.menu))
                     .arg(e.canAdd)
                     .arg(e.draggable);
  if (signature != signature_) {
    signature_ = signature;
    // takeAt() hands over the layout item but not its widget, so both are released here. The
    // widget goes by deleteLater() because this call may come from a slot of that very tile's
    // signal.
    while (QLayoutItem* item = list_->takeAt(0)) {
      if (QWidget* w = item->widget()) w->deleteLater();
      delete item;
    }
    tiles_.clear();
    bool firstHeader = true;
    for (const auto& e : entries_) {
      if (e.kind == Kind::header) {
        // The first header already has the layout's top margin of 8 above it.
        if (!firstHeader) list_->addSpacing(8);
        firstHeader = false;
        SectionHeaderOptions o;
        if (options_.headerTone == CategoryListOptions::HeaderTone::secondary)
          o.color = themeOf(this).palette.textSecondary;
        o.objectName = options_.namePrefix + QStringLiteral("Section_") + e.label;
        o.addObjectName = options_.namePrefix + QStringLiteral("AddCategory");
        o.addLabel = QStringLiteral("新建分类");
        list_->addWidget(sidebarSectionHeader(
            e.label, this, e.canAdd ? std::function<void()>([this] { addCategory(); }) : std::function<void()>(), o));
        continue;
      }
      auto* t = new CategoryTile(glyphOf(e), e.icon, e.label, e.menu != CategoryListEntry::Menu::none, e.draggable,
                                 this);
      t->setAccessibleName(e.label);
      t->setRestingDragImage(options_.restingDragImage);
      connect(t, &CategoryTile::tapped, this, [this](const QString& glyph) { selectEntry(keyOf(glyph)); });
      connect(t, &CategoryTile::dropped, this, [this](const QString& dragged, const QString& target) {
        dropCategory(keyOf(dragged), keyOf(target));
      });
      // The entry is looked up at the time of the click, since entries_ can be replaced while the
      // tiles stay.
      connect(t, &CategoryTile::menuRequested, this, [this](const QString& glyph, QWidget* anchor) {
        const CategoryListEntry* e = entry(keyOf(glyph));
        if (!e) return;
        if (e->menu == CategoryListEntry::Menu::trash) showTrashMenu(anchor);
        else showCategoryMenu(e->id, anchor);
      });
      tiles_ << t;
      list_->addWidget(t);
    }
    list_->addSpacing(16);
    list_->addStretch(1);
  }
  // Counts tiles, not entries: for header, A, header, B, entry A takes tiles_[0] and B takes
  // tiles_[1].
  qsizetype i = 0;
  for (const auto& e : entries_) {
    if (e.kind != Kind::tile) continue;
    CategoryTile* t = tiles_.value(i++);
    if (!t) break;
    t->setCount(e.count);
    // With no selection the comparison is false for each tile, so none is marked.
    t->setSelected(selected == e.id);
  }
}

void CategoryList::selectEntry(const QString& id) { emit entrySelected(id); }

void CategoryList::addCategory() {
  QPointer<CategoryList> self(this);
  NameIconOptions o;
  o.confirmLabel = QStringLiteral("添加");
  showNameIconDialog(this, options_.picker, QStringLiteral("新建分类"), o)
      | vorlenta::futures::then(this, [self](std::optional<NameIconResult> r) {
        // A name of blanks is dropped like a missing result.
        if (!self || !r || r->name.trimmed().isEmpty()) return;
        emit self->addRequested(r->name.trimmed(), r->icon);
      });
}

void CategoryList::editCategory(const QString& id) {
  const CategoryListEntry* e = entry(id);
  if (!e || e->menu != CategoryListEntry::Menu::category) return;
  NameIconOptions o;
  o.initialName = e->label;
  o.initialIcon = e->icon;
  o.confirmLabel = QStringLiteral("确定");
  QPointer<CategoryList> self(this);
  // Records the dialog and its category together, so that setEntries() can refresh it while it is
  // open. editing_ turns null by itself once the dialog is destroyed.
  o.opened = [self, id](NameIconDialog* dialog) {
    if (!self) return;
    self->editing_ = dialog;
    self->editingId_ = id;
  };
  showNameIconDialog(this, options_.picker, QStringLiteral("编辑分类"), o)
      | vorlenta::futures::then(this, [self, id](std::optional<NameIconResult> r) {
        if (!self || !r || r->name.trimmed().isEmpty()) return;
        const NameIconChange change = r->change();
        // Confirming without a change sends no request.
        if (!change.empty()) emit self->editRequested(id, change);
      });
}

void CategoryList::duplicateCategory(const QString& id) { emit duplicateRequested(id); }

void CategoryList::deleteCategory(const QString& id) {
  const CategoryListEntry* e = entry(id);
  if (!e || e->menu != CategoryListEntry::Menu::category) return;  // built-in categories stay
  QPointer<CategoryList> self(this);
  // The label is read before the wait; afterwards the handler uses the id alone.
  showConfirmDialog(this, options_.deleteText, QStringLiteral("删除"),
                    QStringLiteral("删除分类「") + e->label + QStringLiteral("」？"), dangerLook())
      | vorlenta::futures::then(this, [self, id](bool yes) {
        if (yes && self) emit self->deleteRequested(id);
      });
}

void CategoryList::clearTrash() {
  QPointer<CategoryList> self(this);
  showConfirmDialog(this, options_.clearTrashText, QStringLiteral("彻底删除"), QStringLiteral("清空回收站"),
                    dangerLook())
      | vorlenta::futures::then(this, [self](bool yes) {
        if (yes && self) emit self->clearTrashRequested();
      });
}

void CategoryList::dropCategory(const QString& dragged, const QString& target) { emit dropRequested(dragged, target); }

void CategoryList::showCategoryMenu(const QString& id, QWidget* anchor) {
  const CategoryListEntry* e = entry(id);
  if (!e || e->menu != CategoryListEntry::Menu::category) return;
  AnchoredPopupOptions opts;
  opts.popupHeight = options_.categoryMenuHeight;
  opts.popupWidth = 180;
  QPointer<CategoryList> self(this);
  showKeyedMenu(anchor, this, popups_, categoryMenuEntries(*e, options_.disabledMoveRows), 180, opts,
                options_.namePrefix + QStringLiteral("CatMenu_"))
      | vorlenta::futures::then(this, [self, id](const QVariant& v) {
        // An invalid value carries no choice, so nothing is started.
        if (!self || !v.isValid()) return;
        const QString key = v.toString();
        if (key == QLatin1String("edit")) self->editCategory(id);
        else if (key == QLatin1String("duplicate")) self->duplicateCategory(id);
        else if (key == QLatin1String("up")) emit self->moveRequested(id, -1);
        else if (key == QLatin1String("down")) emit self->moveRequested(id, 1);
        else if (key == QLatin1String("delete")) self->deleteCategory(id);
      });
}

void CategoryList::showTrashMenu(QWidget* anchor) {
  AnchoredPopupOptions opts;
  opts.popupHeight = options_.trashMenuHeight;
  opts.popupWidth = 180;
  QPointer<CategoryList> self(this);
  showKeyedMenu(anchor, this, popups_, {{QStringLiteral("清空回收站"), QStringLiteral("clear")}}, 180, opts,
                options_.namePrefix + QStringLiteral("TrashMenu_"))
      | vorlenta::futures::then(this, [self](const QVariant& v) {
        // An invalid value reads as an empty string and so fails this test too. A match still
        // leads to the confirmation in clearTrash() before anything is requested.
        if (self && v.toString() == QLatin1String("clear")) self->clearTrash();
      });
}

}  // namespace app::widgets
