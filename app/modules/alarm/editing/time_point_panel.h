#pragma once
// The time-point editor: a centred popup in which a time point is set together with
// the details of the repeat rule (a one-off rule uses the quick date picker instead).

#include "app/modules/alarm/editing/time_points.h"

#include <QFrame>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QPushButton;

namespace app::widgets {
class AnchoredPopupLayer;
}

namespace app::alarm::editing {

class TimePointEditorPanel : public QWidget {
  Q_OBJECT

 public:
  TimePointEditorPanel(const RepeatRule& rule, const std::optional<db::Reminder>& existing, int formWidth,
                       std::function<void()> onCancel, std::function<void(const TimePointResult&)> onConfirm,
                       QWidget* parent = nullptr);

  const RepeatRule& rule() const { return rule_; }
  const QString& time() const { return time_; }
  int64_t advance() const { return advance_; }
  void openSubPanel(const QString& name, QWidget* row);
  void closeSubPanel();
  void rebuild();

 protected:
  // A change of the scheme while open builds the panels again in the new one.
  bool event(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool shownDark() const;
  // The width a centred popup may take in the layer it is drawn in; none outside one.
  std::optional<int> room() const;
  // Sizes the panel and places the main panel and an open sub panel in the room.
  void placePanels();
  void confirm();
  void pickIntervalMoment(bool end);
  RepeatRule rule_;
  QString time_;
  int64_t advance_ = 0;
  int formWidth_;
  std::function<void()> onCancel_;
  std::function<void(const TimePointResult&)> onConfirm_;
  QString subPanel_ = QStringLiteral("main");
  double subTop_ = 0;
  int subEstimate_ = 0;
  QPointer<widgets::AnchoredPopupLayer> layer_;
  QWidget* main_ = nullptr;
  QWidget* sub_ = nullptr;
  QPushButton* confirmButton_ = nullptr;
  bool builtDark_ = false;  // the scheme the panels were built in
};

// Opens the time-point editor for a new (existing none) or existing time point of the
// rule; onResult runs only when it is confirmed.
void showTimePointEditor(QWidget* anchor, const RepeatRule& rule, const std::optional<db::Reminder>& existing,
                         int formWidth, std::function<void(const TimePointResult&)> onResult);

}  // namespace app::alarm::editing
