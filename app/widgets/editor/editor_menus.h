#pragma once
// The editor toolbar's dropdown menus and the common way they open (rows of the popup
// kit, value or action look): an anchored popup of a fixed width at the anchor control whose content is a scrolling
// menu body; tapping a row closes the popup with the row's value, a tap outside gives
// nothing.

#include <QAbstractButton>
#include <QFont>
#include <QVariant>
#include <QVariantAnimation>
#include <functional>
#include <vector>

#include "app/widgets/popup/menu_row.h"

namespace app::widgets {
class AnchoredPopupStore;
}

namespace app::widgets::editor {

// The small multi-choice menu of image styles: "无" (none chosen), then "圆角"
// (rounded), "边框" (border), "阴影" (shadow), each checked when chosen. Every tap
// reports the new list at once; the menu stays open.
class StyleMultiMenu : public QWidget {
  Q_OBJECT
 public:
  StyleMultiMenu(const QStringList& selected, std::function<void(const QStringList&)> onChanged,
                 QWidget* parent = nullptr);
  // The owner rebuilt the menu with another list: the menu takes a copy of it.
  void setSelected(const QStringList& selected);
  QStringList selected() const { return selected_; }
  // Removes the key when chosen, else appends it; reports the list.
  void toggle(const QString& key);
  // Chooses none; reports the empty list.
  void clearAll();

 private:
  void refresh();
  QStringList selected_;
  std::function<void(const QStringList&)> onChanged_;
  QList<QAbstractButton*> rows_;
};

// One card of the list-style menu: five sample rows of a numeral style (indented 7 px
// per level, the numeral in caption text, then a bar), accent border when selected or
// under the pointer; the border moves between its two looks over 120 ms.
class ListStyleCard : public QAbstractButton {
  Q_OBJECT
 public:
  static constexpr int kBorderMs = 120;

  struct SampleRow {
    int indent = 0;
    QString numeral;
  };
  // The five sample rows of a style: indents 0, 1, 1, 2, 0, numbered as a list in that
  // style numbers them (western 1. a. b. i. 2.).
  static std::vector<SampleRow> sampleRows(int style);

  ListStyleCard(int style, bool selected, QWidget* parent = nullptr);
  int style() const { return style_; }
  bool isSelectedStyle() const { return selected_; }
  void setSelectedStyle(bool selected);
  QSize sizeHint() const override;

  // How far the border is on its way to the accent look: 0 faint line, 1 accent. The
  // clock runs from 0 to kBorderMs towards the current target.
  qreal accentAmount() const { return accent_; }
  QVariantAnimation& borderClock() { return border_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void moveBorder();

  int style_;
  bool selected_;
  bool hovered_ = false;
  qreal accent_ = 0;
  QVariantAnimation border_;
};

// The list-style menu's body: western, chinese and multiLevel cards in one row; a tap
// closes with the card's style (as int).
QWidget* listStyleMenuBody(int currentStyle, const std::function<void(const QVariant&)>& close, QWidget* parent);

// Opens a menu of `rows` at `anchor`, `width` wide, and calls `onChosen` with the value
// of the tapped row; nothing happens when the popup closes without a choice, when there
// is no popup list or when the anchor is not laid out.
void openEditorMenu(QWidget* anchor, AnchoredPopupStore* popups, int width, const std::vector<MenuRow::Fields>& rows,
                    std::function<void(const QVariant&)> onChosen);

}  // namespace app::widgets::editor
