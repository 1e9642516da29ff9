#pragma once
// TaskEditor: the reminder task editor, in its full view (a layer over the reminders
// page, ended by "保存" or "取消") or its compact view (inside the detail pane, saving
// every change by itself). On a task in the recycle bin both views say so; the compact
// view then takes no edits, the full view's "保存" keeps the changes with the task and
// says so instead of closing as saved.
//
// Usage:
//   TaskEditor::Services services{daoProvider.dao(), imageStore};
//   // Full view for a task, or for a new one with initial values:
//   auto* full = new TaskEditor(services, {.task = task}, /*compact=*/false, layer);
//   connect(full, &TaskEditor::saved, bridge, &ReminderWindowBridge::onExpertSaved);
//   connect(full, &TaskEditor::cancelled, bridge, &ReminderWindowBridge::onExpertCancel);
//   connect(full, &TaskEditor::closeRequested, page, [=] { clear the request; full->deleteLater(); });
//   // Compact view in the detail pane (one editor per selected task; deleting it
//   // flushes its pending saves):
//   auto* compact = new TaskEditor(services, {.task = selected}, /*compact=*/true, pane);
//   connect(compact, &TaskEditor::openFullViewRequested, page, [=](const db::Task& t) { showExpertEditor(t); });
//   // A newer row of the selected task (the page's watch):
//   compact->refreshFromStored(row);

#include "app/modules/alarm/editing/task_editor_session.h"
#include "app/widgets/editor/attachments/editor_attachments.h"
#include "app/widgets/editor/editor_app_services.h"
#include "app/widgets/editor/media/image_paste.h"

#include <QFuture>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLineEdit;
class QToolButton;
class QVBoxLayout;
class QSpacerItem;
class QLabel;
class QScrollArea;
class QFrame;

namespace app::widgets::editor {
class RichTextEditor;
class EditorFrame;
}
namespace app::emoji {
class RecentEmojiStore;
}

namespace app::alarm::editing {

class ProgramField;
class SoundField;

class TaskEditor : public QWidget {
  Q_OBJECT

 public:
  struct Services {
    std::shared_ptr<AlarmDao> dao;
    std::shared_ptr<richdoc::DeltaImageStore> imageStore;  // images of the detail; nullptr: kept as stored
    // The display name of a chosen program (shell services); none: no name is stored.
    std::function<QFuture<std::optional<QString>>(const QString& path)> resolveExecDisplayName;
    // The sound preview (the engine's sound arbiter, one preview token per editor);
    // none: the preview button plays nothing.
    std::function<void(const QString& source)> playPreview;
    std::function<void()> stopPreview;
    // Open-file dialog: (label, extensions) → the chosen path; by default a QFileDialog.
    std::function<std::optional<QString>(const QString& label, const QStringList& extensions)> pickFile;
    // Media of the detail: server references (media sync), attachment files (attachment
    // store) and the registration of the task's media; each may be missing.
    std::function<QFuture<QMap<QString, QString>>()> serverRefs;
    std::function<QFuture<bool>(const QString& ref, const QByteArray& bytes)> saveAttachment;
    RegisterTaskMedia registerTaskMedia;
    // The recently used emojis of the icon picker; nullptr: none kept.
    app::emoji::RecentEmojiStore* recentEmojis = nullptr;
    // The engine's editor services for the detail (recent colours, menu commands,
    // attachment types); each may be missing.
    widgets::editor::EditorAppServices editors;
    // The detail's attachment chips: reading stored files and the save dialog; each may be missing.
    widgets::editor::AttachmentServices attachmentServices;
    // The host's clipboard picture for image paste in the detail; missing: only clipboard
    // image payloads are pasted as pictures.
    widgets::editor::ImagePaste::PngReader readClipboardPng;
    // The media reference rows for the detail's attachment chips and image badges, watched
    // while the detail is open: `onRows` gets them at once and after every change, on the
    // thread of `context`, until the handle or `context` goes. Missing: the chips know
    // only what their items say.
    using MediaRowsHandler = std::function<void(const QList<widgets::editor::MediaStatusRow>&)>;
    using MediaRowsWatch = std::function<db::WatchHandle(QObject* context, MediaRowsHandler onRows)>;
    MediaRowsWatch watchMediaRows;

    // The watch over all "media_refs" rows of `database` (missing without one).
    static MediaRowsWatch mediaRowsOf(std::shared_ptr<db::AppDatabase> database);
  };

