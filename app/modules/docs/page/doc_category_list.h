#pragma once
// DocCategoryList: the lower part of the documents sidebar. The sections "近期"
// (最近文档), "分类" (the built-in category, then the user's categories, which can be
// dragged into a new order and have a "⋯" menu: 编辑, 复制, 上移, 下移, 删除; "+" adds
// one) and "归档" (回收站, whose "⋯" menu empties the trash after a confirmation),
// each entry with its count. Choosing an entry closes the full-screen editor and
// clears the selected document and the search.

#include <QWidget>

#include <functional>
#include <optional>

class QVBoxLayout;

namespace app::widgets {
class AnchoredPopupStore;
class CategoryTile;
struct EmojiPick;
}  // namespace app::widgets

namespace app::docs {

class DocPageState;

class DocCategoryList : public QWidget {
  Q_OBJECT
 public:
  DocCategoryList(DocPageState& state, widgets::AnchoredPopupStore& popups, QWidget* parent = nullptr);

  // The tile of a view or category id ("__doc_recent__", "__doc_trashed__" or a category), or null.
  widgets::CategoryTile* tile(const QString& id) const;

  void selectEntry(const QString& id);
  void addCategory();
  void renameCategory(const QString& id);
  void duplicateCategory(const QString& id);
  void deleteCategory(const QString& id);
  void clearTrash();
  void dropCategory(const QString& dragged, const QString& target);
  void showCategoryMenu(const QString& id, QWidget* anchor);
  void showTrashMenu(QWidget* anchor);

 private:
  void rebuild();

  DocPageState& state_;
  widgets::AnchoredPopupStore& popups_;
  QVBoxLayout* list_ = nullptr;
  QList<widgets::CategoryTile*> tiles_;
  QString signature_;
};

}  // namespace app::docs
