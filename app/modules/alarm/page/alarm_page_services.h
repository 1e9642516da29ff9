#pragma once
// What the reminders page is given by the program, and the category and group rows the
// page's panes share.

#include "app/core/database/tables.h"
#include "app/modules/alarm/data/alarm_dao.h"
#include "app/widgets/dialogs/name_dialogs.h"
#include "common/clock.h"

#include <QFuture>

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QWidget;

namespace app {
class SharedPreferences;
}
namespace app::emoji {
class RecentEmojiStore;
}

namespace app::alarm {

class AlarmPage;
class AlarmPageState;

// What a new task in the full editor starts with (quick add's choices).
struct EditorPrefill {
  QString categoryId;
  std::optional<QString> icon;
  int64_t priority = 0;
  std::optional<QString> groupId;
  std::optional<QString> execPath;
  std::optional<QString> execDisplayName;
};

struct AlarmPageServices {
  AlarmPageState* state = nullptr;  // required; outlives the page
  std::function<std::shared_ptr<AlarmDao>()> dao;
  SharedPreferences* prefs = nullptr;  // the chime settings and the view preferences
  const vorlenta::Clock* clock = nullptr;  // nullptr: the system clock
  // Opens the full task editor for a task (none: a new task with the prefill).
  std::function<void(const std::optional<QString>& taskId, const EditorPrefill& prefill)> openEditor;
  // Whether the full editor is open; while it is, the middle and right panes are empty.
  std::function<bool()> editorOpen;
  std::function<void()> closeEditor;
  // The task another page asked to show here (taken once), e.g. from the home board.
  std::function<std::optional<QString>()> takePendingTaskId;
  // The page supplies the reminder pop-up's edit callback (the scheduler is not the page's).
  std::function<void(std::function<void(const QString& taskId)>)> setEditCallback;
  // The compact editor of a task for the detail pane; none: an empty pane.
  std::function<QWidget*(const db::Task& task, QWidget* parent)> compactEditor;
  // Chime voice previews through the program's sound arbiter: play "内置:<name>.mp3"
  // once, stop, and the finish notice (called with nullptr to unset).
  std::function<void(const QString& sound)> playPreview;
  std::function<void()> stopPreview;
  std::function<void(std::function<void()>)> onPreviewFinished;
  // Quick add's icon chip: the recently used emojis of the app's emoji picker (may be
  // null), or a picker of its own instead (tests).
  emoji::RecentEmojiStore* recentEmojis = nullptr;
  widgets::EmojiPicker pickEmoji;
  // Quick add's program chooser; none: the open-file dialog.
  std::function<std::optional<QString>(QWidget* context)> pickProgramFile;
  // The display name of a program (shell services); none: no name.
  std::function<QFuture<std::optional<QString>>(const QString& path)> resolveExecDisplayName;
  // Told of each page once it is built (the full editor's layer is shown on it).
  std::function<void(AlarmPage* page)> pageBuilt;
};

// The categories and groups of the current database, followed for the page's panes.
class AlarmPageData : public QObject {
  Q_OBJECT
 public:
  explicit AlarmPageData(QObject* parent = nullptr) : QObject(parent) {}

  void bind(const std::shared_ptr<AlarmDao>& dao) {
    categoriesWatch_.cancel();
    groupsWatch_.cancel();
    categories_.clear();
    groups_.clear();
    if (dao) {
      categoriesWatch_ = dao->watchCategories(this, [this](const std::vector<db::Category>& rows) {
        categories_.clear();
        for (const db::Category& c : rows) {
          if (!c.deletedAt) categories_.push_back(c);
        }
        emit changed();
      });
      groupsWatch_ = dao->watchAllGroups(this, [this](const std::vector<db::TaskGroup>& rows) {
        groups_.clear();
        for (const db::TaskGroup& g : rows) {
          if (!g.deletedAt) groups_.push_back(g);
        }
        emit changed();
      });
    }
    emit changed();
  }
  void setRows(std::vector<db::Category> categories, std::vector<db::TaskGroup> groups) {
    categories_ = std::move(categories);
    groups_ = std::move(groups);
    emit changed();
  }

  const std::vector<db::Category>& categories() const { return categories_; }
  const std::vector<db::TaskGroup>& groups() const { return groups_; }
  const db::Category* category(const QString& id) const {
    for (const db::Category& c : categories_) {
      if (c.id == id) return &c;
    }
    return nullptr;
  }
  const db::TaskGroup* group(const QString& id) const {
    for (const db::TaskGroup& g : groups_) {
      if (g.id == id) return &g;
    }
    return nullptr;
  }

 signals:
  void changed();

 private:
  db::WatchHandle categoriesWatch_;
  db::WatchHandle groupsWatch_;
  std::vector<db::Category> categories_;
  std::vector<db::TaskGroup> groups_;
};

}  // namespace app::alarm
