/*
 * Shows one task as a form and passes every edit to a TaskEditorSession, which holds the values
 * and does the saving. Controls write through session_->change, and rebuildForm then reads the
 * values back into new rows; database watches and session signals end in the same rebuild. The
 * compact view stays open and saves by itself, while the full view saves on request and closes
 * afterwards. The rich text detail is created once the session has loaded it. Menus, dialogs and
 * queries answer later, so their handlers check that the editor still exists, and the session may
 * outlive the editor until pending edits have landed.
 */
#include "app/modules/alarm/editing/task_editor.h"

#include "app/widgets/editor/edits_under_way.h"

#include "app/modules/alarm/editing/editor_form_controls.h"
#include "app/widgets/popup/editor_popups.h"
#include "app/widgets/controls/editor_styles.h"
#include "app/modules/alarm/editing/program_field.h"
#include "app/modules/alarm/editing/repeat_fields.h"
#include "app/modules/alarm/editing/sound_field.h"
#include "app/modules/alarm/editing/time_point_panel.h"
#include "app/widgets/dialogs/name_dialogs.h"
#include "app/widgets/editor/editor_frame.h"
#include "app/widgets/editor/emoji_picker/emoji_picker.h"
#include "app/widgets/editor/rich_text_editor.h"
#include "app/widgets/toast/center_toast.h"

#include <QFileDialog>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include "common/futures.h"

