#pragma once
// PhrasePage: the phrases page "常用语" of the main window. The 316 px sidebar (search
// box, category tree) beside the main column: the header (glyph and title, group tabs,
// "＋ 添加常用语", "分组管理", "排序⇅"), a 1 px line and the body (a busy mark while the
// phrases load, the trash grid, the card grid, or the empty caption); the page's popup
// layer lies over everything. The page keeps no data: it shows the shared
// PhrasePageModel and, after its first frame, runs the model's page start.

#include "app/modules/phrase/page/phrase_page_dialogs.h"
#include "app/widgets/dialogs/dialog_parts.h"
#include "app/widgets/dialogs/name_dialogs.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;

namespace app::widgets {
class AnchoredPopupStore;
class AnchoredPopupLayer;
class CategoryGlyph;
class CategoryList;
}  // namespace app::widgets

namespace app::phrase::page {

class GroupTabsBar;
class PhraseCardGrid;
class PhrasePageModel;

struct PhrasePageServices {
  PhrasePageModel* model = nullptr;  // must outlive the page
  PhrasePageDialogs dialogs;
  widgets::EmojiPicker pickEmoji;    // the category dialogs' icon picker; may be empty
};

class PhrasePage : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kSidebarWidth = 316;

  explicit PhrasePage(PhrasePageServices services, QWidget* parent = nullptr);
  ~PhrasePage() override;

  QLineEdit* searchBox() const { return search_; }
  QWidget* sidebar() const { return sidebar_; }
  widgets::CategoryList* tree() const { return tree_; }
  widgets::ElidedLabel* titleLabel() const { return title_; }
  GroupTabsBar* tabsBar() const { return tabs_; }
  QPushButton* addButton() const { return add_; }
  QPushButton* groupsButton() const { return groups_; }
  QPushButton* sortButton() const { return sort_; }
  PhraseCardGrid* grid() const { return grid_; }
  PhraseCardGrid* trashGrid() const { return trash_; }
  QLabel* emptyCaption() const { return empty_; }
  QStackedWidget* body() const { return body_; }
  widgets::AnchoredPopupStore* popups() const { return popups_; }

  // The actions of the cards (also what their clicks and menus run).
  void copyCard(const QString& id);
  void openCardMenu(const QString& id, QPointF windowPos);
  void restoreFromTrash(const QString& id);
  void purgeFromTrash(const QString& id);
  void openTrashMenu(const QString& id, QPointF windowPos);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void scheduleRefresh();
  void refresh();
  void restyle();
  void fitTitle();
  bool shownInGrid(const QString& id) const;
  bool shownInTrash(const QString& id) const;

  PhrasePageServices services_;
  PhrasePageModel& model_;
  widgets::AnchoredPopupStore* popups_;
  widgets::AnchoredPopupLayer* popupLayer_;
  QWidget* sidebar_;
  QLineEdit* search_;
  widgets::CategoryList* tree_;
  QWidget* header_;
  QWidget* titleBlock_;
  widgets::CategoryGlyph* glyph_;
  widgets::ElidedLabel* title_;
  GroupTabsBar* tabs_;
  QWidget* tabsSpacer_;
  QPushButton* add_;
  QPushButton* groups_;
  QPushButton* sort_;
  QStackedWidget* body_;
  QWidget* loading_;
  PhraseCardGrid* grid_;
  PhraseCardGrid* trash_;
  QLabel* empty_;
  bool refreshPending_ = false;
};

}  // namespace app::phrase::page
