#pragma once
// The middle pane of the reminders page: the title bar, quick add, the filter bar, and
// the list of the selection (or the search results) as one model/view list; for the
// hourly-chime category the chime panel instead.

#include "app/modules/alarm/page/alarm_page_services.h"
#include "app/modules/alarm/page/quick_add_bar.h"
#include "app/modules/alarm/page/task_list_model.h"

#include <QSet>
#include <QElapsedTimer>
#include <QHash>
#include <QListView>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QStackedWidget;
class QHBoxLayout;

namespace app::widgets {
struct MoveCategoryNode;
class AnchoredPopupStore;
class CategoryGlyph;
}

namespace app::alarm {

class AlarmPageState;
class CachedDetailSearch;
class ChimePanel;

class TaskListView : public QListView {
  Q_OBJECT
 public:
  using QListView::QListView;
 signals:
  void pressedAt(const QModelIndex& index, const QPoint& pos, Qt::MouseButton button);
  void hoveredTask(const QString& taskId);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
};

class TaskListPane : public QWidget {
  Q_OBJECT
 public:
  TaskListPane(const AlarmPageServices& services, AlarmPageData& data, widgets::AnchoredPopupStore& popups,
               const CachedDetailSearch* search, QWidget* parent = nullptr);
  ~TaskListPane() override;

  TaskListView* listView() const { return view_; }
  TaskListModel* model() const { return model_; }
  QString titleText() const;
  QWidget* filterBar() const { return filterBar_; }
  QuickAddBar* quickRow() const { return quickRow_; }
  QLineEdit* quickAddField() const { return quickRow_->field(); }
  // The inline new-task input of a group block, while it is open.
  QLineEdit* inlineInput() const { return inlineEdit_; }
  QLineEdit* quickProgramField() const { return quickRow_->programField(); }
  // The quick-add chips' current choices.
  const QuickAddChoices& quickChoices() const { return quickRow_->choices(); }
  const std::optional<QString>& quickCategoryChoice() const { return quickRow_->categoryChoice(); }
  QLabel* hintLabel() const { return hint_; }
  // What the list's body shows: the list, the hint text or the search spinner.
  QWidget* bodyShown() const;
  ChimePanel* chimePanel() const { return chime_; }
  const QSet<QString>& collapsed() const { return paint_.collapsed; }

  // Brings the row of a task into view at a quarter of the height, retrying while the
  // row is not in the list (up to 30 times, 50 ms apart).
  void scrollToTask(const QString& taskId);
  // The task menu for a task at a point of the window.
  void showTaskMenu(const QString& taskId, const QPoint& windowPos, bool fromRightClick);
  void showSortMenu();
  // A click on an active task's check: ticked at once, completed 300 ms later.
  void clickCheck(const QString& taskId);
  void quickAdd() { quickRow_->quickAdd(); }
  // Deletes a group: at once when it holds no task, else after asking what becomes of them.
  void deleteGroup(const db::TaskGroup& group);
  // Moves a group with its tasks to the end of another category.
  void moveGroupToCategory(const db::TaskGroup& group);
  // Moves the tasks without a group to the "未分组" part of another category.
  void moveUngroupedTasks(const QString& categoryId);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void rebuild();
  void rebuildFilterBar();
  void onSelectionChanged();
  void onPressed(const QModelIndex& index, const QPoint& pos, Qt::MouseButton button);
  // A task menu entry's action; answers when it is done (a failure fails the future).
  QFuture<void> runTaskAction(const db::Task& task, const QString& action);
  // "移动到": the move dialog and the write of its choice.
  QFuture<void> moveTask(const db::Task& task);
  void showGroupMenu(const ListItem& header, const QPoint& windowPos);
  void addGroup(const QString& categoryId, const std::optional<QString>& beforeGroupId);
  void openInlineInput(const QString& blockId);
  // The inline input for the list as built: created when its row appears, kept (text,
  // caret, focus) while the row stays, removed with it; placed over its row.
  void syncInlineInput();
  void placeInlineInput();
  // Enter or a press outside the field: the trimmed text creates a task in the block,
  // an empty one only closes the input.
  // `deferRebuild`: the list is rebuilt on a later turn (inside a press being delivered).
  void finishInlineInput(bool deferRebuild);
  // A failed inline add: the input opens again in its block with the text, when the
  // block shows and no other input is open.
  void restoreInlineInput(const QString& blockId, const QString& text);
  QList<widgets::MoveCategoryNode> moveTargets(const QString& exceptCategoryId) const;
  // A write into a category or group that is gone: its error as the centred toast.
  void showWriteFailure(const std::exception& e);
  void reportWriteFailure(QFuture<void> write);
  std::shared_ptr<AlarmDao> dao() const { return services_.dao ? services_.dao() : nullptr; }
  QString effectiveCategory() const { return quickRow_->effectiveCategory(); }
  bool searching() const;

  AlarmPageServices services_;
  AlarmPageState& state_;
  AlarmPageData& data_;
  widgets::AnchoredPopupStore& popups_;
  const CachedDetailSearch* search_;
  // The query the snippets were asked for, and the results asked for under it.
  QString snippetQuery_;
  QSet<QString> snippetsAsked_;

  QStackedWidget* modes_ = nullptr;  // the list content or the chime panel
  ChimePanel* chime_ = nullptr;
  widgets::CategoryGlyph* glyph_ = nullptr;
  QLabel* title_ = nullptr;
  QuickAddBar* quickRow_ = nullptr;
  QWidget* filterBar_ = nullptr;
  QHBoxLayout* filterLayout_ = nullptr;
  QStackedWidget* body_ = nullptr;
  TaskListView* view_ = nullptr;
  TaskListModel* model_ = nullptr;
  TaskRowDelegate* delegate_ = nullptr;
  QLabel* hint_ = nullptr;
  QWidget* spinner_ = nullptr;  // while search results are computed
  QString shownQuery_;          // the query of the search results last shown
  QLineEdit* inlineEdit_ = nullptr;
  QString inlineBlock_;  // the block the inline input belongs to
  // The selection under which the inline input was last shown: the category of its
  // "未分组" block when the input is submitted after the selection moved away.
  std::optional<QString> inlineSelection_;

  RowPaintState paint_;
  std::unique_ptr<widgets::RowFadeFrames> fadeFrames_;
  std::optional<QString> inlineGroupId_;
  QHash<QString, QTimer*> completions_;
  std::optional<QString> lastSelection_;
  bool rebuildQueued_ = false;
  quint64 scrollGeneration_ = 0;
};

}  // namespace app::alarm
