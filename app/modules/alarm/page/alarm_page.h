#pragma once
// The reminders page "闹钟日程": the search box and category sidebar on the left (316
// px), the task list (600 px; less, down to its least, where the page is narrower than
// the three panes) and the detail pane of the selected task, the full
// editor's layer over the two right panes, and the page's popup layer on top.

#include "app/modules/alarm/page/alarm_page_services.h"
#include "app/widgets/controls/row_pane.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class QLineEdit;
class QScrollArea;
class QStackedLayout;

namespace app::widgets {
class AnchoredPopupLayer;
class AnchoredPopupStore;
}

namespace app::alarm {

class CachedDetailSearch;
class CategorySidebar;
class TaskListPane;

// The right pane: the compact editor of the selected task, made anew for each task and
// given every newer row of it while it stays selected.
class TaskDetailPane : public widgets::RowPane {
  Q_OBJECT
 public:
  TaskDetailPane(const AlarmPageServices& services, QWidget* parent = nullptr);
  QWidget* editor() const { return editor_; }
  const QString& shownTask() const { return shownTask_; }
  void refresh();

 private:
  AlarmPageServices services_;
  QScrollArea* scroll_ = nullptr;
  QPointer<QWidget> editor_;
  QString shownTask_;
  db::Task shownRow_;  // the row the editor was last given
};

class AlarmPage : public QWidget {
  Q_OBJECT
 public:
  explicit AlarmPage(AlarmPageServices services, QWidget* parent = nullptr);
  ~AlarmPage() override;

  AlarmPageData& data() { return *data_; }
  widgets::AnchoredPopupStore& popups() { return *popups_; }
  QLineEdit* searchBox() const { return search_; }
  CategorySidebar* sidebar() const { return sidebar_; }
  TaskListPane* taskList() const { return list_; }
  TaskDetailPane* detail() const { return detail_; }
  // Shows or hides the full editor's layer (the middle and right panes are empty under it).
  // The old layer is deleted later (it may be the one asking to close).
  void setEditorWidget(QWidget* editor);
  QWidget* editorWidget() const { return editorLayer_; }
  // Whether the page has taken its opening state (no task selected, the search cleared,
  // the pending task of a pop-up selected), which it does after its first frame.
  bool hasOpened() const { return hasOpened_; }
  // The database was switched: the categories and groups follow the DAO the services
  // answer now, and the state's detail search is the cached one again.
  void followDao();
  // The row's least size, and while the full editor's layer is open (it lies over the
  // list and detail panes, outside the row) at least what the layer needs beside the
  // sidebar: a smaller room scrolls the page rather than squeezing the editor.
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void opened();
  void syncEditorLayer();
  void installDetailSearch();

  AlarmPageServices services_;
  AlarmPageData* data_ = nullptr;
  widgets::AnchoredPopupStore* popups_ = nullptr;
  widgets::AnchoredPopupLayer* popupLayer_ = nullptr;
  std::shared_ptr<CachedDetailSearch> detailSearch_;
  QLineEdit* search_ = nullptr;
  CategorySidebar* sidebar_ = nullptr;
  TaskListPane* list_ = nullptr;
  TaskDetailPane* detail_ = nullptr;
  QWidget* middle_ = nullptr;
  QPointer<QWidget> editorLayer_;
  bool opened_ = false;
  bool hasOpened_ = false;
};

}  // namespace app::alarm
