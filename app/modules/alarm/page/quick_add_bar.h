#pragma once
// Quick add of the task list: the text field (or the program row in "sys_exec"), the
// chips with their pickers, the submission and the full editor for a new task.

#include "app/modules/alarm/page/alarm_page_services.h"
#include "app/modules/alarm/page_logic/quick_add_logic.h"

#include <QWidget>

#include <optional>

class QLineEdit;
class QHBoxLayout;
class QPushButton;
class QScrollArea;

namespace app::widgets {
class AnchoredPopupStore;
}

namespace app::alarm {

class AlarmPageState;

// The notice of a quick or inline add whose write failed; the text stays in its field.
inline QString addTaskFailedText() { return QStringLiteral("添加任务失败"); }

class QuickAddBar : public QWidget {
  Q_OBJECT
 public:
  // `host` (the task list pane) is where the chips' popups, the dialogs and the notices
  // of quick add are shown.
  QuickAddBar(const AlarmPageServices& services, AlarmPageData& data, widgets::AnchoredPopupStore& popups,
              QWidget* host, QWidget* parent = nullptr);

  QLineEdit* field() const { return quickAdd_; }
  QLineEdit* programField() const { return quickProgram_; }
  // The chips' current choices.
  const QuickAddChoices& choices() const { return quick_; }
  const std::optional<QString>& categoryChoice() const { return quickCategoryId_; }
  // The category a new task goes to: the category chip's choice, else the selected
  // category, else the default one.
  QString effectiveCategory() const;
  // The group chip's group: the chosen one while it is a live group of the effective
  // category, else none ("未分组"). A task is added (and the full editor opened) with it.
  std::optional<QString> shownGroup() const;

  // Adds the task of the field (or of the chosen program) with the chips' choices.
  void quickAdd();
  // The chips anew for the current selection and choices.
  void rebuildChips();
  // A new selection: the chips' choices go back to their defaults.
  void resetChoices();

 signals:
  // A choice changed: the owner rebuilds (the chips with it).
  void changed();
  // A task was added and selected.
  void taskAdded(const QString& taskId);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void openExpertNew();
  void pickQuickDate(QWidget* chip);
  void pickQuickIcon(QWidget* chip);
  void pickQuickShutdownAction(QWidget* chip);
  void pickQuickProgram();
  void pickQuickPriority(QWidget* chip);
  void pickQuickCategory(QWidget* chip);
  void pickQuickGroup(QWidget* chip);
  std::shared_ptr<AlarmDao> dao() const { return services_.dao ? services_.dao() : nullptr; }

  AlarmPageServices services_;
  AlarmPageState& state_;
  AlarmPageData& data_;
  widgets::AnchoredPopupStore& popups_;
  QWidget* host_;

  QLineEdit* quickAdd_ = nullptr;
  QLineEdit* quickProgram_ = nullptr;  // "sys_exec": the chosen program instead of the text
  QPushButton* quickProgramButton_ = nullptr;
  QScrollArea* chipStrip_ = nullptr;
  QHBoxLayout* chipLayout_ = nullptr;
  QuickAddChoices quick_;
  QString quickCalendar_ = QStringLiteral("solar");
  std::optional<QString> quickCategoryId_;
};

}  // namespace app::alarm
