#pragma once
// PhraseGroupDialog "分组管理" (400 wide): the groups of one phrase category in their
// order with their phrase counts. The category chip picks the category (at first the
// page's selected category when it is a real one, else "phrase_sys_default"); the name
// field with "添加分组" (or Enter) adds a group; each row renames its group (name and
// icon) or deletes it, and rows are reordered by dragging one onto another. A group
// with live phrases asks first whether its phrases move to another group of the
// category (or "未分组") or go with it; deleting the group the page shows selects
// "__phrase_all__". "关闭" closes; a click outside does not.

#include "app/modules/phrase/editing/phrase_dialog_parts.h"
#include "app/modules/phrase/editing/phrase_editing_services.h"

#include "app/core/database/app_database.h"
#include "app/core/database/tables.h"

#include <QFuture>
#include <QHash>
#include <QLabel>
#include <QWidget>

#include <optional>
#include <vector>

class QLabel;
class QScrollArea;

namespace app::widgets {
class DialogTextField;
}

namespace app::phrase::editing {

class PhraseChip;

// The painted list of the dialog's groups: rows 36 px high with 1 px dividers.
class PhraseGroupList : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kRowHeight = 36;

  explicit PhraseGroupList(QWidget* parent = nullptr);
  void setGroups(std::vector<db::PhraseGroup> groups, QHash<QString, int> counts);
  const std::vector<db::PhraseGroup>& groups() const { return groups_; }

  QRect rowRect(int index) const;
  QRect editRect(int index) const;
  QRect deleteRect(int index) const;
  int draggedIndex() const { return dragged_; }

  QSize sizeHint() const override;

 signals:
  void renameRequested(const app::db::PhraseGroup& group);
  void deleteRequested(const app::db::PhraseGroup& group);
  // A group was dropped on the row of another one.
  void dropped(const QString& draggedId, const QString& targetId);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  int rowAt(const QPoint& pos) const;
  void paintRow(class QPainter& p, int index, const QRect& r) const;

  std::vector<db::PhraseGroup> groups_;
  QHash<QString, int> counts_;
  int pressed_ = -1;
  QPoint pressPos_;
  int dragged_ = -1;
  QLabel* ghost_ = nullptr;  // the dragged row at 85 %
};

class PhraseGroupDialog : public PhraseDialogCard {
  Q_OBJECT

 public:
  PhraseGroupDialog(PhraseEditingServices services, QWidget* parent = nullptr);

  QString effectiveCategory() const;
  PhraseGroupList* list() const { return list_; }
  PhraseChip* categoryChip() const { return chip_; }
  widgets::DialogTextField* nameField() const { return name_; }
  QWidget* emptyText() const { return empty_; }
  bool loaded() const { return lists_->loaded(); }

  void pickCategory();
  void addGroup();
  void renameGroup(const db::PhraseGroup& group);
  // Deletes the group, asking first when it holds live phrases; the future answers
  // whether it was deleted.
  QFuture<bool> deleteGroup(const db::PhraseGroup& group);
  void dropGroup(const QString& draggedId, const QString& targetId);

 signals:
  void done(std::optional<bool> closed);

 private:
  void refresh();

  PhraseEditingServices services_;
  std::optional<QString> picked_;
  PhraseLists* lists_ = nullptr;
  PhraseChip* chip_ = nullptr;
  widgets::DialogTextField* name_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  PhraseGroupList* list_ = nullptr;
  QLabel* empty_ = nullptr;
};

QFuture<void> showPhraseGroupDialog(QWidget* context, const PhraseEditingServices& services);

}  // namespace app::phrase::editing
