/*
 * Creates the alarm page and connects it to the database, the editors, the sound previews and the
 * pop-up bridge through a struct of callbacks. The page state lives in the owner, so a page
 * created later finds the same state again. Task editors come in two forms: a full one placed in
 * the page and a compact one handed back to the caller, both built from the same set of services.
 * When the DAO changes, the open full editor is closed, the state is bound to the new DAO and the
 * page is told to follow. Objects that may go first are held weakly and checked before use.
 */
#include "app/modules/alarm/alarm_page_owner.h"

#include "app/core/clipboard/clipboard_client.h"
#include "app/core/foundation/shared_preferences.h"
#include "app/core/media/attachment_store.h"
#include "app/core/media/delta_image_store.h"
#include "app/core/shell/system_action.h"
#include "app/core/sync/media_sync.h"
#include "common/futures.h"
#include "app/core/gate/pending_nav_selection.h"
#include "app/modules/alarm/editing/task_editor.h"
#include "app/modules/alarm/page/alarm_page.h"
#include "app/modules/alarm/popup/reminder_window_bridge.h"
#include "app/modules/alarm/providers/alarm_dao_provider.h"
#include "app/modules/alarm/providers/alarm_page_state.h"
#include "app/modules/alarm/sound/sound_arbiter.h"

#include <QPointer>

#include <optional>

namespace app::alarm {
namespace {

using editing::TaskEditor;
using editing::TaskEditorRequest;

// The callbacks given out by services() capture this object, and the page gets a plain pointer to
// state_, so a page must not use either once the owner is gone.
class PageOwner : public AlarmPageOwner {
 public:
  PageOwner(AlarmDaoProvider& daos, SharedPreferences& prefs, const media::ImageStore& images,
            std::function<gate::PendingNavSelection*()> pending,
            std::function<emoji::RecentEmojiStore*()> recentEmojis, const media::AttachmentStore* attachments,
            std::function<std::shared_ptr<sync::MediaSyncService>()> mediaSync,
            std::function<QFuture<QString>(const QString&)> pickSavePath, ReminderWindowBridge& bridge,
            SoundArbiter& arbiter, clipboard::ClipboardClient* clipboard, shell::SystemAction* system,
            widgets::editor::EditorAppServices editors)
      : AlarmPageOwner(&daos),
        daos_(daos),
        prefs_(prefs),
        bridge_(&bridge),
        arbiter_(&arbiter),
        clipboard_(clipboard),
        system_(system),
        images_(std::make_shared<media::ImageStoreDeltaImages>(images)),
        pending_(std::move(pending)),
        recentEmojis_(std::move(recentEmojis)),
        attachments_(attachments),
        mediaSync_(std::move(mediaSync)),
        pickSavePath_(std::move(pickSavePath)),
        editors_(editors) {
    state_.setPreferences(&prefs_);
    // A change that arrives before the first page is ignored by followDao(); services() then binds
    // whatever DAO is current at that time.
    connect(&daos_, &AlarmDaoProvider::daoChanged, this, &PageOwner::followDao);
  }

  ~PageOwner() override {
    // The bridge can outlive this owner and would otherwise keep an edit callback that came from
    // the page.
    if (bridge_) bridge_->setOnEditTask({});
  }

  // services() runs before the AlarmPage constructor, so the state is already bound when the page
  // starts to build itself.
  QWidget* createPage() override { return new AlarmPage(services()); }
  // Goes to the state rather than the page, so it also works while no page exists.
  void selectCategory(const QString& categoryId) override { state_.setSelectedCategory(categoryId); }

