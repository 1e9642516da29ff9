#pragma once
// The menus of the task list: a dense menu row, the task menu (with its priority list),
// the sort menu (with its second panels) and the choice list of a filter chip.

#include "app/core/database/tables.h"
#include "app/modules/alarm/providers/alarm_view_types.h"
#include "app/widgets/controls/category_glyph.h"

#include <QPushButton>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace app::alarm {

class AlarmPageState;

// One dense row of a menu: the text on the left and an optional mark on the right.
// A row of a category carries the category's glyph before its text, 6 px apart (the
// text 2 px further right when the glyph is an SVG icon).
class MenuRow : public QPushButton {
  Q_OBJECT
 public:
  MenuRow(const QString& text, const QString& mark = {}, QWidget* parent = nullptr);
  void setMarkColor(const QColor& c) { markColor_ = c; }
  // Text in the theme's primary colour instead of the menu style's.
  void setPrimaryText(bool on) { primaryText_ = on; }
  bool primaryText() const { return primaryText_; }
  void setGlyph(const widgets::CategoryGlyph::Options& glyph) { glyph_ = glyph; }
  const std::optional<widgets::CategoryGlyph::Options>& glyph() const { return glyph_; }
  // Where the text starts.
  int textLeft() const;
  QSize sizeHint() const override { return {180, 38}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  QString mark_;
  QColor markColor_;
  bool primaryText_ = false;
  std::optional<widgets::CategoryGlyph::Options> glyph_;
  bool hovered_ = false;
};

// A thin line between groups of menu rows, in the theme's divider colour.
class MenuDivider : public QWidget {
  Q_OBJECT
 public:
  explicit MenuDivider(QWidget* parent = nullptr);
  QSize sizeHint() const override { return {180, 9}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// The task menu: entries by the task's status and, beside it, the priority list.
class TaskMenuPanel : public QWidget {
  Q_OBJECT
 public:
  // `act` runs an entry's action ("priority:<code>" for a priority); `close` closes the popup.
  TaskMenuPanel(const db::Task& task, bool dark, std::function<void(const QString& action)> act,
                std::function<void()> close, QWidget* parent = nullptr);
  QWidget* priorityList() const { return priorityShell_; }
  void openPriorityList();

 private:
  void relayout();
  QWidget* mainShell_ = nullptr;
  QWidget* priorityShell_ = nullptr;
  QWidget* priorityRow_ = nullptr;
};

// The sort menu: rows "分组" (when shown), "排序" and "顺序", each opening a second
// panel of choices beside it; a choice writes the view preference and closes the menu.
class SortMenuPanel : public QWidget {
  Q_OBJECT
 public:
  SortMenuPanel(AlarmPageState& state, bool showGroupRow, bool dark, std::function<void()> close,
                QWidget* parent = nullptr);
  // "group", "sort", "order" or empty.
  const QString& openKind() const { return subKind_; }
  void openSub(const QString& kind);

 private:
  AlarmPageState& state_;
  bool dark_;
  std::function<void()> close_;
  QWidget* main_ = nullptr;
  QWidget* sub_ = nullptr;
  QString subKind_;
  QHash<QString, QWidget*> rows_;
};

// Gives the standard widgets below `root` (fields, buttons, labels) the theme's colours.
void applyThemePalette(QWidget* root);

// The height of a second panel of the sort menu before it is measured.
int sortSubPanelHeight(const QString& kind);

}  // namespace app::alarm
