#include "app/modules/alarm/editing/task_editor.h"

#include "app/modules/alarm/editing/editor_styles.h"
#include "app/modules/alarm/editing/repeat_fields.h"
#include "app/modules/alarm/editing/time_point_panel.h"
#include "app/modules/alarm/sound/alarm_sound_player.h"
#include "app/modules/alarm/sound/alarm_sound_store.h"
#include "app/modules/alarm/sound/sound_arbiter.h"
#include "app/widgets/dialogs/name_dialogs.h"
#include "app/widgets/editor/rich_text_editor.h"
#include "app/widgets/toast/hint_dialog.h"

#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace app::alarm::editing {
namespace {

const QString kPrioritySymbols[] = {QStringLiteral("○"), QStringLiteral("!"), QStringLiteral("!!"),
                                    QStringLiteral("!!!"), QStringLiteral("‼")};

QString prioritySymbol(int64_t p) { return p >= 0 && p <= 4 ? kPrioritySymbols[p] : kPrioritySymbols[0]; }

// A check mark after the current entry of a menu.
QAction* menuEntry(QMenu& menu, const QString& text, bool current) {
  QAction* a = menu.addAction(text);
  a->setCheckable(true);
  a->setChecked(current);
  return a;
}

QPushButton* selectField(const QString& text, QWidget* parent) {
  auto* b = new QPushButton(parent);
  b->setObjectName(QStringLiteral("selectField"));
  b->setFixedHeight(34);
  b->setText(text + QStringLiteral("  ▾"));
  b->setToolTip(text);
  return b;
}

QToolButton* plusButton(const QString& tip, QWidget* parent) {
  auto* b = new QToolButton(parent);
  b->setObjectName(QStringLiteral("plusButton"));
  b->setText(QStringLiteral("+"));
  b->setToolTip(tip);
  b->setFixedSize(28, 28);
  return b;
}

QWidget* hbox(QWidget* parent, std::initializer_list<QWidget*> items, int spacing = 6) {
  auto* w = new QWidget(parent);
  auto* l = new QHBoxLayout(w);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(spacing);
  for (QWidget* i : items) {
    if (i) l->addWidget(i);
  }
  return w;
}

}  // namespace

