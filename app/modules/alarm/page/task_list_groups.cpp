// The task list's groups: the header menus, new, renamed and deleted groups, the
// ungrouped block's anchor group and the inline new-task input.
#include "app/modules/alarm/page/task_list_pane.h"

#include "app/core/foundation/debug_log.h"
#include "app/modules/alarm/data/alarm_store.h"
#include "app/modules/alarm/page/page_dialogs.h"
#include "app/modules/alarm/page/page_menus.h"
#include "app/modules/alarm/providers/alarm_page_state.h"
#include "app/widgets/controls/theme_scope.h"
#include "app/modules/alarm/page_logic/sidebar_logic.h"
#include "app/widgets/dialogs/move_to_dialog.h"
#include "app/widgets/dialogs/name_dialogs.h"
#include "app/widgets/toast/center_toast.h"
#include "app/widgets/popup/menu_panels.h"
#include "app/widgets/popup/show_anchored_popup.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include "common/futures.h"

namespace app::alarm {

void TaskListPane::openInlineInput(const QString& blockId) {
  paint_.collapsed.remove(blockId);
  inlineGroupId_ = blockId;
  if (inlineEdit_) {
    // Opened again: the field starts empty.
    inlineEdit_->clear();
    inlineEdit_->setFocus();
  }
  rebuild();
}

void TaskListPane::syncInlineInput() {
  int row = -1;
  QString block;
  for (int r = 0; r < model_->rowCount(); ++r) {
    const ListItem* it = model_->item(r);
    if (it->kind != ListItemKind::inlineInput) continue;
    row = r;
    block = it->id;
    break;
  }
  if (inlineEdit_ && (row < 0 || block != inlineBlock_)) {
    // The input's block went away with the input open (a sync deleted the group, a
    // search took the list's place): its text is submitted as a press outside does.
    if (row < 0 && inlineGroupId_) finishInlineInput(true);
    qApp->removeEventFilter(this);
    inlineEdit_->hide();
    inlineEdit_->deleteLater();
    inlineEdit_ = nullptr;
  }
  if (row < 0) return;
  inlineSelection_ = state_.selectedCategory();
  if (!inlineEdit_) {
    inlineBlock_ = block;
    inlineEdit_ = new QLineEdit(view_->viewport());
    inlineEdit_->setObjectName(QStringLiteral("inlineAdd"));
    inlineEdit_->setPlaceholderText(QStringLiteral("输入任务标题，回车创建"));
    inlineEdit_->setAccessibleName(QStringLiteral("输入任务标题，回车创建"));
    const auto& pal = widgets::themeOf(this).palette;
    inlineEdit_->setStyleSheet(
        QStringLiteral("QLineEdit#inlineAdd { border: 1px solid %1; border-radius: 6px; padding: 0 8px;"
                       " background: %2; color: %3; }"
                       "QLineEdit#inlineAdd:focus { border: 1.5px solid %1; }")
            .arg(pal.accent.name(), pal.surface.name(), pal.textPrimary.name()));
    connect(inlineEdit_, &QLineEdit::returnPressed, this, [this] { finishInlineInput(false); });
    qApp->installEventFilter(this);
    placeInlineInput();
    inlineEdit_->show();
    inlineEdit_->setFocus();  // focused once, when it opens
    return;
  }
  placeInlineInput();
}

void TaskListPane::placeInlineInput() {
  if (!inlineEdit_) return;
  for (int r = 0; r < model_->rowCount(); ++r) {
    const ListItem* it = model_->item(r);
    if (it->kind != ListItemKind::inlineInput) continue;
    const QRect rect = view_->visualRect(model_->index(r));
    inlineEdit_->setGeometry(rect.adjusted(12, 4, -12, -4));
    return;
  }
}

void TaskListPane::finishInlineInput(bool deferRebuild) {
  if (!inlineEdit_ || !inlineGroupId_) return;
  const QString block = *inlineGroupId_;
  const QString title = inlineEdit_->text().trimmed();
  inlineEdit_->clear();
  inlineGroupId_.reset();
  if (!title.isEmpty()) {
    if (auto d = dao()) {
      // The block's group when it is a live group; the category of that group, else the
      // selection the input was last shown under (the selected one, unless the selection
      // moved on and took the block with it).
      const std::optional<QString> sel = inlineSelection_;
      std::optional<db::TaskGroup> group;
      if (block != QLatin1String(kUngroupedBlockId)) {
        for (const db::TaskGroup& g : data_.groups()) {
          if (g.id == block && !g.deletedAt) group = g;
        }
      }
      NewTask t;
      t.categoryId = group ? group->categoryId
                           : (sel && !sel->startsWith(QLatin1String("virtual:")) ? *sel : effectiveCategory());
      if (group) t.groupId = group->id;
      t.title = title;
      QPointer<TaskListPane> self(this);
      // The write runs to its end without the pane; a failure (also a category or group
      // gone meanwhile, checked by the write) brings the text back.
      d->addTaskWithReminder(t, std::nullopt)
          | vorlenta::futures::then(d.get(),
                [self](const db::Task& task) {
                  if (!self) return;
                  self->state_.setSelectedTask(task.id);
                  self->scrollToTask(task.id);
                })
          | vorlenta::futures::onFailed(d.get(), [self, block, title](const std::exception& e) {
            dlog(QStringLiteral("[alarm] adding a task in a group failed: ") + QString::fromUtf8(e.what()));
            if (!self) return;
            self->restoreInlineInput(block, title);
            widgets::showCenterToast(self, addTaskFailedText());
          });
    }
  }
  if (!deferRebuild) {
    rebuild();
  } else if (!rebuildQueued_) {
    rebuildQueued_ = true;
    QMetaObject::invokeMethod(this, [this] { rebuild(); }, Qt::QueuedConnection);
  }
}

void TaskListPane::restoreInlineInput(const QString& blockId, const QString& text) {
  if (inlineGroupId_) return;  // another input is open: it keeps its own text
  openInlineInput(blockId);
  if (inlineEdit_) {
    inlineEdit_->setText(text);
  } else {
    // The block is not in the list (deleted, or a search shows): nothing to reopen.
    inlineGroupId_.reset();
  }
}

bool TaskListPane::eventFilter(QObject* watched, QEvent* event) {
  // Installed on the application while the inline input is open. The input follows its
  // row when the list's viewport changes size.
  if (event->type() == QEvent::Resize && inlineEdit_ && watched == view_->viewport()) {
    QMetaObject::invokeMethod(this, &TaskListPane::placeInlineInput, Qt::QueuedConnection);
  }
  // A press anywhere outside the input ends it like Enter, before the press itself is
  // handled (which may open the input of another block); the list is rebuilt after it,
  // so the press acts on the rows the user saw.
  if (event->type() == QEvent::MouseButtonPress && inlineEdit_ && inlineGroupId_ && watched->isWidgetType()) {
    auto* w = static_cast<QWidget*>(watched);
    if (w != inlineEdit_ && !inlineEdit_->isAncestorOf(w) && w->window() == window()) finishInlineInput(true);
  }
  return QWidget::eventFilter(watched, event);
}

void TaskListPane::addGroup(const QString& categoryId, const std::optional<QString>& beforeGroupId) {
  QPointer<TaskListPane> self(this);
  widgets::showNameInputDialog(this, QStringLiteral("分组名称"), QString(), QStringLiteral("新建分组"))
      | vorlenta::futures::then(this, [self, categoryId, beforeGroupId](std::optional<QString> name) {
        if (!self || !name || name->trimmed().isEmpty()) return;
        // The add checks the category in its transaction: one gone meanwhile gets no
        // group and the user its error.
        if (auto d = self->dao())
          self->reportWriteFailure(d->addGroup(categoryId, name->trimmed(), beforeGroupId)
                                   | vorlenta::futures::then([](const db::TaskGroup&) {}));
      });
}

void TaskListPane::showGroupMenu(const ListItem& header, const QPoint& windowPos) {
  const QString cat = header.categoryId;
  const bool ungrouped = header.actions == HeaderActions::ungrouped;
  // The category's live groups by sort (the anchor included).
  std::vector<db::TaskGroup> groups;
  for (const db::TaskGroup& g : data_.groups()) {
    if (g.categoryId == cat) groups.push_back(g);
  }
  std::stable_sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) { return a.sort < b.sort; });
  const db::TaskGroup* self = nullptr;
  std::optional<db::TaskGroup> anchor;
  for (const db::TaskGroup& g : groups) {
    if (!ungrouped && g.id == header.id) self = &g;
    if (g.name == QLatin1String(kUngroupedAnchorName)) anchor = g;
  }
  const std::optional<db::TaskGroup> group = self ? std::optional(*self) : std::nullopt;
  auto nextAfter = [groups](const QString& id) -> std::optional<QString> {
    for (size_t i = 0; i + 1 < groups.size(); ++i) {
      if (groups[i].id == id) return groups[i + 1].id;
    }
    return std::nullopt;
  };
  widgets::AnchoredPopupOptions opts;
  opts.transparent = true;
  opts.anchorOffset = QPointF(windowPos);
  opts.popupHeight = ungrouped ? 292 : 212;
  const bool dark = widgets::isDark(widgets::themeOf(this));
  struct Row {
    const char* text;
    const char* key;
    bool enabled;
  };
  const std::vector<Row> rows = {{"在上方添加分组", "addAbove", true}, {"在下方添加分组", "addBelow", true},
                                 {"移动到其他分类 ▸", "move", true},  {"上移", "up", true},
                                 {"下移", "down", true},                {"修改", "rename", !ungrouped},
                                 {"删除", "delete", !ungrouped}};
  QPointer<TaskListPane> pane(this);
  widgets::showAnchoredPopup(
      view_,
      [rows, dark](QWidget* parent, const widgets::PopupClose& close) -> QWidget* {
        auto* col = new QWidget;
        auto* lay = new QVBoxLayout(col);
        lay->setContentsMargins(0, 4, 0, 4);
        lay->setSpacing(0);
        for (const Row& r : rows) {
          auto* row = new widgets::MenuRow(QString::fromUtf8(r.text));
          row->setEnabled(r.enabled);
          QObject::connect(row, &widgets::MenuRow::clicked, row, [close, key = QString::fromLatin1(r.key)] { close(key); });
          lay->addWidget(row);
        }
        widgets::MenuPanelShellOptions o;
        o.width = 180;
        auto* shell = widgets::menuPanelShell(col, dark, o);
        shell->setParent(parent);
        return shell;
      },
      this, popups_, opts)
      | vorlenta::futures::then(this, [pane, cat, group, anchor, nextAfter](const QVariant& v) {
        if (!pane || !v.isValid()) return;
        auto d = pane->dao();
        if (!d) return;
        const QString key = v.toString();
        // The anchor group of the category, made on first need before the first group.
        auto withAnchor = [pane, d, cat, anchor](std::function<void(const QString&)> then) {
          if (anchor) return then(anchor->id);
          d->getGroupByName(cat) | vorlenta::futures::then(pane, [pane, d, cat, then](std::optional<db::TaskGroup> found) {
            if (!pane) return;
            if (found) return then(found->id);
            std::optional<QString> first;
            std::vector<db::TaskGroup> gs;
            for (const db::TaskGroup& g : pane->data_.groups()) {
              if (g.categoryId == cat && g.name != QLatin1String(kUngroupedAnchorName)) gs.push_back(g);
            }
            std::stable_sort(gs.begin(), gs.end(), [](const auto& a, const auto& b) { return a.sort < b.sort; });
            if (!gs.empty()) first = gs.front().id;
            d->addGroup(cat, QString::fromLatin1(kUngroupedAnchorName), first, false)
                | vorlenta::futures::then(pane, [then](db::TaskGroup g) { then(g.id); });
          });
        };
        if (group) {
          if (key == QLatin1String("addAbove")) pane->addGroup(cat, group->id);
          else if (key == QLatin1String("addBelow")) pane->addGroup(cat, nextAfter(group->id));
          else if (key == QLatin1String("up")) d->moveGroupSort(group->id, -1);
          else if (key == QLatin1String("down")) d->moveGroupSort(group->id, 1);
          else if (key == QLatin1String("delete")) pane->deleteGroup(*group);
          else if (key == QLatin1String("move")) pane->moveGroupToCategory(*group);
          else if (key == QLatin1String("rename")) {
            widgets::showNameInputDialog(pane, QStringLiteral("分组名称"), group->name, QStringLiteral("修改分组"))
                | vorlenta::futures::then(pane, [d, id = group->id](std::optional<QString> name) {
                  if (name && !name->trimmed().isEmpty()) d->updateGroup(id, name->trimmed());
                });
          }
          return;
        }
        if (key == QLatin1String("move")) {
          pane->moveUngroupedTasks(cat);
        } else if (key == QLatin1String("up") || key == QLatin1String("down")) {
          withAnchor([d, off = key == QLatin1String("up") ? -1 : 1](const QString& id) { d->moveGroupSort(id, off); });
        } else if (key == QLatin1String("addAbove")) {
          withAnchor([pane, cat](const QString& id) {
            if (pane) pane->addGroup(cat, id);
          });
        } else if (key == QLatin1String("addBelow")) {
          withAnchor([pane, cat, nextAfter](const QString& id) {
            if (pane) pane->addGroup(cat, nextAfter(id));
          });
        }
      });
}