  TaskEditor(Services services, const TaskEditorRequest& request, bool compact, QWidget* parent = nullptr);
  // The compact view starts its pending saves here; the full view saves nothing.
  ~TaskEditor() override;

  bool compact() const { return session_->compact(); }
  TaskEditorSession* session() const { return session_; }
  // The detail's editor in its frame (toolbar, find bar, images, attachments); null until
  // the detail is loaded.
  widgets::editor::EditorFrame* detailFrame() const { return detailFrame_; }
  // A newer row of the edited task: fields not changed in this editor take its values.
  void refreshFromStored(const db::Task& task);

  // Full view: "保存" and "取消".
  void save();
  void cancel();
  // The sound picker's "添加自定义音频…": the file dialog and the copy (a refused file
  // shows the hint and changes nothing).
  void addCustomSound();

 signals:
  // Full view: the task was saved (before closeRequested); hand it to the reminder bridge.
  void saved(const QString& taskId);
  // Full view of an existing task closed without saving (also when it is deleted
  // without "保存" or "取消").
  void cancelled(const QString& taskId);
  // Full view: the editor is done (saved or cancelled); the owner removes it.
  void closeRequested();
  // Compact view: its full-view button, after the pending saves, with the stored task.
  void openFullViewRequested(const db::Task& task);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void rebuildForm();
  void applyTheme();
  // The width of a field's menu: the field's own, or the form's when it is not laid out.
  int menuWidthFor(const QWidget* field) const;
  void addRow(QWidget* row);
  // The title, priority and icon row: built once, its texts follow the values.
  QWidget* titleRow();
  void updateTitleRow();
  QWidget* categoryRow();
  QWidget* shutdownRow();
  QWidget* groupRow();
  QWidget* repeatRow();
  QWidget* timePointInput();
  void updateTimePointInput();
  void addTimePointRows();
  void addTimePoint(QWidget* anchor);
  void stopPreview();
  void openTimePointEditor(QWidget* anchor, const std::optional<db::Reminder>& existing);
  void showDetail();
  // The stored detail changed elsewhere while the detail had no edits here: shown anew in
  // the same editor, with the caret, the selection and the scroll kept in the new text.
  void reloadDetail();
  void switchView();
  // Runs `then` once the detail's edits under way (a paste waiting for the clipboard)
  // are in the detail; at once when none is.
  void afterDetailEdits(std::function<void()> then);
  int fieldWidth() const;
  // Follows the task's status: a note while the task is in the recycle bin, and in the
  // compact view no edits there (its form, detail and full-view switch are disabled).
  void followBin();

  Services services_;
  TaskEditorSession* session_ = nullptr;
  std::optional<int64_t> taskType_;
  QScrollArea* formArea_ = nullptr;
  QWidget* form_ = nullptr;
  // The rows between the title row and the time-point field, and the time-point rows
  // under that field: both built anew by rebuildForm.
  QWidget* formBody_ = nullptr;
  QWidget* pointsBody_ = nullptr;
  QVBoxLayout* formLayout_ = nullptr;  // of the body being built
  int upperSlot_ = 0;  // formBody_'s place in the form's layout
  QSpacerItem* pointsGap_ = nullptr;  // between the time-point field and its rows
  QFrame* detailBox_ = nullptr;
  widgets::editor::RichTextEditor* detail_ = nullptr;
  // Set while "保存" waits for an edit under way in the detail; "取消" takes it back
  // (the flag tells the waiting save not to write).
  std::shared_ptr<bool> saveTakenBack_;
  widgets::editor::EditorFrame* detailFrame_ = nullptr;
  QToolButton* viewSwitch_ = nullptr;
  QWidget* footer_ = nullptr;
  QLineEdit* titleField_ = nullptr;
  QToolButton* priorityButton_ = nullptr;
  QToolButton* iconButton_ = nullptr;
  QLineEdit* newPointName_ = nullptr;
  QToolButton* newPointDate_ = nullptr;
  SoundField* soundField_ = nullptr;
  ProgramField* programField_ = nullptr;
  std::vector<db::Category> categories_;
  std::vector<db::TaskGroup> groups_;
  db::WatchHandle categoriesWatch_;
  db::WatchHandle groupsWatch_;
  db::WatchHandle mediaWatch_;  // the media rows while the detail is open
  QString groupsOf_;
  QLabel* expertIcon_ = nullptr;
  QLabel* binNote_ = nullptr;
  bool dark_ = false;
  bool closed_ = false;  // full view: saved or cancelled
  bool rebuilding_ = false;
};

}  // namespace app::alarm::editing
