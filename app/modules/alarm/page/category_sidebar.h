#pragma once
// The sidebar of the reminders page: the sections 日程, 分类, 功能 and 归档 with their
// entries and counts, the "⋯" menus, drag reordering of the user categories and the
// clear dialogs of the archive.

#include "app/modules/alarm/page/alarm_page_services.h"
#include "app/widgets/controls/category_tile.h"

#include <QPixmap>
#include <QWidget>

class QVBoxLayout;

namespace app::widgets {
class AnchoredPopupStore;
}

namespace app::alarm {

using widgets::CategoryTile;

class CategorySidebar : public QWidget {
  Q_OBJECT
 public:
  CategorySidebar(const AlarmPageServices& services, AlarmPageData& data, widgets::AnchoredPopupStore& popups,
                  QWidget* parent = nullptr);

  // The entry of a selection id, or null.
  CategoryTile* tile(const QString& id) const;
  // Selecting an entry: closes the full editor, clears the selected task and the search.
  void selectEntry(const QString& id);
  // A category dragged onto another user category.
  void dropCategory(const QString& dragged, const QString& target);
  void deleteCategory(const QString& id);
  void showCategoryMenu(const QString& id, QWidget* anchor);
  void showClearMenu(const QString& id, QWidget* anchor);

 private:
  void rebuild();
  void refreshCounts();
  std::shared_ptr<AlarmDao> dao() const { return services_.dao ? services_.dao() : nullptr; }
  // The category dialog's icon picker: the page's emoji picker as a dialog.
  widgets::EmojiPicker iconPicker() const;

  AlarmPageServices services_;
  AlarmPageData& data_;
  widgets::AnchoredPopupStore& popups_;
  QVBoxLayout* list_ = nullptr;
  QList<CategoryTile*> tiles_;
  QStringList builtIds_;
};

}  // namespace app::alarm