TaskEditor::TaskEditor(Services services, const TaskEditorRequest& request, bool compact, QWidget* parent)
    : QWidget(parent), services_(std::move(services)) {
  setObjectName(QStringLiteral("taskEditor"));
  setStyleSheet(editorStyleSheet());
  if (request.task) taskType_ = request.task->taskType;
  TaskEditorSession::Options options;
  options.imageStore = services_.imageStore;
  session_ = new TaskEditorSession(services_.dao, request, compact, options, this);
  if (!services_.playPreview || !services_.stopPreview) {
    // Previews go through the arbiter: it stops only this editor's own preview and
    // never counts a preview as a ringing alarm.
    const int token = SoundArbiter::instance().newPreviewToken();
    services_.playPreview = [token](const QString& source) { SoundArbiter::instance().playPreview(token, source, 1); };
    services_.stopPreview = [token] { SoundArbiter::instance().stopPreview(token); };
  }
  if (!services_.pickFile) {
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

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(compact ? 12 : 24, 16, compact ? 12 : 24, 0);
  outer->setSpacing(0);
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
  outer->addWidget(detailBox_, 1);
  detailBox_->hide();
  if (!compact) {
    footer_ = new QWidget(this);
    footer_->setObjectName(QStringLiteral("footer"));
    auto* f = new QHBoxLayout(footer_);
    f->setContentsMargins(0, 10, 0, 10);
    auto* mode = new QLabel(QStringLiteral("✦ 专家模式"), footer_);
    mode->setObjectName(QStringLiteral("caption"));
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
    f->addSpacing(mode->sizeHint().width());
    outer->addWidget(footer_);
    connect(cancelButton, &QPushButton::clicked, this, &TaskEditor::cancel);
    connect(saveButton, &QPushButton::clicked, this, &TaskEditor::save);
  } else {
    outer->addSpacing(12);
  }
  if (compact || request.task) {
    viewSwitch_ = new QToolButton(this);
    viewSwitch_->setObjectName(QStringLiteral("viewSwitch"));
    viewSwitch_->setText(compact ? QStringLiteral("⤢") : QStringLiteral("⤡"));
    viewSwitch_->setToolTip(compact ? QStringLiteral("全屏") : QStringLiteral("保存"));
    viewSwitch_->setFixedSize(28, 28);
    connect(viewSwitch_, &QToolButton::clicked, this, &TaskEditor::switchView);
  }

  connect(session_, &TaskEditorSession::timePointsChanged, this, [this] { rebuildForm(); });
  connect(session_, &TaskEditorSession::titleMissingChanged, this, [this](bool missing) {
    if (!titleField_) return;
    titleField_->setProperty("missing", missing);
    titleField_->style()->unpolish(titleField_);
    titleField_->style()->polish(titleField_);
  });
  connect(session_, &TaskEditorSession::detailLoadedChanged, this, &TaskEditor::showDetail);
  connect(session_, &TaskEditorSession::saved, this, [this](const QString& id) {
    if (this->compact()) return;
    stopPreview();
    closed_ = true;
    emit saved(id);
    emit closeRequested();
  });
  if (services_.dao) {
    categoriesWatch_ = services_.dao->watchCategories(this, [this](const std::vector<db::Category>& rows) {
      categories_ = rows;
      rebuildForm();
    });
  }
  rebuildForm();
  if (session_->detailLoaded()) showDetail();
}

TaskEditor::~TaskEditor() {
  if (previewing_ && services_.stopPreview) services_.stopPreview();
  // A full view removed without "保存" or "取消" still lets a waiting pop-up resume.
  if (!compact() && !closed_ && session_->task()) emit cancelled(session_->task()->id);
  // The detail editor is still alive here: the last text is read before the flush.
  session_->dispose();
}

int TaskEditor::fieldWidth() const {
  if (!compact()) return 600;
  return std::min(520, std::max(200, width() - 24));
}

void TaskEditor::refreshFromStored(const db::Task& task) {
  session_->refreshFromStored(task);
  rebuildForm();
}

void TaskEditor::save() {
  stopPreview();
  session_->save();
}

void TaskEditor::cancel() {
  stopPreview();
  if (!compact() && session_->task() && !closed_) emit cancelled(session_->task()->id);
  closed_ = true;
  emit closeRequested();
}

void TaskEditor::switchView() {
  if (!compact()) {
    save();
    return;
  }
  QPointer<TaskEditor> self(this);
  const QString id = session_->taskId().value_or(QString());
  auto dao = services_.dao;
  session_->flush().then(this, [self, dao, id](QFuture<void>) {
    if (!self || !dao) return;
    dao->getTask(id).then(self.data(), [self](const std::optional<db::Task>& t) {
      if (self && t) emit self->openFullViewRequested(*t);
    });
  });
}

void TaskEditor::showDetail() {
  if (detail_ || !session_->detailLoaded()) return;
  detail_ = new widgets::editor::RichTextEditor(session_->detailText(), QStringLiteral("任务详情"), nullptr, detailBox_);
  detail_->setFrameShape(QFrame::NoFrame);
  detailBox_->layout()->addWidget(detail_);
  detailBox_->show();
  QPointer<widgets::editor::RichTextEditor> editor(detail_);
  session_->setDetailSource([editor]() -> std::optional<QString> {
    if (!editor) return std::nullopt;
    return editor->currentDeltaJson();
  });
  connect(detail_, &widgets::editor::RichTextEditor::changed, session_, &TaskEditorSession::detailChanged);
}

void TaskEditor::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  formArea_->setFixedWidth(fieldWidth() + formArea_->verticalScrollBar()->sizeHint().width() + 2);
  if (form_) {
    const int maxHeight = std::max(static_cast<int>(height() * 0.45), 120);
    formArea_->setFixedHeight(std::min(form_->sizeHint().height() + 2, maxHeight));
  }
  if (viewSwitch_) {
    const int bottom = footer_ ? footer_->sizeHint().height() : 0;
    viewSwitch_->move(width() - 23 - viewSwitch_->width(), height() - 22 - viewSwitch_->height() - bottom);
    viewSwitch_->raise();
  }
  if (form_ && form_->width() != fieldWidth()) rebuildForm();
}