 private:
  AlarmPageServices services() {
    // The state follows the database from the first visit of the page on.
    if (!bound_) {
      // Set once: a second page reuses the bound state, and rebinding is left to followDao().
      bound_ = true;
      state_.bindDao(daos_.dao());
    }
    AlarmPageServices s;
    s.state = &state_;
    // A function rather than a pointer, so that the page gets the current DAO at each call, even
    // after a change.
    s.dao = [this] { return daos_.dao(); };
    s.prefs = &prefs_;
    s.openEditor = [this](const std::optional<QString>& taskId, const alarm::EditorPrefill& prefill) {
      openEditor(taskId, prefill);
    };
    s.editorOpen = [this] { return page_ && page_->editorWidget(); };
    s.closeEditor = [this] {
      if (page_) page_->setEditorWidget(nullptr);
    };
    // Gives no task in either of two cases before the selection is even asked: no getter was
    // supplied, or the getter returns null.
    s.takePendingTaskId = [this]() -> std::optional<QString> {
      gate::PendingNavSelection* pending = pending_ ? pending_() : nullptr;
      return pending ? pending->takeTaskId() : std::nullopt;
    };
    s.setEditCallback = [bridge = bridge_](std::function<void(const QString&)> edit) {
      if (!bridge) return;
      // An empty function must be passed on as empty. Wrapped in the lambda below it would look
      // like a set callback to the bridge and throw when called.
      if (!edit) {
        bridge->setOnEditTask({});
        return;
      }
      bridge->setOnEditTask([edit = std::move(edit)](const db::Task& task) { edit(task.id); });
    };
    s.compactEditor = [this](const db::Task& task, QWidget* parent) { return compactEditor(task, parent); };
    s.playPreview = [this](const QString& sound) {
      if (arbiter_) arbiter_->playPreview(previewToken(), sound, 1);
    };
    s.stopPreview = [this] {
      if (arbiter_) arbiter_->stopPreview(previewToken());
    };
    // One slot only: a later registration replaces the earlier one. It is called from the
    // connection made in previewToken().
    s.onPreviewFinished = [this](std::function<void()> finished) { previewFinished_ = std::move(finished); };
    s.resolveExecDisplayName = programNames();
    s.recentEmojis = recentEmojis_ ? recentEmojis_() : nullptr;
    // page_ is set by this callback, not by createPage(), so until it has been called the editor
    // callbacks find no page and do nothing.
    s.pageBuilt = [this](AlarmPage* page) { page_ = page; };
    return s;
  }

  // A program's display name through the host; empty without the client.
  std::function<QFuture<std::optional<QString>>(const QString&)> programNames() const {
    if (!system_) return {};
    return [system = system_](const QString& path) { return system->resolveExecDisplayName(path); };
  }

  void followDao() {
    if (!bound_) return;
    // Closed before the rebinding, because the editor's services still hold the previous DAO.
    if (page_) page_->setEditorWidget(nullptr);
    state_.bindDao(daos_.dao());
    // Binding installs the DAO's own detail search; the page puts its cache back.
    if (page_) page_->followDao();
  }

