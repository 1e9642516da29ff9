#pragma once
// The controls the task editor's form is made of: the select box, the icon and plus
// buttons, and a row of widgets.

#include <QPushButton>
#include <QSize>
#include <QString>
#include <QToolButton>

#include <initializer_list>

namespace app::alarm::editing {

// A select box of the form: 34 px high, an outline with 4 px corners, the text on one
// line cut with an ellipsis and an 18 px drop-down arrow at its end.
QPushButton* selectField(const QString& text, QWidget* parent);

// An icon button of the form (18 px icons, 16 px for the small ones).
QToolButton* iconButton(const QString& icon, const QString& tip, int iconSize, QSize size, bool dark,
                        QWidget* parent = nullptr);

// The 28 px "plus" button beside a field.
QToolButton* plusButton(const QString& tip, bool dark, QWidget* parent);

// The widgets side by side, `spacing` apart, without margins.
QWidget* hbox(QWidget* parent, std::initializer_list<QWidget*> items, int spacing = 6);

}  // namespace app::alarm::editing