namespace app::alarm::editing {
namespace {

QString prioritySymbol(int64_t p) { return Priority::fromCode(static_cast<int>(p)).icon(); }

}  // namespace

// Without a database the answer is an empty function, which showDetail tests for before it starts
// a watch. Otherwise the function shares ownership of the database and keeps it alive as long as
// it is held.
TaskEditor::Services::MediaRowsWatch TaskEditor::Services::mediaRowsOf(std::shared_ptr<db::AppDatabase> database) {
  if (!database) return {};
  return [database](QObject* context, MediaRowsHandler onRows) {
    return database->watch(
        [](db::Executor& x) {
          QList<widgets::editor::MediaStatusRow> rows;
          for (const db::MediaRef& r : x.selectRows<db::MediaRefsTable>()) {
            // Absent server references and failure reasons become empty strings, as the row type
            // holds plain strings.
            rows.append({r.localRef, r.serverRef.value_or(QString()), r.failReason.value_or(QString())});
          }
          return rows;
        },
        context, std::move(onRows));
  };
}

// The order matters: the session comes first because both fields take it, the file dialog is
// filled in before they copy it, and the signals are connected before the first look at whether
// the detail is loaded.
TaskEditor::TaskEditor(Services services, const TaskEditorRequest& request, bool compact, QWidget* parent)
    : QWidget(parent), services_(std::move(services)) {
  setObjectName(QStringLiteral("taskEditor"));
  // The style sheet's background rule selects this property rather than the name, which
  // the page names each editor by (the page's panes must not show through the form).
  setProperty("taskEditorRoot", true);
  setAttribute(Qt::WA_StyledBackground);
  dark_ = widgets::isDarkFor(parent);
  setStyleSheet(widgets::editorStyleSheet(dark_));
  // Kept for repeatRow, where the task's type can narrow the offered repeat types.
  if (request.task) taskType_ = request.task->taskType;
  TaskEditorSession::Options options;
  options.imageStore = services_.imageStore;
  options.serverRefs = services_.serverRefs;
  options.saveAttachment = services_.saveAttachment;
  options.registerTaskMedia = services_.registerTaskMedia;
  session_ = new TaskEditorSession(services_.dao, request, compact, options, this);
  if (!services_.pickFile) {
    // Turns the label and extensions into a Qt name filter: "音频" with mp3 and wav gives "音频 (*.mp3
    // *.wav)". A dismissed dialog answers an empty path, which is passed on as no file.
    services_.pickFile = [this](const QString& label, const QStringList& exts) -> std::optional<QString> {
      QStringList patterns;
      for (const QString& e : exts) patterns << QStringLiteral("*.") + e;
      const QString f = QFileDialog::getOpenFileName(this, QString(), QString(),
                                                     label + QStringLiteral(" (") + patterns.join(' ') + ')', nullptr,
                                                     QFileDialog::DontUseNativeDialog);
      if (f.isEmpty()) return std::nullopt;
      return f;
    };
  }
  // The services are copied into the field here, so a later change of services_ would not reach
  // it.
  soundField_ = new SoundField(session_,
                               {services_.playPreview, services_.stopPreview, services_.pickFile,
                                [this](const QWidget* field) { return menuWidthFor(field); }},
                               this);
  connect(soundField_, &SoundField::changed, this, &TaskEditor::rebuildForm);
  programField_ = new ProgramField(session_, {services_.pickFile, services_.resolveExecDisplayName}, this);
  connect(programField_, &ProgramField::changed, this, &TaskEditor::rebuildForm);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(compact ? 12 : 24, 16, compact ? 12 : 24, 0);
  outer->setSpacing(0);
  binNote_ = new QLabel(QString::fromUtf8(kTaskInBinNote), this);
  binNote_->setObjectName(QStringLiteral("caption"));
  binNote_->setTextFormat(Qt::PlainText);
  binNote_->setAlignment(Qt::AlignCenter);
  binNote_->setContentsMargins(0, 0, 0, 8);
  binNote_->hide();
  outer->addWidget(binNote_);
  formArea_ = new QScrollArea(this);
  formArea_->setObjectName(QStringLiteral("formArea"));
  formArea_->setWidgetResizable(true);
  formArea_->setFrameShape(QFrame::NoFrame);
  formArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  outer->addWidget(formArea_, 0, Qt::AlignHCenter);
  outer->addSpacing(16);
  detailBox_ = new QFrame(this);
  detailBox_->setObjectName(QStringLiteral("detailBox"));
  auto* detailLayout = new QVBoxLayout(detailBox_);
  detailLayout->setContentsMargins(8, 8, 8, 8);
  // The detail box has the stretch factor and takes the height the form area leaves.
  outer->addWidget(detailBox_, 1);
  detailBox_->hide();
  if (!compact) {
    footer_ = new QWidget(this);
    footer_->setObjectName(QStringLiteral("footer"));
    auto* f = new QHBoxLayout(footer_);
    f->setContentsMargins(0, 10, 0, 10);
    auto* mode = new QWidget(footer_);
    auto* modeLayout = new QHBoxLayout(mode);
    modeLayout->setContentsMargins(0, 0, 0, 0);
    modeLayout->setSpacing(4);
    expertIcon_ = new QLabel(mode);
    expertIcon_->setFixedSize(15, 15);
    auto* modeText = new QLabel(QStringLiteral("专家模式"), mode);
    modeText->setObjectName(QStringLiteral("caption"));
    modeLayout->addWidget(expertIcon_);
    modeLayout->addWidget(modeText);
    auto* cancelButton = new QPushButton(QStringLiteral("取消"), footer_);
    auto* saveButton = new QPushButton(QStringLiteral("保存"), footer_);
    cancelButton->setObjectName(QStringLiteral("outlined"));
    saveButton->setObjectName(QStringLiteral("filled"));
    cancelButton->setFixedHeight(28);
    saveButton->setFixedHeight(28);
    f->addWidget(mode);
    f->addStretch(1);
    f->addWidget(cancelButton);
    f->addSpacing(8);
    f->addWidget(saveButton);
    f->addStretch(1);
    // An empty strip as wide as the mode label on the left. With equal stretches on both sides it
    // keeps the two buttons in the middle of the footer.
    f->addSpacing(mode->sizeHint().width());
    outer->addWidget(footer_);
    connect(cancelButton, &QPushButton::clicked, this, &TaskEditor::cancel);
    connect(saveButton, &QPushButton::clicked, this, &TaskEditor::save);
  } else {
    outer->addSpacing(12);
  }
  // A new task in the full view gets no switch button, so every later use of viewSwitch_ has to
  // test the pointer.
  if (compact || request.task) {
    viewSwitch_ = new QToolButton(this);
    viewSwitch_->setObjectName(QStringLiteral("viewSwitch"));
    viewSwitch_->setToolTip(compact ? QStringLiteral("全屏") : QStringLiteral("保存"));
    viewSwitch_->setFixedSize(28, 28);
    viewSwitch_->setIconSize(QSize(16, 16));
    connect(viewSwitch_, &QToolButton::clicked, this, &TaskEditor::switchView);
  }

  connect(session_, &TaskEditorSession::timePointsChanged, this, [this] { rebuildForm(); });
  connect(session_, &TaskEditorSession::storedTaskFollowed, this, [this] { rebuildForm(); });
  connect(session_, &TaskEditorSession::titleMissingChanged, this, [this](bool missing) {
    // The title field does not exist before the first rebuildForm; titleRow then reads the flag
    // itself.
    if (!titleField_) return;
    titleField_->setProperty("missing", missing);
    // Qt does not apply style sheet rules anew when a dynamic property changes. Taking the style
    // off and putting it on again makes the changed mark visible.
    titleField_->style()->unpolish(titleField_);
    titleField_->style()->polish(titleField_);
  });
  connect(session_, &TaskEditorSession::detailLoadedChanged, this, &TaskEditor::showDetail);
  connect(session_, &TaskEditorSession::detailReloaded, this, &TaskEditor::reloadDetail);
  // A save refused because a row it names is gone keeps the editor open with the
  // user's values, and says why (another category or group can be chosen).
  connect(session_, &TaskEditorSession::saveRefused, this,
          [this](const QString& message) { widgets::showCenterToast(this, message); });
  // Written into a task that went to the recycle bin meanwhile: the editor stays open
  // and says where the changes are.
  connect(session_, &TaskEditorSession::savedIntoBin, this, [this](const QString&) {
    if (!this->compact()) widgets::showCenterToast(this, QString::fromUtf8(kTaskInBinSaved));
  });
  connect(session_, &TaskEditorSession::binChanged, this, &TaskEditor::followBin);
  connect(session_, &TaskEditorSession::saved, this, [this](const QString& id) {
    // The compact view goes on after a save. The full view sets closed_ before it emits anything,
    // so that the destructor does not report the same editor as cancelled.
    if (this->compact()) return;
    stopPreview();
    closed_ = true;
    emit saved(id);
    emit closeRequested();
  });
  if (services_.dao) {
    // Each delivery replaces the list and rebuilds the form, so a category renamed or added
    // elsewhere shows up in the open editor.
    categoriesWatch_ = services_.dao->watchCategories(this, [this](const std::vector<db::Category>& rows) {
      categories_ = rows;
      rebuildForm();
    });
  }
  applyTheme();
  // The session may have had the detail ready before the signal was connected, and then no signal
  // would bring it up.
  if (session_->detailLoaded()) showDetail();
  followBin();
}

// Called once at the end of construction and on every binChanged. The note follows the bin in both
// views, but the controls are locked and unlocked in the compact view alone.
void TaskEditor::followBin() {
  const bool inBin = session_->inBin();
  binNote_->setVisible(inBin);
  if (!compact()) return;
  // The compact view saves every edit by itself: none goes into a task in the bin. What
  // was edited before the task went there is still saved (the pending saves run).
  formArea_->setEnabled(!inBin);
  detailBox_->setEnabled(!inBin);
  if (viewSwitch_) viewSwitch_->setEnabled(!inBin);
}

// Icons are drawn in a fixed colour, so a theme change has to make them again: those outside the
// form here, those of the rows through rebuildForm.
void TaskEditor::applyTheme() {
  dark_ = widgets::isDarkFor(this);
  setStyleSheet(widgets::editorStyleSheet(dark_));
  const widgets::EditorColors& c = widgets::editorColors(dark_);
  if (expertIcon_) expertIcon_->setPixmap(widgets::editorIcon(QStringLiteral("expert"), c.label, 15).pixmap(15, 15));
  if (viewSwitch_) {
    viewSwitch_->setIcon(widgets::editorIcon(compact() ? QStringLiteral("fullscreen_open") : QStringLiteral("fullscreen_close"),
                                    c.label, 16));
  }
  rebuildForm();
}

void TaskEditor::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // applyTheme stores the new dark_ before it sets the style sheet, so a theme event arriving in
  // the middle finds no difference and does not start it again.
  if (event->type() == QEvent::ThemeChange && !rebuilding_ && widgets::isDarkFor(this) != dark_) applyTheme();
}