void TaskEditor::keyPressEvent(QKeyEvent* event) { QWidget::keyPressEvent(event); }

void TaskEditor::addRow(QWidget* row) {
  if (row) formLayout_->addWidget(row);
}

void TaskEditor::rebuildForm() {
  if (rebuilding_) return;
  rebuilding_ = true;
  const bool titleFocus = titleField_ && titleField_->hasFocus();
  const bool nameFocus = newPointName_ && newPointName_->hasFocus();
  const QString pendingName = newPointName_ ? newPointName_->text() : QString();
  const int scroll = formArea_->verticalScrollBar() ? 0 : 0;
  (void)scroll;
  auto* form = new QWidget;
  form->setObjectName(QStringLiteral("form"));
  form->setFixedWidth(fieldWidth());
  formLayout_ = new QVBoxLayout(form);
  formLayout_->setContentsMargins(0, 0, 0, 0);
  formLayout_->setSpacing(12);
  form_ = form;
  titleField_ = nullptr;
  newPointName_ = nullptr;
  argsField_ = nullptr;

  const QString cat = session_->values().categoryId;
  if (services_.dao && groupsOf_ != cat) {
    groupsOf_ = cat;
    groups_.clear();
    groupsWatch_ = services_.dao->watchGroups(cat, this, [this](const std::vector<db::TaskGroup>& rows) {
      groups_ = rows;
      rebuildForm();
    });
  }
  addRow(titleRow());
  if (!isFixedSysCategory(cat)) addRow(categoryRow());
  if (cat == kCategoryShutdown) addRow(shutdownRow());
  if (cat == kCategoryExec) addRow(programRows());
  addRow(groupRow());
  addRow(soundRow());
  formLayout_->addSpacing(4);
  addRow(repeatRow());
  formLayout_->addSpacing(4);
  addRow(timePointInput());
  formLayout_->addSpacing(-4);
  addTimePointRows();
  formLayout_->addStretch(1);
  formArea_->setWidget(form);  // deletes the previous form
  if (height() > 0) {
    const int maxHeight = std::max(static_cast<int>(height() * 0.45), 120);
    formArea_->setFixedHeight(std::min(form->sizeHint().height() + 2, maxHeight));
  }
  if (newPointName_) newPointName_->setText(pendingName);
  if (titleFocus && titleField_) titleField_->setFocus();
  if (nameFocus && newPointName_) newPointName_->setFocus();
  rebuilding_ = false;
}

QWidget* TaskEditor::titleRow() {
  const auto& v = session_->values();
  titleField_ = new QLineEdit(v.title);
  titleField_->setObjectName(QStringLiteral("titleField"));
  titleField_->setPlaceholderText(QStringLiteral("任务标题"));
  titleField_->setProperty("missing", session_->titleMissing());
  titleField_->setFixedHeight(34);
  connect(titleField_, &QLineEdit::textEdited, this, [this](const QString& text) {
    session_->change(kTitle, [&](TaskEditorValues& v) { v.title = text; });
  });
  connect(titleField_, &QLineEdit::returnPressed, this, [this] {
    if (!compact()) save();
  });
  auto* priority = new QToolButton;
  priority->setObjectName(QStringLiteral("iconButton"));
  priority->setText(prioritySymbol(v.priority));
  priority->setFixedSize(48, 34);
  connect(priority, &QToolButton::clicked, this, [this, priority] {
    QMenu menu(this);
    menu.setFixedWidth(160);
    for (int p = 0; p <= 4; ++p) {
      menuEntry(menu, prioritySymbol(p) + QStringLiteral("  ") + Priority(static_cast<Priority::Value>(p)).label(),
                session_->values().priority == p)
          ->setData(p);
    }
    if (QAction* a = menu.exec(priority->mapToGlobal(QPoint(0, priority->height() + 5)))) {
      const int p = a->data().toInt();
      session_->change(kPriority, [p](TaskEditorValues& v) { v.priority = p; });
      rebuildForm();
    }
  });
  auto* icon = new QToolButton;
  icon->setObjectName(QStringLiteral("iconButton"));
  icon->setText(v.icon.value_or(QStringLiteral("😊")));
  icon->setFixedSize(34, 34);
  connect(icon, &QToolButton::clicked, this, [this, icon] {
    QMenu menu(this);
    for (const QString e : {QStringLiteral("⏰"), QStringLiteral("📌"), QStringLiteral("🎂"), QStringLiteral("💊"),
                            QStringLiteral("📞"), QStringLiteral("🏃"), QStringLiteral("📚"), QStringLiteral("💼")}) {
      menu.addAction(e)->setData(e);
    }
    menu.addSeparator();
    menu.addAction(QStringLiteral("清除图标"))->setData(QString());
    if (QAction* a = menu.exec(icon->mapToGlobal(QPoint(0, icon->height() + 5)))) {
      const QString e = a->data().toString();
      session_->change(kIcon, [e](TaskEditorValues& v) {
        if (e.isEmpty()) v.icon.reset();
        else v.icon = e;
      });
      rebuildForm();
    }
  });
  return hbox(nullptr, {titleField_, priority, icon}, 4);
}

