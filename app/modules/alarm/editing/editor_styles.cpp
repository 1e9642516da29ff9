/*
 * Builds two Qt style sheets as constant text, one for the task editor's form and one for its
 * picker panels. The rules find widgets by object name, and they show state through dynamic
 * properties such as `selected`, `missing` and `hint`, so code that builds a widget has to set
 * exactly these names and values. ProgramField does this for `pathBox`, `chip` and `label`. Both
 * sheets repeat some names with their own sizes, so a shared control may need changing in both.
 */
#include "app/modules/alarm/editing/editor_styles.h"

namespace app::alarm::editing {

// Qt matches property selectors when it polishes a widget. A property changed after that shows its
// new look once the widget is unpolished and polished again; ProgramField sets its properties
// while building new rows instead.
QString editorStyleSheet() {
  // The accent #3B6EE8 is written out because a raw literal can't refer to `kAccent`; change them
  // together. The translucent fills repeat palette colours in decimal: rgba(59,110,232,26) is that
  // accent at 26/255, about 10 % opacity.
  return QStringLiteral(R"(
QWidget#taskEditor { background: #FFFFFF; }
QWidget#form { background: transparent; }
QScrollArea#formArea, QScrollArea#formArea > QWidget > QWidget { background: transparent; }
QFrame#detailBox QTextEdit { background: #FFFFFF; border: none; }
QLineEdit { border: 1px solid #DADCE0; border-radius: 4px; padding: 0 8px; background: #FFFFFF; color: #2A2A2A; }
QLineEdit:focus { border: 1px solid #3B6EE8; }
QLineEdit#titleField[missing="true"] { border: 1px solid #E5484D; }
QLineEdit#titleField[missing="true"]:focus { border: 2px solid #E5484D; }
QPushButton#selectField { border: 1px solid #DADCE0; border-radius: 4px; padding: 0 10px; text-align: left;
  background: #FFFFFF; color: #2A2A2A; }
QPushButton#selectField:hover { border-color: #9AA0A6; }
QLabel#pathBox { border: 1px solid #DADCE0; border-radius: 4px; padding: 0 10px; color: #2A2A2A; background: #FFFFFF; }
QLabel#pathBox[hint="true"] { color: #9AA0A6; }
QLabel#pathBox[missing="true"] { color: #E5484D; }
QLabel#label { color: #5F6368; font-size: 12px; }
QLabel#caption { color: #5F6368; font-size: 12px; }
QToolButton#plusButton, QToolButton#iconButton { border: none; border-radius: 4px; font-size: 16px; color: #5F6368; }
QToolButton#plusButton:hover, QToolButton#iconButton:hover { background: #F1F3F4; }
QToolButton#iconButton[faded="true"] { color: rgba(95,99,104,89); }
QToolButton#chip { border: 1px solid #DADCE0; border-radius: 15px; padding: 0 10px; color: #2A2A2A; }
QToolButton#chip[selected="true"] { border: 1px solid #3B6EE8; background: rgba(59,110,232,26); color: #3B6EE8; }
QWidget#repeatPicker { background: #F1F3F4; border-radius: 6px; }
QToolButton#repeatTab { border: none; border-radius: 5px; color: #5F6368; }
QToolButton#repeatTab[selected="true"] { background: #FFFFFF; color: #2A2A2A; font-weight: 600; }
QFrame#detailBox { border: 1px solid #DADCE0; border-radius: 8px; background: #FFFFFF; }
QWidget#footer { border-top: 1px solid #ECEDEF; }
QPushButton#outlined { border: 1px solid #DADCE0; border-radius: 6px; padding: 0 18px; background: #FFFFFF; }
QPushButton#filled { border: none; border-radius: 6px; padding: 0 18px; background: #3B6EE8; color: #FFFFFF; }
QPushButton#filled:disabled { background: #A9BEF3; }
QToolButton#viewSwitch { border: 1px solid #DADCE0; border-radius: 14px; background: #FFFFFF; font-size: 15px; }
)");
}

// A sheet for other containers than the form's: `caption` is 11px here against 12px there, and the
// buttons get their height from `min-height`.
QString panelStyleSheet() {
  // `QScrollArea > QWidget > QWidget` steps from the scroll area through its viewport to the
  // content widget, so the white panel shows through both.
  return QStringLiteral(R"(
QFrame#panel { background: #FFFFFF; border: 1px solid #E3E5E8; border-radius: 10px; }
QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }
QLabel { color: #2A2A2A; }
QLabel#label { color: #5F6368; font-size: 12px; }
QLabel#caption { color: #5F6368; font-size: 11px; }
QLabel#typeTitle { font-weight: 600; font-size: 14px; }
QPushButton#outlined { border: 1px solid #DADCE0; border-radius: 6px; padding: 0 18px; background: #FFFFFF; min-height: 28px; }
QPushButton#filled { border: none; border-radius: 6px; padding: 0 18px; background: #3B6EE8; color: #FFFFFF; min-height: 28px; }
QPushButton#filled:disabled { background: #A9BEF3; }
QPushButton#cell { border: none; border-radius: 6px; background: #F1F3F4; color: #2A2A2A; min-height: 26px; }
QPushButton#cell[selected="true"] { background: #3B6EE8; color: #FFFFFF; font-weight: 600; }
QPushButton#selectBox { border: 1px solid #DADCE0; border-radius: 4px; padding: 0 8px; text-align: left; min-height: 30px; }
QLineEdit { border: 1px solid #DADCE0; border-radius: 6px; padding: 0 4px; min-height: 28px; }
QLineEdit:focus { border: 1px solid #3B6EE8; }
QToolButton#arrow { border: none; font-size: 16px; color: #5F6368; }
QToolButton#title { border: none; font-weight: 600; font-size: 14px; color: #2A2A2A; }
QListWidget { border: none; outline: none; }
QListWidget::item { height: 40px; padding-left: 12px; }
QListWidget::item:selected { background: #EEF2FD; color: #2A2A2A; }
)");
}

}  // namespace app::alarm::editing