QList<widgets::MoveCategoryNode> TaskListPane::moveTargets(const QString& exceptCategoryId) const {
  const SidebarSections s = sidebarSections(data_.categories());
  QList<widgets::MoveCategoryNode> out;
  for (const auto* part : {&s.defaults, &s.users}) {
    for (const db::Category& c : *part) {
      if (c.id != exceptCategoryId) out << widgets::MoveCategoryNode{c.id, c.name, c.icon, {}};
    }
  }
  return out;
}

void TaskListPane::moveGroupToCategory(const db::TaskGroup& group) {
  widgets::MoveToInput in;
  in.categories = moveTargets(group.categoryId);
  in.allowCategory = true;
  in.showUngrouped = false;
  in.itemName = group.name;
  QPointer<TaskListPane> self(this);
  widgets::showMoveToDialog(this, in) | vorlenta::futures::then(this, [self, id = group.id](std::optional<widgets::MoveTarget> target) {
    if (!self || !target || !target->categoryId()) return;
    if (auto d = self->dao()) self->reportWriteFailure(d->moveGroup(id, *target->categoryId()));
  });
}

void TaskListPane::showWriteFailure(const std::exception& e) {
  widgets::showCenterToast(this, QString::fromUtf8(e.what()));
}

void TaskListPane::reportWriteFailure(QFuture<void> write) {
  QPointer<TaskListPane> self(this);
  vorlenta::futures::whenDone(write, [self](QFuture<void> done) {
    try {
      vorlenta::futures::takeResult(done);
    } catch (const AlarmArgumentError& e) {
      if (self) self->showWriteFailure(e);
    } catch (...) {
      dlog(QStringLiteral("[alarm] writing failed: ") + vorlenta::futures::errorText(std::current_exception()));
    }
  });
}