// A missing field or one without a width gets the width of the form's fields.
int TaskEditor::menuWidthFor(const QWidget* field) const {
  return field && field->width() > 0 ? field->width() : fieldWidth();
}

TaskEditor::~TaskEditor() {
  // Done first, while the sound field, a child of this widget, still exists.
  soundField_->stopPreview();
  // A full view removed without "保存" or "取消" still lets a waiting pop-up resume.
  if (!compact() && !closed_ && session_->task()) emit cancelled(session_->task()->id);
  // The detail editor is still alive here: the last text is read before the flush. An
  // edit still under way in it (a paste waiting for the clipboard) lands first: the
  // editor and the session outlive this view, out of sight, until it has.
  // A full view saves only by "保存": kept only when one waits for the edit.
  TaskEditorSession* session = session_;
  // saveTakenBack_ is set while a "保存" waits for an edit under way. Without one, a full view drops
  // the session at once and the unsaved values go with it.
  if (!compact() && !saveTakenBack_) {
    session->dispose();
    return;
  }
  // Hands over the detail, its frame and the session, and disposes of the session from the
  // callback. The callback captures the local pointer because this view is gone when it runs.
  widgets::editor::goAwayAfterEdits(detail_, detailFrame_, {session}, [session] { session->dispose(); });
}

int TaskEditor::fieldWidth() const {
  // The full view uses a constant width, so resizing it never calls for new rows.
  if (!compact()) return 600;
  // The form area holds the fields and its scroll bar within the editor's margins.
  const int bar = formArea_ && formArea_->verticalScrollBar() ? formArea_->verticalScrollBar()->sizeHint().width() : 0;
  // With a scroll bar of 10 px, a view 400 px wide gives 364, one of 800 px is capped at 520 and
  // one of 100 px is held at 200. The 24 are the two side margins of the compact view, the 2 the
  // spare pixels resizeEvent adds to the form area.
  return std::min(520, std::max(200, width() - 24 - bar - 2));
}

void TaskEditor::refreshFromStored(const db::Task& task) {
  session_->refreshFromStored(task);
  rebuildForm();
}

void TaskEditor::addCustomSound() { soundField_->addCustomSound(); }

void TaskEditor::stopPreview() { soundField_->stopPreview(); }

// Saves after edits under way in the detail have landed. Until then the save can still be
// withdrawn by cancel() through the shared flag, and it goes ahead even if the view is removed
// meanwhile, because it needs the session and not the editor.
void TaskEditor::save() {
  stopPreview();
  // What an edit still under way in the detail brings is saved with it.
  QPointer<TaskEditorSession> session = session_;
  QPointer<TaskEditor> self(this);
  auto takenBack = std::make_shared<bool>(false);
  // Stored only when the save really has to wait: the destructor takes a set flag as the sign that
  // a save is pending.
  if (detail_ && detail_->hasEditsUnderWay()) saveTakenBack_ = takenBack;
  // The flag is cleared only if it is still the one of this save, as a second "保存" may have put
  // its own in place.
  afterDetailEdits([session, self, takenBack] {
    if (self && self->saveTakenBack_ == takenBack) self->saveTakenBack_.reset();
    if (session && !*takenBack) session->save();
  });
}

