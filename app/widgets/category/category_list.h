#pragma once
// CategoryList: a page's category sidebar under its search box. Section headers (a "+"
// on a header adds a category) and tiles of the page's views and categories with their
// counts, one under the other: 8 px above the first header and above every later one,
// 16 px and 8 px of padding after the last tile. The page hands in the entries and the
// selected one; the list answers with what the user chose: a tile, a new or edited name
// and icon (asked with the name-and-icon dialog; while it edits a category it follows
// the entries handed in, and the answer holds only what the user changed), a copy, a move up or down, a drag to
// a new place, a delete or an emptied trash (both confirmed first). The "⋯" menu of a
// user category offers 编辑, 复制, 上移, 下移, 删除; that of the trash 清空回收站.

#include "app/widgets/dialogs/name_dialogs.h"
#include "app/widgets/popup/keyed_menu.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

class QVBoxLayout;

namespace app::widgets {

class AnchoredPopupStore;
class CategoryTile;

struct CategoryListEntry {
  enum class Kind { header, tile };
  enum class Menu { none, category, trash };
  Kind kind = Kind::tile;
  QString id;       // the key a tile selects; empty for a header
  QString glyphId;  // the id its glyph is drawn for (a view's built-in icon); empty: the key
  std::optional<QString> icon;
  QString label;
  int count = 0;
  bool canAdd = false;  // a header with the "+"
  Menu menu = Menu::none;
  bool draggable = false;  // a user category: dragged to a new place, and a drop target
  bool canMoveUp = false;  // its menu's "上移" and "下移"
  bool canMoveDown = false;
};

struct CategoryListOptions {
  enum class HeaderTone { tertiary, secondary };
  QString objectName;  // of the list
  // Names the parts: "<prefix>Section_<title>", "<prefix>AddCategory", the menu rows
  // "<prefix>CatMenu_<key>" and "<prefix>TrashMenu_<key>".
  QString namePrefix;
  HeaderTone headerTone = HeaderTone::tertiary;  // the headers' text colour
  // The dragged image: the tile as it rests (else as shown under the pointer).
  bool restingDragImage = false;
  // "上移" and "下移" are always listed, disabled where the move is not possible (else
  // they are left out there).
  bool disabledMoveRows = false;
  int categoryMenuHeight = 236;  // the declared heights of the two popups
  int trashMenuHeight = 60;
  EmojiPicker picker;          // the name dialog's icon picker; may be empty
  QString deleteText;          // the text of the delete confirmation
  QString clearTrashText;      // the text of the clear-trash confirmation
};

// The rows of a user category's "⋯" menu, in order.
QList<KeyedMenuEntry> categoryMenuEntries(const CategoryListEntry& entry, bool disabledMoveRows);

class CategoryList : public QWidget {
  Q_OBJECT
 public:
  CategoryList(CategoryListOptions options, AnchoredPopupStore& popups, QWidget* parent = nullptr);

  // Shows `entries`; the rows are made anew only when the entries differ in more than
  // their counts.
  void setEntries(std::vector<CategoryListEntry> entries, const std::optional<QString>& selected);
  // The tile of a key, or null.
  CategoryTile* tile(const QString& id) const;

  void selectEntry(const QString& id);
  void addCategory();
  void editCategory(const QString& id);
  void duplicateCategory(const QString& id);
  void deleteCategory(const QString& id);
  void clearTrash();
  void dropCategory(const QString& dragged, const QString& target);
  void showCategoryMenu(const QString& id, QWidget* anchor);
  void showTrashMenu(QWidget* anchor);

 signals:
  void entrySelected(const QString& id);
  void addRequested(const QString& name, const std::optional<QString>& icon);  // name trimmed, not blank
  void editRequested(const QString& id, const app::widgets::NameIconChange& change);  // not empty
  void duplicateRequested(const QString& id);
  void moveRequested(const QString& id, int delta);
  void deleteRequested(const QString& id);  // confirmed
  void clearTrashRequested();               // confirmed
  void dropRequested(const QString& dragged, const QString& target);

 private:
  const CategoryListEntry* entry(const QString& id) const;
  // The key of the tile drawn for `glyphId`.
  QString keyOf(const QString& glyphId) const;

  CategoryListOptions options_;
  AnchoredPopupStore& popups_;
  QVBoxLayout* list_ = nullptr;
  std::vector<CategoryListEntry> entries_;
  QList<CategoryTile*> tiles_;  // one per tile entry, in order
  QString signature_;
  QPointer<NameIconDialog> editing_;  // the open "编辑分类" dialog, of editingId_
  QString editingId_;
};

}  // namespace app::widgets
