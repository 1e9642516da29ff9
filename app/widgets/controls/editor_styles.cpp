/*
 * Supplies the colours, style sheets and tinted icons of the editor forms and panels. Each style
 * sheet is a template with @names, which fill() replaces with colours from the light or dark
 * EditorColors. The returned text holds fixed colours, so a widget needs a newly built sheet when
 * its theme switches between light and dark; isDarkFor() tells which of the two applies.
 */
#include "app/widgets/controls/editor_styles.h"

#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/controls/tinted_svg.h"
#include "app/widgets/theme/theme_colors.h"
#include "app/widgets/theme/theme_tints.h"


// Stays outside the namespace because Q_INIT_RESOURCE cannot be used inside one.
static void initEditingIcons() { Q_INIT_RESOURCE(editing_icons); }

namespace app::widgets {
namespace {

// Works on a copy, so the shared colour sets stay unchanged. The alpha runs from 0 to 255; the 26
// used for @accentChip is about 10 % opacity.
QColor withAlpha(QColor c, int alpha) {
  c.setAlpha(alpha);
  return c;
}

// Combines two sources: text, surface, accent and error colours come from the palette, while
// borders, hovers, strips and other tints come from ThemeTints. todayTint and selectionTint
// deliberately share one value here, so separating them only needs a change in this function.
EditorColors makeColors(bool dark) {
  const widgets::ThemePalette& theme = widgets::ThemeColors::of(dark ? widgets::Brightness::dark : widgets::Brightness::light);
  EditorColors c;
  c.accent = theme.accent;
  c.background = theme.surface;
  c.text = theme.textPrimary;
  c.label = theme.textSecondary;
  c.faint = theme.textTertiary;
  c.error = theme.error;
  const widgets::ThemeTints& tints = widgets::ThemeTints::of(dark);
  c.todayTint = tints.accentCurrent;
  c.selectionTint = tints.accentCurrent;
  c.border = tints.controlBorder;
  c.hover = tints.controlHover;
  c.strip = tints.strip;
  c.stripSelected = tints.stripSelected;
  c.divider = tints.controlDivider;
  c.accentDisabled = tints.accentDisabled;
  return c;
}

// Replaces the colour names (@bg, @text, ...) of a style sheet template.
QString fill(QString sheet, bool dark) {
  const EditorColors& c = editorColors(dark);
  // The order matters because the replacement is plain text. A name must come before any name that
  // is its prefix: @stripSelected before @strip, and @accentDisabled and @accentChip before
  // @accent. If @strip went first, @stripSelected would turn into a colour followed by "Selected",
  // which is not valid in a style sheet.
  const std::pair<const char*, QColor> names[] = {
      {"@stripSelected", c.stripSelected}, {"@accentDisabled", c.accentDisabled}, {"@selection", c.selectionTint},
      {"@bg", c.background}, {"@text", c.text}, {"@label", c.label}, {"@faint", c.faint}, {"@border", c.border},
      {"@accentChip", withAlpha(c.accent, 26)}, {"@hover", c.hover}, {"@strip", c.strip}, {"@divider", c.divider},
      {"@error", c.error}, {"@accent", c.accent}};
  // Replaces every occurrence of each name. A name that is absent from the table stays in the
  // sheet as written, so a new @name in a template needs an entry above.
  for (const auto& [name, colour] : names) sheet.replace(QLatin1String(name), cssColor(colour));
  return sheet;
}

}  // namespace

const EditorColors& editorColors(bool dark) {
  // Both sets are built on the first call and kept for the whole run, so the returned reference
  // stays valid. A later change to the underlying theme tables would not show up here.
  static const EditorColors light = makeColors(false);
  static const EditorColors darkColors = makeColors(true);
  return dark ? darkColors : light;
}

// Answers for the theme in force around this widget at the time of the call; the result does not
// follow later changes.
bool isDarkFor(const QWidget* widget) { return widgets::isDark(widgets::themeOf(widget)); }

// The rules select widgets by object name and by dynamic properties such as "selected", "missing"
// and "hint". Renaming an object silently drops its styling, and changing a property on a visible
// widget takes effect only after the style is polished again.
QString editorStyleSheet(bool dark) {
  // The id in QLineEdit#titleField outranks plain QLineEdit:focus, so a missing title keeps its
  // error border while focused. Its separate :focus rule shows the focus by widening that border
  // to 2 px.
  return fill(QStringLiteral(R"(
QWidget[taskEditorRoot="true"] { background: @bg; }
QWidget#form { background: transparent; }
QScrollArea#formArea, QScrollArea#formArea > QWidget > QWidget { background: transparent; }
QFrame#detailBox QTextEdit { background: @bg; border: none; color: @text; }
QLabel { color: @text; }
QLineEdit { border: 1px solid @border; border-radius: 4px; padding: 0 8px; background: @bg; color: @text; }
QLineEdit:focus { border: 1px solid @accent; }
QLineEdit#titleField[missing="true"] { border: 1px solid @error; }
QLineEdit#titleField[missing="true"]:focus { border: 2px solid @error; }
QPushButton#selectField { border: 1px solid @border; border-radius: 4px; padding: 0 10px; text-align: left;
  background: @bg; color: @text; }
QPushButton#selectField:hover { border-color: @faint; }
QLabel#pathBox { border: 1px solid @border; border-radius: 4px; padding: 0 10px; color: @text; background: @bg; }
QLabel#pathBox[hint="true"] { color: @faint; }
QLabel#pathBox[missing="true"] { color: @error; }
QLabel#label { color: @label; font-size: 12px; }
QLabel#caption { color: @label; font-size: 12px; }
QToolButton#plusButton, QToolButton#iconButton, QToolButton#priorityButton, QToolButton#emojiButton {
  border: none; border-radius: 4px; font-size: 14px; color: @label; }
QToolButton#plusButton:hover, QToolButton#iconButton:hover, QToolButton#priorityButton:hover,
QToolButton#emojiButton:hover { background: @hover; }
QToolButton#chip { border: 1px solid @border; border-radius: 15px; padding: 0 10px; color: @text; }
QToolButton#chip[selected="true"] { border: 1px solid @accent; background: @accentChip; color: @accent; }
QWidget#repeatPicker { background: @strip; border-radius: 6px; }
QToolButton#repeatTab { border: none; border-radius: 5px; color: @label; }
QToolButton#repeatTab[selected="true"] { background: @stripSelected; color: @text; font-weight: 600; }
QFrame#detailBox { border: 1px solid @border; border-radius: 8px; background: @bg; }
QWidget#footer { border-top: 1px solid @divider; }
QWidget#footer QLabel { color: @label; }
QPushButton#outlined { border: 1px solid @border; border-radius: 6px; padding: 0 18px; background: @bg; color: @text; }
QPushButton#filled { border: none; border-radius: 6px; padding: 0 18px; background: @accent; color: #FFFFFF; }
QPushButton#filled:disabled { background: @accentDisabled; }
QToolButton#viewSwitch { border: 1px solid @border; border-radius: 14px; background: @bg; }
QToolButton#viewSwitch:hover { background: @hover; }
)"), dark);
}

