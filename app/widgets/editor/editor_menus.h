#pragma once
// The rows of the editor toolbar's dropdown menus and the common way they open: an
// anchored popup of a fixed width at the anchor control whose content is a scrolling
// menu body; tapping a row closes the popup with the row's value, a tap outside gives
// nothing.

#include <QAbstractButton>
#include <QFont>
#include <QVariant>
#include <functional>

namespace app::widgets {
class AnchoredPopupStore;
}

namespace app::widgets::editor {

// A value row: the text on one line with an ellipsis in its own font, then 12 px and a
// check mark (14 px, #3B6EE8) on the current value; 14 px left and right, 7 px top and
// bottom.
class MenuValueRow : public QAbstractButton {
  Q_OBJECT
 public:
  MenuValueRow(const QString& text, const QFont& font, bool current, QWidget* parent = nullptr);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QFont font_;
  bool current_;
};

// An action row: an optional 16 px icon and 8 px, then the label in body text, then an
// optional grey 16 px trailing icon; 14 px left and right, 8 px top and bottom.
class MenuActionRow : public QAbstractButton {
  Q_OBJECT
 public:
  MenuActionRow(const QString& label, char16_t icon = 0, char16_t trailing = 0, QWidget* parent = nullptr);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  char16_t icon_;
  char16_t trailing_;
};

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
// under the pointer.
class ListStyleCard : public QAbstractButton {
  Q_OBJECT
 public:
  ListStyleCard(int style, bool selected, QWidget* parent = nullptr);
  int style() const { return style_; }
  bool isSelectedStyle() const { return selected_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int style_;
  bool selected_;
};

// The list-style menu's body: western, chinese and multiLevel cards in one row; a tap
// closes with the card's style (as int).
QWidget* listStyleMenuBody(int currentStyle, const std::function<void(const QVariant&)>& close, QWidget* parent);

struct MenuRowData {
  enum class Form { value, action };
  Form form = Form::action;
  QString text;
  QVariant value;
  char16_t icon = 0;       // action rows
  QFont font;              // value rows
  bool current = false;    // value rows
};

// Opens a menu of `rows` at `anchor`, `width` wide, and calls `onChosen` with the value
// of the tapped row; nothing happens when the popup closes without a choice, when there
// is no popup list or when the anchor is not laid out.
void openEditorMenu(QWidget* anchor, AnchoredPopupStore* popups, int width, const std::vector<MenuRowData>& rows,
                    std::function<void(const QVariant&)> onChosen);

}  // namespace app::widgets::editor