// Runs the step at once when no detail has been created, otherwise when its edits have landed,
// which may be after this call returns.
void TaskEditor::afterDetailEdits(std::function<void()> then) {
  if (detail_) detail_->whenEditsLanded(session_, std::move(then));
  else then();
}

void TaskEditor::cancel() {
  stopPreview();
  // A "保存" still waiting for an edit under way writes nothing now.
  if (saveTakenBack_) *std::exchange(saveTakenBack_, nullptr) = true;
  // The same pairing as in the destructor: the cancelled signal goes out for a stored task only,
  // and setting closed_ next prevents a second one when the view is removed.
  if (!compact() && session_->task() && !closed_) emit cancelled(session_->task()->id);
  closed_ = true;
  emit closeRequested();
}

void TaskEditor::switchView() {
  // In the full view the switch button acts as "保存", and the view closes through the session's
  // saved signal.
  if (!compact()) {
    save();
    return;
  }
  QPointer<TaskEditor> self(this);
  const QString id = session_->taskId().value_or(QString());
  auto dao = services_.dao;
  // The full view reads the stored task: an edit still under way in the detail lands
  // and is saved first.
  afterDetailEdits([self, dao, id] {
    if (!self) return;
    // Flush, then read, then open: reading before the flush has finished could hand the full view
    // a task without the last edits. The editor is checked again at each step, since it can be
    // removed between them.
    self->session_->flush() | vorlenta::futures::then(self.data(), [self, dao, id](QFuture<void>) {
      if (!self || !dao) return;
      dao->getTask(id) | vorlenta::futures::then(self.data(), [self](const std::optional<db::Task>& t) {
        // A task that is no longer found opens nothing and leaves the compact view as it is.
        if (self && t) emit self->openFullViewRequested(*t);
      });
    });
  });
}

// Creates the detail editor, its frame and their connections, and then starts loading the text.
// The constructor, the session's signal and reloadDetail can all lead here, so it returns if the
// editor exists or the text is not in yet.
void TaskEditor::showDetail() {
  if (detail_ || !session_->detailLoaded()) return;
  // The detail is read on a worker (a detail with many large pictures would hold up the
  // GUI thread); until it is in, saves answer the loaded text.
  detail_ = new widgets::editor::RichTextEditor(QStringLiteral("[]"), QStringLiteral("任务详情"), nullptr, detailBox_);
  detail_->setFrameShape(QFrame::NoFrame);
  // The frame brings the editor's toolbar, find bar, images and attachments.
  widgets::editor::EditorFrameServices media;
  media.popups = widgets::popupHostFor(detailBox_).store;
  media.recentEmojis = services_.recentEmojis;
  media.images = services_.imageStore;
  media.readClipboardPng = services_.readClipboardPng;
  media.attachments = session_->attachments();
  media.attachmentServices = services_.attachmentServices;
  media.app = services_.editors;
  detailFrame_ = new widgets::editor::EditorFrame(detail_, std::move(media), detailBox_);
  detailBox_->layout()->addWidget(detailFrame_);
  detailBox_->show();
  // The chips and image badges follow the media rows while the frame lives; a watch that
  // fails (or fails to start) leaves them as their items say.
  if (services_.watchMediaRows) {
    // The rows may arrive after the frame has gone, so the handler holds a guarded pointer as well
    // as the frame being the watch's context.
    QPointer<widgets::editor::EditorFrame> frame(detailFrame_);
    try {
      mediaWatch_ = services_.watchMediaRows(detailFrame_, [frame](const QList<widgets::editor::MediaStatusRow>& rows) {
        if (frame) frame->setMediaRows(rows);
      });
    } catch (...) {
    }
  }
  // An added or removed attachment is part of the detail: the session saves it with it.
  connect(detailFrame_->attachments(), &widgets::editor::EditorAttachments::attachmentsChanged, session_,
          &TaskEditorSession::setAttachments);
  QPointer<widgets::editor::RichTextEditor> editor(detail_);
  // The session fetches the text through this function when it needs it instead of getting a copy
  // on every keystroke. Once the editor is gone the function answers nothing, which is different
  // from an empty detail.
  session_->setDetailSource([editor]() -> std::optional<QString> {
    if (!editor) return std::nullopt;
    return editor->currentDeltaJson();
  });
  // Only an edit of the text counts: a click, a caret move or a selection writes nothing.
  connect(detail_, &widgets::editor::RichTextEditor::contentEdited, session_, &TaskEditorSession::detailChanged);
  (void)detail_->loadDeltaAsync(session_->detailText());
}

void TaskEditor::reloadDetail() {
  // A reload can come before anything was shown; then the first display already takes the new
  // text.
  if (!detailFrame_) {
    showDetail();
    return;
  }
  // The stored detail changed elsewhere (the detail has no edits here): it is shown in
  // the same editor, so a paste still waiting for the clipboard lands in it, and the
  // caret, the selection and the first line in view keep their places in the new text.
  (void)detail_->reloadDeltaAsync(session_->detailText());
  // The attachment chips start from the stored list.
  using media::AttachmentItem;
  // The two lists are compared in their JSON form, and chips that already match the stored list
  // are left alone.
  if (detailFrame_->attachments() &&
      AttachmentItem::listToJson(detailFrame_->attachments()->items()) != AttachmentItem::listToJson(session_->attachments()))
    detailFrame_->attachments()->replaceItems(session_->attachments());
}

