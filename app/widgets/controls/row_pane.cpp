/*
 * Turns a PaneWidth into the size hints and maximum width that the row's layout reads.
 */
#include "app/widgets/controls/row_pane.h"

#include <algorithm>

namespace app::widgets {

RowPane::RowPane(PaneWidth width, QWidget* parent) : QWidget(parent), width_(width) {
  // Keeps preferred from falling below least: least 300 with preferred 200 gives 300.
  width_.preferred = std::max(width_.preferred, width_.least);
  if (!width_.grows) setMaximumWidth(width_.preferred);
}

QSize RowPane::sizeHint() const { return {width_.preferred, QWidget::sizeHint().height()}; }

QSize RowPane::minimumSizeHint() const {
  // Never below what the content itself needs.
  const QSize content = QWidget::minimumSizeHint();
  return {std::max(width_.least, content.width()), content.height()};
}

}  // namespace app::widgets
