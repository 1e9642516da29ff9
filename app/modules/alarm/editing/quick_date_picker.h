#pragma once
// QuickDatePicker: a date on a month grid with lunar day names and solar terms, the
// calendar, the time of day, the lead and a simple repeat, in one popup. It never
// closes itself: the caller closes the popup from onConfirm / onCancel.

#include "app/modules/alarm/editing/quick_date.h"
#include "app/widgets/popup/popup_placement.h"

#include <QFrame>
#include <QWidget>

#include <functional>
#include <optional>

namespace app::alarm::editing {

class MonthGridWidget;

class QuickDatePicker : public QWidget {
  Q_OBJECT

 public:
  QuickDatePicker(const QuickDateParams& params, std::function<void(const QuickDateConfig&)> onConfirm,
                  std::function<void()> onCancel, QWidget* parent = nullptr);
  // Logs "[datepicker] DISPOSE".
  ~QuickDatePicker() override;

  QuickDateState& state() { return state_; }
  void openSubPanel(const QString& kind, QWidget* row);
  void closeSubPanel();
  void rebuild();

 protected:
  // A change of the scheme while open builds the panels again in the new one.
  bool event(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void confirm();
  bool shownDark() const;
  // The width a centred popup may take in the room of the layer it is drawn in; none
  // outside one.
  std::optional<int> centredRoom() const;
  // Sizes the picker to its panels and places an open sub panel beside the main one.
  void placePanels();
  QuickDateParams params_;
  QuickDateState state_;
  std::function<void(const QuickDateConfig&)> onConfirm_;
  std::function<void()> onCancel_;
  QWidget* main_ = nullptr;
  QWidget* sub_ = nullptr;
  double subTop_ = 0;
  widgets::SidePanelSide subSide_ = widgets::SidePanelSide::right;
  bool builtDark_ = false;  // the scheme the panels were built in
};

// The day grid, painted: numbers with their lunar label, selection and today.
class MonthGridWidget : public QWidget {
  Q_OBJECT

 public:
  MonthGridWidget(const QuickDateState& state, QDate today, QWidget* parent = nullptr);
  QSize sizeHint() const override;
  // The day under a point of the widget, if any.
  std::optional<QDate> dayAt(const QPoint& p) const;

 signals:
  void dayTapped(const QDate& day);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QRectF cellRect(int index) const;
  const QuickDateState& state_;
  QDate today_;
};

}  // namespace app::alarm::editing