void TaskEditor::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Room for the scroll bar is included whether or not it shows, so the fields keep their width
  // when it appears.
  formArea_->setFixedWidth(fieldWidth() + formArea_->verticalScrollBar()->sizeHint().width() + 2);
  if (form_) {
    // The form gets at most 45 % of the height and the rest scrolls: 270 px in a view of 600. The
    // limit never drops below 120 px, which a view of 200 px would otherwise undercut with 90.
    const int maxHeight = std::max(static_cast<int>(height() * 0.45), 120);
    formArea_->setFixedHeight(std::min(form_->sizeHint().height() + 2, maxHeight));
  }
  if (viewSwitch_) {
    const int bottom = footer_ ? footer_->sizeHint().height() : 0;
    // The button is in no layout, so it is placed by hand in the lower right corner, above the
    // footer if there is one, and raised over the detail.
    viewSwitch_->move(width() - 23 - viewSwitch_->width(), height() - 22 - viewSwitch_->height() - bottom);
    viewSwitch_->raise();
  }
  // Labels are cut to the field width when they are built, so a new width needs new rows and not
  // just a new layout.
  if (form_ && form_->width() != fieldWidth()) rebuildForm();
}

void TaskEditor::keyPressEvent(QKeyEvent* event) { QWidget::keyPressEvent(event); }

// A row builder may answer null for nothing to show. The row goes to formLayout_, the body being
// filled at that moment.
void TaskEditor::addRow(QWidget* row) {
  if (row) formLayout_->addWidget(row);
}

// Brings the whole form in line with the session: the lasting rows are updated in place, the two
// bodies around the time-point field are built new and swapped in. It may be called at any time,
// also after changes that touch a single row.
void TaskEditor::rebuildForm() {
  // A call that arrives during a rebuild is dropped, since it would replace bodies that are still
  // being filled.
  if (rebuilding_) return;
  rebuilding_ = true;
  // The title row and the "添加提醒点" row stay for the editor's life, so typing in them
  // (caret, selection, an input-method composition, focus) is never interrupted by a
  // rebuild; the rows above and below the time-point field are built anew.
  if (!form_) {
    form_ = new QWidget;
    form_->setObjectName(QStringLiteral("form"));
    auto* formLayout = new QVBoxLayout(form_);
    formLayout->setContentsMargins(0, 0, 0, 0);
    formLayout->setSpacing(12);
    formLayout->addWidget(titleRow());
    // The position just below the title row, where each new upper body is inserted.
    upperSlot_ = formLayout->count();
    // 16 px between the repeat row and the time-point field (the rows are 12 px apart).
    formLayout->addSpacing(4);
    formLayout->addWidget(timePointInput());
    pointsGap_ = new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
    formLayout->addItem(pointsGap_);
    formLayout->addStretch(1);
    formArea_->setWidget(form_);
  }
  form_->setFixedWidth(fieldWidth());
  updateTitleRow();
  updateTimePointInput();
  auto* formLayout = static_cast<QVBoxLayout*>(form_->layout());
  // Points formLayout_ at the new body, so the addRow calls that follow fill that one. The upper
  // body must therefore be complete before the lower one is begun.
  auto newBody = [this](const char* name) {
    auto* body = new QWidget(form_);
    body->setObjectName(QLatin1String(name));
    formLayout_ = new QVBoxLayout(body);
    formLayout_->setContentsMargins(0, 0, 0, 0);
    formLayout_->setSpacing(12);
    return body;
  };

  auto* upper = newBody("formBody");
  const QString cat = session_->values().categoryId;
  // The groups are watched per category. A new watch starts only when the category differs, or
  // each delivery, which rebuilds the form, would start another one.
  if (services_.dao && groupsOf_ != cat) {
    groupsOf_ = cat;
    // Groups of the former category must not be offered while those of the new one are on their
    // way.
    groups_.clear();
    groupsWatch_ = services_.dao->watchGroups(cat, this, [this](const std::vector<db::TaskGroup>& rows) {
      groups_ = rows;
      rebuildForm();
    });
  }
  // A fixed system category cannot be changed here, so its row is left out.
  if (!isFixedSysCategory(cat)) addRow(categoryRow());
  if (cat == kCategoryShutdown) addRow(shutdownRow());
  if (cat == kCategoryExec) addRow(programField_->buildRows(dark_, fieldWidth()));
  addRow(groupRow());
  addRow(soundField_->buildRow(dark_));
  formLayout_->addSpacing(4);
  addRow(repeatRow());

  auto* lower = newBody("formPoints");
  addTimePointRows();
  // Counts rows and not time points, because the cycle line can stand there without any point and
  // must stay visible.
  const bool hasPoints = formLayout_->count() > 0;
  // 8 px above the time-point rows.
  pointsGap_->changeSize(0, hasPoints && !session_->timePoints().empty() ? -4 : 0, QSizePolicy::Minimum,
                         QSizePolicy::Fixed);
  // The old bodies go before the new ones are inserted: deleting a widget takes it out of the
  // layout, which makes upperSlot_ the right index again. On the first build both pointers are
  // null and delete does nothing.
  delete formBody_;
  delete pointsBody_;
  formLayout->insertWidget(upperSlot_, upper);
  // After the time-point field's row and the gap below it.
  formLayout->insertWidget(formLayout->indexOf(pointsGap_) + 1, lower);
  // The layout does not notice a changed spacer by itself; without this the old gap could remain.
  formLayout->invalidate();
  upper->show();
  lower->setVisible(hasPoints);
  formBody_ = upper;
  pointsBody_ = lower;
  // The same limit as in resizeEvent, applied here because the number of rows may have changed
  // without a resize. Before the view has a height there is nothing to measure.
  if (height() > 0) {
    const int maxHeight = std::max(static_cast<int>(height() * 0.45), 120);
    formArea_->setFixedHeight(std::min(form_->sizeHint().height() + 2, maxHeight));
  }
  rebuilding_ = false;
}