void TaskListPane::moveUngroupedTasks(const QString& categoryId) {
  widgets::MoveToInput in;
  in.categories = moveTargets(categoryId);
  if (in.categories.isEmpty()) {
    widgets::showCenterToast(this, QStringLiteral("没有可移动到的位置"));
    return;
  }
  // The tasks the block lists: without a group, or in one that is gone.
  int n = 0;
  const QSet<QString> own = ownBlockGroupIds(data_.groups(), categoryId);
  for (const db::Task& t : state_.tasks()) {
    if (t.categoryId == categoryId && listedAsUngrouped(t, own)) ++n;
  }
  in.allowCategory = false;
  in.showUngrouped = true;
  in.itemName = QStringLiteral("未分组（%1 个）").arg(n);
  QPointer<TaskListPane> self(this);
  widgets::showMoveToDialog(this, in) | vorlenta::futures::then(this, [self, categoryId](std::optional<widgets::MoveTarget> target) {
    if (!self || !target || !target->categoryId() || *target->categoryId() == categoryId) return;
    auto d = self->dao();
    if (!d) return;
    const QString to = *target->categoryId();
    // The block's tasks as they are when written, in one write that checks the target.
    QPointer<TaskListPane> pane = self;
    vorlenta::futures::whenDone(d->moveUngroupedTasks(categoryId, to), [pane, to](QFuture<int> done) {
      try {
        vorlenta::futures::takeResult(done);
      } catch (const AlarmArgumentError& e) {
        if (pane) pane->showWriteFailure(e);
        return;
      } catch (...) {
        dlog(QStringLiteral("[alarm] moving the ungrouped tasks failed: ") + vorlenta::futures::errorText(std::current_exception()));
        return;
      }
      if (pane) pane->state_.setSelectedCategory(to);
    });
  });
}

