#pragma once
// The sidebar of the reminders page: the sections 日程, 分类, 功能 and 归档 with their
// entries and counts, the "⋯" menus, drag reordering of the user categories and the
// clear dialogs of the archive.

#include "app/modules/alarm/page/alarm_page_services.h"

#include <QPixmap>
#include <QWidget>

class QVBoxLayout;

namespace app::widgets {
class AnchoredPopupStore;
}

namespace app::alarm {

class CategoryTile;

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

// One entry: glyph, name, and a count badge that gives way to "⋯" while hovered.
class CategoryTile : public QWidget {
  Q_OBJECT
 public:
  CategoryTile(const QString& id, const std::optional<QString>& icon, const QString& name, bool hasMenu,
               bool draggable, QWidget* parent = nullptr);
  const QString& id() const { return id_; }
  const QString& name() const { return name_; }
  int count() const { return count_; }
  void setCount(int count);
  void setSelected(bool selected);
  bool isSelected() const { return selected_; }
  // The image carried while dragging: by default the tile as shown (pointer over it);
  // with `resting` the tile as it looks without the pointer (count badge, no hover
  // fill) on a transparent surface. Either is carried at 85 % opacity.
  void setRestingDragImage(bool resting) { restingDragImage_ = resting; }
  QPixmap dragImage();
  QSize sizeHint() const override { return {300, 36}; }

 signals:
  void tapped(const QString& id);
  void menuRequested(const QString& id, QWidget* anchor);
  void dropped(const QString& dragged, const QString& target);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  QRect trailingRect() const;
  QString id_;
  std::optional<QString> icon_;
  QString name_;
  bool hasMenu_;
  bool draggable_;
  int count_ = 0;
  bool selected_ = false;
  bool hovered_ = false;
  bool dragging_ = false;
  QPoint pressPos_;
  bool pressed_ = false;
  bool restingDragImage_ = false;
};

}  // namespace app::alarm