void TaskEditor::updateTitleRow() {
  const auto& v = session_->values();
  // Text set only when it differs: the caret and a running composition stay.
  if (titleField_->text() != v.title) titleField_->setText(v.title);
  priorityButton_->setText(prioritySymbol(v.priority));
  // The smiley is a placeholder on the button; the task's icon stays unset until one is picked.
  iconButton_->setText(v.icon.value_or(QStringLiteral("😊")));
}

// Runs once for the editor's life, so the handlers must read the session's values at the time of
// the click. Later changes reach these widgets through updateTitleRow.
QWidget* TaskEditor::titleRow() {
  const auto& v = session_->values();
  titleField_ = new QLineEdit(v.title);
  titleField_->setObjectName(QStringLiteral("titleField"));
  titleField_->setPlaceholderText(QStringLiteral("任务标题"));
  titleField_->setProperty("missing", session_->titleMissing());
  titleField_->setFixedHeight(34);
  // textEdited is sent for typing but not for setText, so the text set by updateTitleRow does not
  // come back as an edit.
  connect(titleField_, &QLineEdit::textEdited, this, [this](const QString& text) {
    session_->change(kTitle, [&](TaskEditorValues& v) { v.title = text; });
  });
  connect(titleField_, &QLineEdit::returnPressed, this, [this] {
    // Return saves in the full view only, as the compact view needs no saving by hand.
    if (!compact()) save();
  });
  auto* priority = priorityButton_ = new QToolButton;
  priority->setObjectName(QStringLiteral("priorityButton"));
  priority->setText(prioritySymbol(v.priority));
  priority->setStyleSheet(QStringLiteral("font-size: 14px;"));
  priority->setFixedSize(48, 34);
  connect(priority, &QToolButton::clicked, this, [this, priority] {
    QList<widgets::MenuChoice> choices;
    for (Priority p : Priority::values()) {
      choices << widgets::MenuChoice{p.code(), p.icon() + QStringLiteral("  ") + p.label(), session_->values().priority == p.code()};
    }
    QPointer<TaskEditor> self(this);
    widgets::showChoiceMenu(priority, choices, 160) | vorlenta::futures::then(this, [self](const QVariant& chosen) {
      if (!self || !chosen.isValid()) return;
      const int p = chosen.toInt();
      self->session_->change(kPriority, [p](TaskEditorValues& v) { v.priority = p; });
      self->rebuildForm();
    });
  });
  auto* icon = iconButton_ = new QToolButton;
  icon->setObjectName(QStringLiteral("emojiButton"));
  icon->setText(v.icon.value_or(QStringLiteral("😊")));
  icon->setStyleSheet(QStringLiteral("font-size: 14px;"));
  icon->setFixedSize(34, 34);
  connect(icon, &QToolButton::clicked, this, [this] {
    // The picker as a dialog with its clear entry.
    QPointer<TaskEditor> self(this);
    widgets::editor::showEmojiPicker(this, nullptr, services_.recentEmojis, {})
        | vorlenta::futures::then(this, [self](const std::optional<widgets::editor::EmojiPick>& pick) {
          // A pick that neither clears nor names an emoji changes nothing.
          if (!self || !pick || !(pick->cleared || pick->emoji)) return;
          self->session_->change(kIcon, [&](TaskEditorValues& v) {
            if (pick->cleared) v.icon.reset();
            else v.icon = *pick->emoji;
          });
          self->rebuildForm();
        });
  });
  return hbox(nullptr, {titleField_, priority, icon}, 4);
}