void TaskListPane::deleteGroup(const db::TaskGroup& group) {
  auto d = dao();
  if (!d) return;
  int tasks = 0;
  for (const db::Task& t : state_.tasks()) {
    if (t.groupId == group.id) ++tasks;
  }
  if (tasks == 0) {
    d->deleteGroup(group.id, false, std::nullopt);
    return;
  }
  // The other live groups of the category, in order, without the anchor, read each
  // time the dialog asks: it follows the stored groups while it is open.
  auto targets = [data = QPointer<AlarmPageData>(&data_), group] {
    QList<GroupTarget> out;
    if (!data) return out;
    std::vector<db::TaskGroup> groups;
    for (const db::TaskGroup& g : data->groups()) {
      if (g.categoryId == group.categoryId && g.id != group.id && g.name != QLatin1String(kUngroupedAnchorName))
        groups.push_back(g);
    }
    std::stable_sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) { return a.sort < b.sort; });
    for (const db::TaskGroup& g : groups) out << GroupTarget{g.id, g.name};
    return out;
  };
  QPointer<TaskListPane> self(this);
  showGroupDeleteDialog(this, group.name, targets, &data_, &AlarmPageData::changed)
      | vorlenta::futures::then(this, [self, id = group.id](std::optional<GroupDeleteChoice> choice) {
        if (!self || !choice) return;
        if (auto d = self->dao()) d->deleteGroup(id, choice->deleteTasks, choice->deleteTasks ? std::nullopt : choice->targetGroupId);
      });
}

}  // namespace app::alarm
