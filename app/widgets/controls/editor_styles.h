#pragma once
// The look of the editor forms (the task editor and its pickers, the documents' quick
// add, editor and list): the colours of the light and the dark theme, the style sheets
// built from them, and the editors' own SVG icons (bundled as ":/assets/icons/<name>.svg").

#include <QColor>
#include <QIcon>
#include <QString>

class QWidget;

namespace app::widgets {

// The colours the editor paints with, by theme: the theme's own where it has them, and
// the editor's own shades of its fields, strips and rows.
struct EditorColors {
  QColor background;     // editor and panel background
  QColor text;           // primary text
  QColor label;          // secondary text (labels, captions)
  QColor faint;          // placeholders, inactive values, "▸"
  QColor border;         // outlines of fields and boxes
  QColor hover;          // hover tint of icon buttons and rows
  QColor strip;          // background of tab strips and neutral cells
  QColor stripSelected;  // the selected tab
  QColor divider;
  QColor error;          // the missing title's outline
  QColor accent;
  QColor todayTint;      // today's cell in the month grid
  QColor selectionTint;  // the current row of a list
  QColor accentDisabled; // a disabled filled button
};

const EditorColors& editorColors(bool dark);
// True when `widget` paints in the dark theme.
bool isDarkFor(const QWidget* widget);

// Style sheet of the editor form; its background goes to the widget with the property
// "taskEditorRoot" set.
QString editorStyleSheet(bool dark = false);
// Style sheet of the picker panels (quick date picker, time-point panel, lists).
QString panelStyleSheet(bool dark = false);

// The resource path of an icon of the editor ("date" → ":/assets/icons/date.svg").
QString editorIconPath(const QString& name);
// The icon drawn in one colour at `size` logical pixels.
QIcon editorIcon(const QString& name, const QColor& tint, int size);

}  // namespace app::widgets