QWidget* TaskEditor::categoryRow() {
  auto* field = selectField(categoryLabel(categories_, session_->values().categoryId), nullptr);
  connect(field, &QPushButton::clicked, this, [this, field] {
    QList<widgets::MenuChoice> choices;
    for (const auto& c : categoryMenuEntries(categories_)) {
      choices << widgets::MenuChoice{c.id, c.name, c.id == session_->values().categoryId};
    }
    QPointer<TaskEditor> self(this);
    widgets::showChoiceMenu(field, choices, menuWidthFor(field)) | vorlenta::futures::then(this, [self](const QVariant& chosen) {
      if (!self || !chosen.isValid()) return;
      const QString id = chosen.toString();
      // Groups are listed per category, so the old group is dropped in the same change. Both flags
      // are passed to tell the session that both fields were set.
      self->session_->change(kCategory | kGroup, [id](TaskEditorValues& v) {
        v.categoryId = id;
        v.groupId.reset();
      });
      self->rebuildForm();
    });
  });
  auto* plus = plusButton(QStringLiteral("新建分类"), dark_, nullptr);
  connect(plus, &QToolButton::clicked, this, [this] {
    QPointer<TaskEditor> self(this);
    widgets::showNameInputDialog(this, QStringLiteral("分类名称"), QString(), QStringLiteral("新建分类"))
        | vorlenta::futures::then(this, [self](const std::optional<QString>& name) {
          // A dismissed dialog and a name of blanks alone add nothing.
          if (!self || !name || name->trimmed().isEmpty()) return;
          self->services_.dao->addCategory(name->trimmed()) | vorlenta::futures::then(self.data(), [self](const db::Category& c) {
            if (!self) return;
            // The new category is selected once it has been stored, with its id from the stored
            // row; the editor may have gone in the meantime.
            self->session_->change(kCategory | kGroup, [&](TaskEditorValues& v) {
              v.categoryId = c.id;
              v.groupId.reset();
            });
            self->rebuildForm();
          });
        });
  });
  field->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  return hbox(nullptr, {field, plus});
}

QWidget* TaskEditor::shutdownRow() {
  auto* field = selectField(shutdownActionLabel(session_->values().shutdownAction), nullptr);
  connect(field, &QPushButton::clicked, this, [this, field] {
    QList<widgets::MenuChoice> choices;
    for (const QString a : {QStringLiteral("shutdown"), QStringLiteral("restart")}) {
      choices << widgets::MenuChoice{a, shutdownActionLabel(a), session_->values().shutdownAction == a};
    }
    QPointer<TaskEditor> self(this);
    widgets::showChoiceMenu(field, choices, menuWidthFor(field)) | vorlenta::futures::then(this, [self](const QVariant& chosen) {
      if (!self || !chosen.isValid()) return;
      const QString action = chosen.toString();
      // Choosing the current action again is not a change, so neither a save nor a rebuild
      // follows.
      if (action == self->session_->values().shutdownAction) return;
      self->session_->change(kShutdown, [action](TaskEditorValues& v) { v.shutdownAction = action; });
      self->rebuildForm();
    });
  });
  return field;
}

QWidget* TaskEditor::groupRow() {
  auto* field = selectField(groupLabel(groups_, session_->values().groupId), nullptr);
  connect(field, &QPushButton::clicked, this, [this, field] {
    QList<widgets::MenuChoice> choices;
    // An empty id stands for no group. It still arrives as a valid QVariant, so the check below
    // can tell it from a menu closed without a choice, and it is turned into an unset groupId.
    choices << widgets::MenuChoice{QString(), QStringLiteral("未分组"), !session_->values().groupId};
    for (const auto& g : groupMenuEntries(groups_)) {
      choices << widgets::MenuChoice{g.id, g.name, session_->values().groupId == g.id};
    }
    QPointer<TaskEditor> self(this);
    widgets::showChoiceMenu(field, choices, menuWidthFor(field)) | vorlenta::futures::then(this, [self](const QVariant& chosen) {
      if (!self || !chosen.isValid()) return;
      const QString id = chosen.toString();
      self->session_->change(kGroup, [&](TaskEditorValues& v) {
        if (id.isEmpty()) v.groupId.reset();
        else v.groupId = id;
      });
      self->rebuildForm();
    });
  });
  auto* plus = plusButton(QStringLiteral("新建分组"), dark_, nullptr);
  connect(plus, &QToolButton::clicked, this, [this] {
    QPointer<TaskEditor> self(this);
    widgets::showNameInputDialog(this, QStringLiteral("分组名称"), QString(), QStringLiteral("新建分组"))
        | vorlenta::futures::then(this, [self](const std::optional<QString>& name) {
          if (!self || !name || name->trimmed().isEmpty()) return;
          // The category is read when the name is confirmed, not when the row was built.
          self->services_.dao->addGroup(self->session_->values().categoryId, name->trimmed())
              | vorlenta::futures::then(self.data(),
                    [self](const db::TaskGroup& g) {
                      if (!self) return;
                      self->session_->change(kGroup, [&](TaskEditorValues& v) { v.groupId = g.id; });
                      self->rebuildForm();
                    })
              | vorlenta::futures::onFailed(self.data(), [self](const std::exception& e) {
                  // The category went meanwhile: no group, and the user its error.
                  if (self) widgets::showCenterToast(self, QString::fromUtf8(e.what()));
                });
        });
  });
  field->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  return hbox(nullptr, {field, plus});
}

QWidget* TaskEditor::repeatRow() {
  const auto& rule = session_->values().rule;
  // Either condition is enough: a task of type 1 or the birthday category leaves yearly as the one
  // type offered.
  const bool yearlyOnly = taskType_.value_or(0) == 1 || session_->values().categoryId == kCategoryBirthday;
  auto* row = new QWidget;
  row->setObjectName(QStringLiteral("repeatPicker"));
  auto* l = new QHBoxLayout(row);
  l->setContentsMargins(2, 2, 2, 2);
  l->setSpacing(0);
  for (RepeatType t : offeredRepeatTypes(yearlyOnly)) {
    auto* tab = new QToolButton;
    tab->setObjectName(QStringLiteral("repeatTab"));
    tab->setText(t.label());
    tab->setProperty("selected", rule.type == t);
    tab->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    tab->setFixedHeight(30);
    connect(tab, &QToolButton::clicked, this, [this, t] {
      // Only the type is named in the change; the rule is otherwise passed through copyWith as it
      // stands.
      session_->change(kRule, [t](TaskEditorValues& v) { v.rule = v.rule.copyWith({.type = t}); });
      rebuildForm();
    });
    l->addWidget(tab, 1);
  }
  return row;
}

