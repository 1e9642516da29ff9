#pragma once
// The hourly chime panel shown for the category "sys_chime": the switch, the voice
// selector (with previews), the period chips and the 24 hour cells.

#include "app/modules/alarm/page/alarm_page_services.h"
#include "app/modules/alarm/sound/chime_config.h"

#include <QHash>
#include <QWidget>

class QAbstractButton;
class QLabel;

namespace app::widgets {
class AnchoredPopupStore;
}

namespace app::alarm {

class ChimePanel : public QWidget {
  Q_OBJECT
 public:
  explicit ChimePanel(const AlarmPageServices& services, QWidget* parent = nullptr);

  // Shows the popups (the voice list) in this store; none: no voice list.
  void setPopupStore(widgets::AnchoredPopupStore* store) { popups_ = store; }
  const ChimeConfig& config() const { return config_; }
  // Reads the stored settings again.
  void reload();

  void toggleEnabled();
  void selectPeriod(const QString& period);
  void toggleHour(int hour);
  void pickVoice();
  // Replaces the preview seams (play a sound name, stop).
  void setPreviewSeams(std::function<void(const QString&)> play, std::function<void()> stop) {
    services_.playPreview = std::move(play);
    services_.stopPreview = std::move(stop);
  }

  QAbstractButton* switchButton() const { return switch_; }
  QAbstractButton* hourCell(int hour) const { return cells_.value(hour); }
  QAbstractButton* periodChip(const QString& period) const { return chips_.value(period); }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void apply(const ChimeConfig& next);
  void refresh();

  AlarmPageServices services_;
  widgets::AnchoredPopupStore* popups_ = nullptr;
  ChimeConfig config_;
  QAbstractButton* switch_ = nullptr;
  QAbstractButton* voice_ = nullptr;
  QHash<QString, QAbstractButton*> chips_;
  QHash<int, QAbstractButton*> cells_;
  QString previewing_;
};

}  // namespace app::alarm