// Reuses object names of the editor sheet, such as label, caption, outlined and filled, with rules
// of its own: a caption is 11 px here and 12 px there. A change meant for both has to be made in
// both templates.
QString panelStyleSheet(bool dark) {
  // Backgrounds are mostly transparent so that the surface under the panel shows through. The
  // zero-height add-line and sub-line rules remove the scroll bar's arrow buttons, leaving just
  // the handle.
  return fill(QStringLiteral(R"(
QFrame#panel { background: transparent; border: none; }
QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }
QLabel { color: @text; }
QLabel#label { color: @label; font-size: 12px; }
QLabel#caption { color: @label; font-size: 11px; }
QLabel#typeTitle { font-weight: 600; font-size: 14px; }
QPushButton#outlined { border: 1px solid @border; border-radius: 6px; padding: 0 18px; background: transparent; color: @text; min-height: 28px; }
QPushButton#filled { border: none; border-radius: 6px; padding: 0 18px; background: @accent; color: #FFFFFF; min-height: 28px; }
QPushButton#filled:disabled { background: @accentDisabled; }
QPushButton#cell { border: none; border-radius: 6px; background: @strip; color: @text; min-height: 26px; }
QPushButton#cell[selected="true"] { background: @accent; color: #FFFFFF; font-weight: 600; }
QPushButton#selectBox { border: 1px solid @border; border-radius: 4px; padding: 0 8px; text-align: left; min-height: 30px; color: @text; background: transparent; }
QLineEdit { border: 1px solid @border; border-radius: 6px; padding: 0 4px; min-height: 28px; color: @text; background: transparent; }
QLineEdit:focus { border: 1px solid @accent; }
QToolButton#arrow { border: none; border-radius: 4px; color: @label; }
QToolButton#arrow:hover { background: @hover; }
QToolButton#title { border: none; font-weight: 600; font-size: 14px; color: @text; }
QListWidget { border: none; outline: none; background: transparent; color: @text; }
QListWidget::item { height: 40px; padding-left: 12px; }
QListWidget::item:hover { background: @hover; }
QListWidget::item:selected { background: @selection; color: @text; }
QFrame#divider { background: @divider; border: none; }
QScrollBar:vertical { width: 6px; background: transparent; margin: 2px 0; }
QScrollBar::handle:vertical { background: @faint; border-radius: 3px; min-height: 24px; }
QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }
QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }
)"), dark);
}

QString editorIconPath(const QString& name) {
  // Registers the icon resources on the first request, before any path is handed out, so callers
  // need no setup of their own.
  static const bool loaded = (initEditingIcons(), true);
  (void)loaded;
  // The name is given without folder or suffix: "clock" becomes ":/assets/icons/clock.svg".
  // Whether such a resource exists is not checked here.
  return QStringLiteral(":/assets/icons/") + name + QStringLiteral(".svg");
}

// The tint comes from the caller and not from the theme, so the icon has to be requested again
// when the theme changes.
QIcon editorIcon(const QString& name, const QColor& tint, int size) {
  return widgets::tintedSvgIcon(editorIconPath(name), tint, size);
}

}  // namespace app::widgets