  // Built anew for each editor. Unlike the page's services, the DAO here is a fixed pointer taken
  // at this moment, which is why followDao() closes the full editor.
  TaskEditor::Services editorServices() {
    TaskEditor::Services s;
    s.dao = daos_.dao();
    s.imageStore = images_;
    s.resolveExecDisplayName = programNames();
    s.recentEmojis = recentEmojis_ ? recentEmojis_() : nullptr;
    s.editors = editors_;
    if (clipboard_) {
      s.readClipboardPng = [clipboard = clipboard_]() -> QFuture<std::optional<QByteArray>> {
        // The client may have gone since the editor was opened; the answer is then an empty
        // picture, not an error.
        if (!clipboard) return QtFuture::makeReadyFuture(std::optional<QByteArray>());
        return clipboard->readImagePng();
      };
    }
    // Each editor previews under a token of its own: the arbiter stops only that
    // editor's preview and never counts a preview as a ringing alarm.
    if (arbiter_) {
      const int token = arbiter_->newPreviewToken();
      s.playPreview = [arbiter = arbiter_, token](const QString& source) {
        if (arbiter) arbiter->playPreview(token, source, 1);
      };
      s.stopPreview = [arbiter = arbiter_, token] {
        if (arbiter) arbiter->stopPreview(token);
      };
    }
    // The chips follow the media rows of the database the editor works on.
    if (s.dao) s.watchMediaRows = TaskEditor::Services::mediaRowsOf(s.dao->database());
    if (attachments_) {
      s.saveAttachment = [store = attachments_](const QString& ref, const QByteArray& bytes) {
        return store->saveAsRef(ref, bytes);
      };
      s.attachmentServices.readBytes = widgets::editor::AttachmentServices::storeReader(attachments_);
    }
    s.attachmentServices.pickSavePath = pickSavePath_;
    if (mediaSync_) {
      // The media sync of the database current at the time of the save; without one
      // (no media stores yet) there are no server references and nothing to register.
      s.serverRefs = [get = mediaSync_]() -> QFuture<QMap<QString, QString>> {
        if (auto sync = get()) return sync->localRefToServerRefMap();
        return vorlenta::futures::readyFuture(QMap<QString, QString>());
      };
      // Without a media sync the result is false and writeDetail has not been run, so the caller
      // can tell that the detail is still unwritten. With one, writeDetail is handed to the sync
      // and the result is true once that has finished.
      s.registerTaskMedia = [get = mediaSync_](const QString& taskId, const QStringList& imageRefs,
                                               const QList<media::AttachmentItem>& items,
                                               std::function<void(db::Executor&)> writeDetail) -> QFuture<bool> {
        if (auto sync = get())
          return sync->registerTaskMedia(taskId, imageRefs, items, QStringLiteral("task"), std::move(writeDetail))
                 | vorlenta::futures::then([] { return true; });
        return QtFuture::makeReadyFuture(false);
      };
    }
    return s;
  }
  static TaskEditorRequest requestFor(const db::Task& task) {
    TaskEditorRequest request;
    request.task = task;
    return request;
  }

  void openEditor(const std::optional<QString>& taskId, const alarm::EditorPrefill& prefill) {
    // No id means a new task, which starts from the prefill and needs no database read.
    if (!taskId) {
      TaskEditorRequest request;
      // An empty category is left out, so the request keeps its own default instead of an empty
      // id.
      if (!prefill.categoryId.isEmpty()) request.initialCategoryId = prefill.categoryId;
      request.initialIcon = prefill.icon;
      request.initialPriority = prefill.priority;
      request.initialGroupId = prefill.groupId;
      request.initialExecPath = prefill.execPath;
      request.initialExecDisplayName = prefill.execDisplayName;
      showFullEditor(request);
      return;
    }
    // The stored row: the page state may not have been given a write that just ended
    // (the detail pane's pending edit, written before this).
    auto dao = daos_.dao();
    if (!dao) return;
    dao->getTask(*taskId) | vorlenta::futures::then(this, [this](QFuture<std::optional<db::Task>> f) {
      std::optional<db::Task> task;
      try {
        // Rethrows a failed read. A failure and a row that no longer exists end alike: no editor
        // opens.
        task = f.result();
      } catch (...) {
        return;
      }
      if (task) showFullEditor(requestFor(*task));
    });
  }

  void showFullEditor(const TaskEditorRequest& request) {
    // The page may have been destroyed while the row was being read.
    if (!page_) return;
    auto* editor = new TaskEditor(editorServices(), request, /*compact=*/false, page_);
    editor->setObjectName(QStringLiteral("taskEditorFull"));
    connect(editor, &TaskEditor::saved, this, [this](const QString& taskId) {
      if (bridge_) bridge_->onExpertSaved(taskId);
    });
    connect(editor, &TaskEditor::cancelled, this, [this](const QString& taskId) {
      if (bridge_) bridge_->onExpertCancel(taskId);
    });
    // The handler below belongs to the owner, not the editor, so it checks that the editor still
    // exists.
    QPointer<TaskEditor> guard(editor);
    connect(editor, &TaskEditor::closeRequested, this, [this, guard] {
      if (!guard) return;
      // Only the editor the page currently shows is closed through the page; otherwise a late
      // request from a replaced editor would close its successor. Such an editor is hidden and
      // deleted later, since it may still be emitting this signal.
      if (page_ && page_->editorWidget() == guard) {
        page_->setEditorWidget(nullptr);
      } else {
        guard->hide();
        guard->deleteLater();
      }
    });
    page_->setEditorWidget(editor);
  }

