#pragma once
// The title row of a sidebar section: the title in the label style and the given
// colour (left 14, top 10, right 16, bottom 4), and, when the section can add, a "+"
// button at the right end in the same colour.

#include <QColor>
#include <QString>

#include <functional>

class QWidget;

namespace app::widgets {

struct SectionHeaderOptions {
  QColor color;           // invalid: the theme's tertiary text colour
  QString objectName;     // of the row
  QString addObjectName;  // of the "+" button
  QString addLabel;       // its accessible name
};

QWidget* sidebarSectionHeader(const QString& title, QWidget* parent, std::function<void()> add = {},
                              const SectionHeaderOptions& options = {});

}  // namespace app::widgets
