#pragma once
// A two-level menu: a main panel of caption rows (the caption in a 40 px box, the
// current value centred, "▸"), each opening a panel of choices beside it, level with
// its row. A choice runs its action and closes the whole menu. Built from a table of
// rows; what differs between pages (the side the choices open on, the closed height,
// the padding of the columns, the top of the choices' panel) is in the options.
//
// Geometry: the main panel mainWidth wide at the left; the choices' panel subWidth wide,
// `gap` right of the main panel, or at the left with the main panel moved right of it.
// The menu is mainWidth x closedHeight while closed; while a choices' panel is open it is
// mainWidth + gap + subWidth wide and as high as the larger of closedHeight and the
// panel's top plus its height (SubPanelHeightFix: an estimate by the number of choices
// until measured).

#include "app/widgets/popup/sub_panel_height_fix.h"

#include <QAbstractButton>
#include <QColor>
#include <QHash>
#include <QList>
#include <QSize>
#include <QString>
#include <QWidget>

#include <functional>
#include <type_traits>

namespace app::widgets {

struct CascadeChoice {
  QString text;
  bool current = false;          // carries "✓"
  QString name;                  // object name of its row (empty: none)
  std::function<void()> choose;  // runs before the menu closes
};

struct CascadeRow {
  QString kind;     // names the row and its choices' panel
  QString caption;  // in the 40 px box
  QString value;    // the current choice's label
  QList<CascadeChoice> choices;
};

// A row whose choices are `values` in their order, each shown by `label`, the current
// one checked and the row showing its label; choosing one calls `choose` with it.
template <class Value>
CascadeRow cascadeChoiceRow(const QString& kind, const QString& caption,
                            const std::type_identity_t<QList<Value>>& values, const Value& current,
                            QString (*label)(Value), std::type_identity_t<std::function<void(Value)>> choose) {
  CascadeRow row{kind, caption, label(current), {}};
  for (const Value& v : values) row.choices.append({label(v), v == current, {}, [choose, v] { choose(v); }});
  return row;
}

struct CascadeMenuOptions {
  // Object names: key + "Menu" (the menu), key + "Main", key + "Row_" + kind,
  // key + "Sub_" + kind.
  QString key;
  int mainWidth = 180;
  int subWidth = 200;
  int gap = 5;
  bool choicesOnLeft = false;  // the choices at the left, the main panel moved right
  int closedHeight = 150;     // at least: the menu is never shorter than its main panel
  int mainPadding = 4;         // above and below the main rows
  int subPadding = 4;          // above and below the choices
  QColor rowMarkColor;         // of "▸" (invalid: the theme's secondary text)
  // The top of a choices' panel from the row's top under the main panel's top and the
  // panel's height (none: the row's top).
  std::function<int(const QWidget* menu, int rowTop, qreal subHeight)> subTop;
};

class CascadeMenu : public QWidget {
  Q_OBJECT
 public:
  CascadeMenu(QList<CascadeRow> rows, CascadeMenuOptions options, bool dark, std::function<void()> close,
              QWidget* parent = nullptr);

  // The kind of the open choices' panel, or empty.
  const QString& openKind() const { return subKind_; }
  // Opens the choices of a row beside it (replacing an open panel); unknown kinds do nothing.
  void openSub(const QString& kind);
  QWidget* mainPanel() const { return main_; }
  QWidget* subPanel() const { return sub_; }
  QWidget* row(const QString& kind) const { return rowWidgets_.value(kind); }
  // The choices' rows of the open panel.
  QList<QAbstractButton*> subOptions() const;

  // The menu's size for the options: closed, or open with a panel at subTop.
  static QSize sizeFor(const CascadeMenuOptions& options, bool open, int subTop, qreal subHeight);

 private:
  void resizeToContent();
  const CascadeRow* rowOf(const QString& kind) const;

  QList<CascadeRow> rows_;
  CascadeMenuOptions options_;
  bool dark_;
  std::function<void()> close_;
  QWidget* main_ = nullptr;
  QWidget* sub_ = nullptr;
  QString subKind_;
  int subTop_ = 0;
  QHash<QString, QWidget*> rowWidgets_;
  SubPanelHeightFix heightFix_;
};

}  // namespace app::widgets