  QWidget* compactEditor(const db::Task& task, QWidget* parent) {
    auto* editor = new TaskEditor(editorServices(), requestFor(task), /*compact=*/true, parent);
    editor->setObjectName(QStringLiteral("taskEditorCompact"));
    // The full editor starts from the row the compact one hands over, without the fresh database
    // read that openEditor() makes.
    connect(editor, &TaskEditor::openFullViewRequested, this,
            [this](const db::Task& t) { showFullEditor(requestFor(t)); });
    // Newer rows of the task (saved elsewhere, e.g. from a pop-up) reach the editor
    // through the detail pane.
    return editor;
  }

  // The page's own token, requested at the first preview and kept from then on. Zero stands for
  // "none yet", so the arbiter must not hand out 0, or each call would connect again. Without an
  // arbiter the result stays 0.
  int previewToken() {
    if (previewToken_ == 0 && arbiter_) {
      previewToken_ = arbiter_->newPreviewToken();
      connect(arbiter_, &SoundArbiter::previewEnded, this, [this](int token) {
        // The arbiter reports the end of every editor's preview as well. If the page holds token 3
        // and an editor token 4, previewEnded(4) is ignored and previewEnded(3) calls the page
        // back.
        if (token == previewToken_ && previewFinished_) previewFinished_();
      });
    }
    return previewToken_;
  }

  AlarmDaoProvider& daos_;
  SharedPreferences& prefs_;  // the process's preferences, the page's shown settings
  QPointer<ReminderWindowBridge> bridge_;  // the reminders own both; either may go first
  QPointer<SoundArbiter> arbiter_;
  QPointer<clipboard::ClipboardClient> clipboard_;  // the engine's host client; null: no host pictures
  shell::SystemAction* system_;  // the engine's host client, lives with the engine; null: paths shown as they are
  std::shared_ptr<media::ImageStoreDeltaImages> images_;
  std::function<gate::PendingNavSelection*()> pending_;
  std::function<emoji::RecentEmojiStore*()> recentEmojis_;
  const media::AttachmentStore* attachments_ = nullptr;
  std::function<std::shared_ptr<sync::MediaSyncService>()> mediaSync_;
  std::function<QFuture<QString>(const QString&)> pickSavePath_;
  widgets::editor::EditorAppServices editors_;
  AlarmPageState state_;
  bool bound_ = false;
  // Becomes null by itself when the page is destroyed, so each use checks it first.
  QPointer<AlarmPage> page_;
  int previewToken_ = 0;
  std::function<void()> previewFinished_;
};

}  // namespace

// The caller must not delete the result while the provider still owns it. The preferences are kept
// by reference, and the attachment store and system client as plain pointers, so they have to
// outlive the owner; the bridge, the arbiter and the clipboard client may go earlier. The
// attachment store, the clipboard and the system client may be null, which leaves out the editor
// services built on them.
AlarmPageOwner* installAlarmPageOwner(AlarmDaoProvider& daos, SharedPreferences& prefs,
                                      std::function<QFuture<QString>(const QString&)> pickSavePath,
                                      ReminderWindowBridge& bridge, SoundArbiter& arbiter,
                                      const media::ImageStore& images,
                                      std::function<gate::PendingNavSelection*()> pending,
                                      std::function<emoji::RecentEmojiStore*()> recentEmojis,
                                      const media::AttachmentStore* attachments,
                                      std::function<std::shared_ptr<sync::MediaSyncService>()> mediaSync,
                                      clipboard::ClipboardClient* clipboard, shell::SystemAction* system,
                                      widgets::editor::EditorAppServices editors) {
  // A child of the DAO provider: it goes with it.
  return new PageOwner(daos, prefs, images, std::move(pending), std::move(recentEmojis), attachments, std::move(mediaSync),
                       std::move(pickSavePath), bridge, arbiter, clipboard, system, editors);
}

}  // namespace app::alarm
