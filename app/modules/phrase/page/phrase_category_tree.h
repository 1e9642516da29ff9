#pragma once
// PhraseCategoryTree: the list under the search box of the phrases sidebar. "近期" with
// "近期常用" (all live phrases), "分类" ("+" adds a category) with the built-in category
// and the user's categories (dragged into a new order; "⋯" menu: 编辑, 复制, 上移, 下移,
// 删除), and "归档" with "回收站" (its "⋯" menu empties the trash after a confirmation).
// Every entry shows its count. Choosing an entry resets the group tab and the search.

#include "app/widgets/dialogs/name_dialogs.h"

#include <QWidget>

class QVBoxLayout;

namespace app::widgets {
class AnchoredPopupStore;
class CategoryTile;
}  // namespace app::widgets

namespace app::phrase::page {

class PhrasePageModel;

class PhraseCategoryTree : public QWidget {
  Q_OBJECT
 public:
  PhraseCategoryTree(PhrasePageModel& model, widgets::AnchoredPopupStore& popups, widgets::EmojiPicker picker,
                     QWidget* parent = nullptr);

  // The tile of an entry ("virtual:recent", "virtual:deleted" or a category id), or null.
  widgets::CategoryTile* tile(const QString& id) const;

  void selectEntry(const QString& id);
  void addCategory();
  void editCategory(const QString& id);
  void duplicateCategory(const QString& id);
  void moveCategory(const QString& id, int delta);
  void deleteCategory(const QString& id);
  void clearTrash();
  void dropCategory(const QString& dragged, const QString& target);
  void showCategoryMenu(const QString& id, QWidget* anchor);
  void showTrashMenu(QWidget* anchor);

 private:
  void rebuild();

  PhrasePageModel& model_;
  widgets::AnchoredPopupStore& popups_;
  widgets::EmojiPicker picker_;
  QVBoxLayout* list_ = nullptr;
  QList<widgets::CategoryTile*> tiles_;
  QString signature_;
};

}  // namespace app::phrase::page