QWidget* TaskEditor::timePointInput() {
  newPointName_ = new QLineEdit;
  newPointName_->setObjectName(QStringLiteral("newPointName"));
  newPointName_->setPlaceholderText(QStringLiteral("添加提醒点⏎"));
  newPointName_->setFixedHeight(34);
  // Return has no button to open the editor at, so it passes null and addTimePoint takes the whole
  // view as the anchor.
  connect(newPointName_, &QLineEdit::returnPressed, this, [this] { addTimePoint(nullptr); });
  return hbox(nullptr, {newPointName_}, 4);
}

void TaskEditor::updateTimePointInput() {
  // The date button follows the theme and the rule; it is replaced, the field stays.
  auto* date = iconButton(QStringLiteral("date"), QString(), 16, QSize(30, 30), dark_);
  const bool disabled = session_->intervalAddDisabled();
  date->setEnabled(!disabled);
  if (disabled) {
    auto* fade = new QGraphicsOpacityEffect(date);
    fade->setOpacity(0.35);
    date->setGraphicsEffect(fade);
  }
  connect(date, &QToolButton::clicked, this, [this, date] { addTimePoint(date); });
  // Relies on timePointInput having put the field into a row with a horizontal layout, so it must
  // run after the form was first created.
  auto* row = static_cast<QHBoxLayout*>(newPointName_->parentWidget()->layout());
  if (newPointDate_) {
    // replaceWidget hands back the layout item of the old button, which the caller owns; the
    // button itself has to be deleted separately.
    delete row->replaceWidget(newPointDate_, date);
    delete newPointDate_;
  } else {
    row->addWidget(date);
  }
  newPointDate_ = date;
}

// Fills the lower body with an optional cycle line and one row for each time point. It may add
// nothing at all, and rebuildForm then hides the body.
void TaskEditor::addTimePointRows() {
  const auto& rule = session_->values().rule;
  const auto& list = session_->timePoints();
  const QString cycle = cycleLine(rule, list);
  if (!cycle.isEmpty()) {
    auto* c = new QLabel(cycle);
    c->setObjectName(QStringLiteral("label"));
    c->setTextFormat(Qt::PlainText);
    formLayout_->addWidget(c);
  }
  for (const auto& r : list) {
    auto* icon = new QLabel;
    icon->setFixedSize(16, 16);
    icon->setPixmap(widgets::editorIcon(QStringLiteral("alarm"), widgets::editorColors(dark_).label, 16).pixmap(16, 16));
    auto* label = new QLabel;
    label->setTextFormat(Qt::PlainText);
    // The 90 px cover the 16 px icon, the two 26 px buttons and the gaps between them. With fields
    // 600 px wide the text is cut at 510.
    label->setText(label->fontMetrics().elidedText(reminderLabel(rule, r), Qt::ElideRight, fieldWidth() - 90));
    label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* edit = iconButton(QStringLiteral("date"), QStringLiteral("时间"), 16, QSize(26, 26), dark_);
    auto* del = iconButton(QStringLiteral("bin"), QStringLiteral("删除"), 16, QSize(26, 26), dark_);
    // Copied into the handler, as r refers to the session's list, which may have changed by the
    // time of the click.
    const db::Reminder point = r;
    connect(edit, &QToolButton::clicked, this, [this, edit, point] { openTimePointEditor(edit, point); });
    connect(del, &QToolButton::clicked, this, [this, id = r.id] { session_->deleteTimePoint(id); });
    formLayout_->addWidget(hbox(nullptr, {icon, label, edit, del}, 6));
  }
}

void TaskEditor::addTimePoint(QWidget* anchor) {
  // Checked here too, because Return in the name field gets here without the button that
  // updateTimePointInput disables.
  if (session_->intervalAddDisabled()) return;
  openTimePointEditor(anchor ? anchor : this, std::nullopt);
}

void TaskEditor::openTimePointEditor(QWidget* anchor, const std::optional<db::Reminder>& existing) {
  QPointer<TaskEditor> self(this);
  // Read before the pop-up opens, so the point gets the name that stood in the field then. It
  // plays no part when an existing point is edited.
  const QString name = newPointName_ ? newPointName_->text().trimmed() : QString();
  showTimePointEditor(anchor, session_->values().rule, existing, fieldWidth(),
                      [self, existing, name](const TimePointResult& result) {
                        if (!self) return;
                        if (existing) {
                          self->session_->editTimePoint(existing->id, result);
                        } else if (self->session_->addTimePoint(result, name) && self->newPointName_) {
                          self->newPointName_->clear();
                        }
                        self->rebuildForm();
                      });
}

}  // namespace app::alarm::editing
