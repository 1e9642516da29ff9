/*
 * Supplies a sub-panel height that starts as a row-based estimate and gives way to a taller
 * measured one, reporting each stored measurement through a callback.
 */
#include "app/widgets/popup/sub_panel_height_fix.h"

#include <QTimer>
#include <algorithm>

namespace app::widgets {

SubPanelHeightFix::SubPanelHeightFix(QWidget* owner, std::function<void()> onMeasured)
    : owner_(owner), onMeasured_(std::move(onMeasured)) {}

// Three rows give 3 * 48 + 12 + 2 = 158.
qreal SubPanelHeightFix::subPanelEstH(int rowCount) { return rowCount * 48.0 + 12 + 2; }

qreal SubPanelHeightFix::subPanelH(int rowCount) const { return std::max(subPanelEstH(rowCount), measuredSubPanelH_); }

bool SubPanelHeightFix::takeMeasurement(qreal height) {
  // Compares with the last measurement, not the estimate; the half-pixel tolerance keeps rounding
  // differences from triggering onMeasured_ again.
  if (!(height > measuredSubPanelH_ + 0.5)) return false;
  measuredSubPanelH_ = height;
  return true;
}

void SubPanelHeightFix::measureSubPanel() {
  if (!owner_) return;
  QTimer::singleShot(0, owner_, [this, owner = owner_]() {
    // The timer belongs to the owner, so it never fires after the owner is gone.
    if (!owner || !subPanel_ || !subPanel_->isVisible()) return;
    if (takeMeasurement(subPanel_->height()) && onMeasured_) onMeasured_();
  });
}

}  // namespace app::widgets
