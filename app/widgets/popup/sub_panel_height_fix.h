#pragma once
// Height of a sub-panel that a menu panel opens beside its main panel: an estimate
// from the row count until the sub-panel has been measured, then the largest height
// measured while it stays open. The panel owns one of these.

#include <QPointer>
#include <QWidget>
#include <functional>

namespace app::widgets {

class SubPanelHeightFix {
 public:
  // `owner` is the panel (measuring stops when it goes); `onMeasured` rebuilds it.
  SubPanelHeightFix(QWidget* owner, std::function<void()> onMeasured);

  // n x 48 + 14.
  static qreal subPanelEstH(int rowCount);
  // The larger of the estimate and the measured height.
  qreal subPanelH(int rowCount) const;
  qreal measuredSubPanelH() const { return measuredSubPanelH_; }

  // The open sub-panel, the one that gets measured (null when none is open).
  void setSubPanel(QWidget* subPanel) { subPanel_ = subPanel; }
  QWidget* subPanel() const { return subPanel_; }

  // After the next frame: measures the sub-panel and, when it is more than 0.5 px
  // taller than the stored height, stores it and calls onMeasured.
  void measureSubPanel();
  // Forgets the measured height (no rebuild of its own).
  void resetSubPanelMeasure() { measuredSubPanelH_ = 0; }

  // The rule of a measurement: stores `height` when it is more than 0.5 px above the
  // stored one; true when it was stored.
  bool takeMeasurement(qreal height);

 private:
  QPointer<QWidget> owner_;
  QPointer<QWidget> subPanel_;
  std::function<void()> onMeasured_;
  qreal measuredSubPanelH_ = 0;
};

}  // namespace app::widgets