QWidget* TaskEditor::categoryRow() {
  auto* field = selectField(categoryLabel(categories_, session_->values().categoryId), nullptr);
  connect(field, &QPushButton::clicked, this, [this, field] {
    QMenu menu(this);
    menu.setFixedWidth(field->width());
    for (const auto& c : categoryMenuEntries(categories_)) {
      menuEntry(menu, c.name, c.id == session_->values().categoryId)->setData(c.id);
    }
    if (QAction* a = menu.exec(field->mapToGlobal(QPoint(0, field->height() + 5)))) {
      const QString id = a->data().toString();
      session_->change(kCategory | kGroup, [id](TaskEditorValues& v) {
        v.categoryId = id;
        v.groupId.reset();
      });
      rebuildForm();
    }
  });
  auto* plus = plusButton(QStringLiteral("新建分类"), nullptr);
  connect(plus, &QToolButton::clicked, this, [this] {
    QPointer<TaskEditor> self(this);
    widgets::showNameInputDialog(this, QStringLiteral("分类名称"), QString(), QStringLiteral("新建分类"))
        .then(this, [self](const std::optional<QString>& name) {
          if (!self || !name || name->trimmed().isEmpty()) return;
          self->services_.dao->addCategory(name->trimmed()).then(self.data(), [self](const db::Category& c) {
            if (!self) return;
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
    QMenu menu(this);
    menu.setFixedWidth(field->width());
    for (const QString a : {QStringLiteral("shutdown"), QStringLiteral("restart")}) {
      menuEntry(menu, shutdownActionLabel(a), session_->values().shutdownAction == a)->setData(a);
    }
    if (QAction* a = menu.exec(field->mapToGlobal(QPoint(0, field->height() + 5)))) {
      const QString action = a->data().toString();
      if (action == session_->values().shutdownAction) return;
      session_->change(kShutdown, [action](TaskEditorValues& v) { v.shutdownAction = action; });
      rebuildForm();
    }
  });
  return field;
}

QWidget* TaskEditor::programRows() {
  const auto& v = session_->values();
  auto* box = new QWidget;
  auto* col = new QVBoxLayout(box);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(12);
  auto* path = new QLabel;
  path->setObjectName(QStringLiteral("pathBox"));
  path->setFixedHeight(34);
  path->setTextFormat(Qt::PlainText);
  const bool has = v.execPath && !v.execPath->isEmpty();
  path->setProperty("hint", !has);
  const QString shown = has ? *v.execPath : QStringLiteral("请选择你要定时执行的程序");
  path->setText(path->fontMetrics().elidedText(shown, Qt::ElideMiddle, fieldWidth() - 60));
  path->setToolTip(shown);
  if (has && !programPathExists(v.execPath)) path->setProperty("missing", true);
  path->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  auto* plus = plusButton(QStringLiteral("选择程序"), nullptr);
  connect(plus, &QToolButton::clicked, this, &TaskEditor::pickProgram);
  col->addWidget(hbox(nullptr, {path, plus}));

  auto* caption = new QLabel(QStringLiteral("运行方式"));
  caption->setObjectName(QStringLiteral("label"));
  col->addWidget(caption);
  col->addSpacing(-8);
  auto* modes = new QWidget;
  auto* ml = new QHBoxLayout(modes);
  ml->setContentsMargins(0, 0, 0, 0);
  ml->setSpacing(4);
  for (const auto& [value, label] : runModes()) {
    auto* chip = new QToolButton;
    chip->setObjectName(QStringLiteral("chip"));
    const bool on = v.exec.runMode == value;
    chip->setProperty("selected", on);
    chip->setText((on ? QStringLiteral("◉ ") : QStringLiteral("○ ")) + label);
    chip->setFixedHeight(30);
    connect(chip, &QToolButton::clicked, this, [this, value = value] {
      if (session_->values().exec.runMode == value) return;
      session_->change(kExec, [&](TaskEditorValues& v) { v.exec.runMode = value; });
      rebuildForm();
    });
    ml->addWidget(chip);
  }
  if (v.exec.runMode == QLatin1String("custom")) {
    argsField_ = new QLineEdit(v.exec.args);
    argsField_->setPlaceholderText(QStringLiteral("如 -minimize"));
    argsField_->setFixedHeight(30);
    connect(argsField_, &QLineEdit::textEdited, this, [this](const QString& t) {
      session_->change(kExec, [&](TaskEditorValues& v) { v.exec.args = t.trimmed(); });
    });
    ml->addWidget(argsField_, 1);
  } else {
    ml->addStretch(1);
  }
  col->addWidget(modes);
  return box;
}

void TaskEditor::pickProgram() {
  const auto file = services_.pickFile(QStringLiteral("可执行程序"),
                                       {QStringLiteral("exe"), QStringLiteral("bat"), QStringLiteral("cmd"),
                                        QStringLiteral("com")});
  if (!file) return;
  if (!programPathExists(file)) return;  // only a file that exists can be chosen
  QPointer<TaskEditor> self(this);
  auto apply = [self, path = *file](const std::optional<QString>& name) {
    if (!self) return;
    self->session_->change(kExec, [&](TaskEditorValues& v) {
      v.execPath = path;
      v.exec.displayName = name;
    });
    self->rebuildForm();
  };
  if (services_.resolveExecDisplayName) {
    services_.resolveExecDisplayName(*file).then(this, apply);
  } else {
    apply(std::nullopt);
  }
}

QWidget* TaskEditor::groupRow() {
  auto* field = selectField(groupLabel(groups_, session_->values().groupId), nullptr);
  connect(field, &QPushButton::clicked, this, [this, field] {
    QMenu menu(this);
    menu.setFixedWidth(field->width());
    menuEntry(menu, QStringLiteral("未分组"), !session_->values().groupId)->setData(QString());
    for (const auto& g : groupMenuEntries(groups_)) {
      menuEntry(menu, g.name, session_->values().groupId == g.id)->setData(g.id);
    }
    if (QAction* a = menu.exec(field->mapToGlobal(QPoint(0, field->height() + 5)))) {
      const QString id = a->data().toString();
      session_->change(kGroup, [&](TaskEditorValues& v) {
        if (id.isEmpty()) v.groupId.reset();
        else v.groupId = id;
      });
      rebuildForm();
    }
  });
  auto* plus = plusButton(QStringLiteral("新建分组"), nullptr);
  connect(plus, &QToolButton::clicked, this, [this] {
    QPointer<TaskEditor> self(this);
    widgets::showNameInputDialog(this, QStringLiteral("分组名称"), QString(), QStringLiteral("新建分组"))
        .then(this, [self](const std::optional<QString>& name) {
          if (!self || !name || name->trimmed().isEmpty()) return;
          self->services_.dao->addGroup(self->session_->values().categoryId, name->trimmed())
              .then(self.data(), [self](const db::TaskGroup& g) {
                if (!self) return;
                self->session_->change(kGroup, [&](TaskEditorValues& v) { v.groupId = g.id; });
                self->rebuildForm();
              });
        });
  });
  field->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  return hbox(nullptr, {field, plus});
}

QWidget* TaskEditor::soundRow() {
  const auto& v = session_->values();
  auto* sound = selectField(alarmSoundLabel(v.alarmSound), nullptr);
  sound->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  connect(sound, &QPushButton::clicked, this, [this, sound] { pickSound(sound); });
  auto* speaker = new QToolButton;
  speaker->setObjectName(QStringLiteral("iconButton"));
  speaker->setText(previewing_ ? QStringLiteral("■") : QStringLiteral("🔊"));
  speaker->setToolTip(QStringLiteral("试听"));
  speaker->setFixedSize(34, 34);
  connect(speaker, &QToolButton::clicked, this, &TaskEditor::togglePreview);
  auto* count = selectField(alarmSoundRepeatLabel(v.alarmSoundRepeat), nullptr);
  count->setFixedWidth(120);
  connect(count, &QPushButton::clicked, this, [this, count] {
    QMenu menu(this);
    menu.setFixedWidth(120);
    for (int c : alarmSoundRepeatCounts()) {
      menuEntry(menu, alarmSoundRepeatLabel(c), session_->values().alarmSoundRepeat == c)->setData(c);
    }
    if (QAction* a = menu.exec(count->mapToGlobal(QPoint(0, count->height() + 5)))) {
      const int c = a->data().toInt();
      session_->change(kSound, [c](TaskEditorValues& v) { v.alarmSoundRepeat = c; });
      rebuildForm();
    }
  });
  auto* row = hbox(nullptr, {sound, speaker}, 6);
  static_cast<QHBoxLayout*>(row->layout())->addSpacing(6);
  row->layout()->addWidget(count);
  return row;
}

void TaskEditor::pickSound(QWidget* anchor) {
  QPointer<TaskEditor> self(this);
  AlarmSoundStore::listCustom().then(this, [self, anchor](const QStringList& names) {
    if (!self) return;
    QMenu menu(self);
    menu.setMinimumWidth(anchor->width());
    const auto& cur = self->session_->values().alarmSound;
    menuEntry(menu, QStringLiteral("无（静音）"), cur == QStringLiteral("none"))->setData(QStringLiteral("none"));
    menuEntry(menu, QStringLiteral("默认声音"), !cur)->setData(kDefaultSoundChoice);
    menu.addSeparator();
    menu.addSection(QStringLiteral("自定义音频"));
    if (names.isEmpty()) menu.addAction(QStringLiteral("暂无自定义音频"))->setEnabled(false);
    for (const QString& n : names) menuEntry(menu, n, cur == n)->setData(n);
    QMenu* remove = names.isEmpty() ? nullptr : menu.addMenu(QStringLiteral("删除"));
    if (remove) {
      for (const QString& n : names) remove->addAction(n)->setData(QStringLiteral("__delete__:") + n);
    }
    menu.addSeparator();
    menu.addAction(QStringLiteral("＋ 添加自定义音频…"))->setData(kAddSoundChoice);
    QAction* a = menu.exec(anchor->mapToGlobal(QPoint(0, anchor->height() + 5)));
    if (!self || !a) return;
    const QString choice = a->data().toString();
    if (choice == kAddSoundChoice) {
      self->addCustomSound();
      return;
    }
    self->stopPreview();
    if (choice.startsWith(QLatin1String("__delete__:"))) {
      const QString name = choice.mid(11);
      AlarmSoundStore::deleteAudio(name);
      if (self->session_->values().alarmSound == name) {
        self->session_->change(kSound, [](TaskEditorValues& v) { v.alarmSound.reset(); });
      }
    } else {
      self->session_->change(kSound, [&](TaskEditorValues& v) {
        if (choice == kDefaultSoundChoice) v.alarmSound.reset();
        else v.alarmSound = choice;
      });
    }
    self->rebuildForm();
  });
}

void TaskEditor::addCustomSound() {
  const auto file = services_.pickFile(QStringLiteral("音频"), {QStringLiteral("mp3"), QStringLiteral("wav")});
  if (!file) return;
  QPointer<TaskEditor> self(this);
  AlarmSoundStore::addAudio(*file, AlarmSoundStore::kSizeLimit)
      .then(this,
            [self](const std::optional<QString>& name) {
              if (!self) return;
              if (!name) {
                widgets::showHintDialog(self, soundRefusedText(AlarmSoundStore::kSizeLimit));
                return;
              }
              self->session_->change(kSound, [&](TaskEditorValues& v) { v.alarmSound = *name; });
              self->rebuildForm();
            })
      .onFailed(this, [self](const std::exception&) {
        if (self) widgets::showHintDialog(self, soundRefusedText(AlarmSoundStore::kSizeLimit));
      });
}

void TaskEditor::togglePreview() {
  const auto& sound = session_->values().alarmSound;
  if (previewing_ || sound == QStringLiteral("none")) {
    stopPreview();
    previewing_ = false;
  } else if (!sound) {
    services_.playPreview(AlarmSoundPlayer::builtinSource(QStringLiteral("defult.mp3")));
    previewing_ = true;
  } else if (sound->startsWith(QStringLiteral("内置:"))) {
    services_.playPreview(AlarmSoundPlayer::builtinSource(sound->mid(3)));
    previewing_ = true;
  } else {
    previewing_ = true;
    const auto path = AlarmSoundStore::pathOf(*sound);
    services_.playPreview(path ? *path : AlarmSoundPlayer::builtinSource(QStringLiteral("defult.mp3")));
  }
  rebuildForm();
}

void TaskEditor::stopPreview() {
  if (!previewing_) return;
  previewing_ = false;
  if (services_.stopPreview) services_.stopPreview();
}

QWidget* TaskEditor::repeatRow() {
  const auto& rule = session_->values().rule;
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
      session_->change(kRule, [t](TaskEditorValues& v) { v.rule = v.rule.copyWith({.type = t}); });
      rebuildForm();
    });
    l->addWidget(tab, 1);
  }
  return row;
}

QWidget* TaskEditor::timePointInput() {
  newPointName_ = new QLineEdit;
  newPointName_->setPlaceholderText(QStringLiteral("添加提醒点⏎"));
  newPointName_->setFixedHeight(34);
  auto* date = new QToolButton;
  date->setObjectName(QStringLiteral("iconButton"));
  date->setText(QStringLiteral("📅"));
  date->setFixedSize(30, 30);
  const bool disabled = session_->intervalAddDisabled();
  date->setEnabled(!disabled);
  date->setProperty("faded", disabled);
  connect(newPointName_, &QLineEdit::returnPressed, this, [this] { addTimePoint(nullptr); });
  connect(date, &QToolButton::clicked, this, [this, date] { addTimePoint(date); });
  return hbox(nullptr, {newPointName_, date}, 4);
}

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
    auto* icon = new QLabel(QStringLiteral("⏰"));
    auto* label = new QLabel;
    label->setTextFormat(Qt::PlainText);
    label->setText(label->fontMetrics().elidedText(reminderLabel(rule, r), Qt::ElideRight, fieldWidth() - 90));
    label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* edit = new QToolButton;
    edit->setObjectName(QStringLiteral("iconButton"));
    edit->setText(QStringLiteral("📅"));
    edit->setToolTip(QStringLiteral("时间"));
    auto* del = new QToolButton;
    del->setObjectName(QStringLiteral("iconButton"));
    del->setText(QStringLiteral("🗑"));
    del->setToolTip(QStringLiteral("删除"));
    const db::Reminder point = r;
    connect(edit, &QToolButton::clicked, this, [this, edit, point] { openTimePointEditor(edit, point); });
    connect(del, &QToolButton::clicked, this, [this, id = r.id] { session_->deleteTimePoint(id); });
    formLayout_->addWidget(hbox(nullptr, {icon, label, edit, del}, 6));
  }
}

void TaskEditor::addTimePoint(QWidget* anchor) {
  if (session_->intervalAddDisabled()) return;
  openTimePointEditor(anchor ? anchor : this, std::nullopt);
}

void TaskEditor::openTimePointEditor(QWidget* anchor, const std::optional<db::Reminder>& existing) {
  QPointer<TaskEditor> self(this);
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
