#pragma once
// A circular progress spinner: a 4 px arc in the accent colour turning in a 36 px
// circle, centred in the widget, on the page background.

#include <QWidget>

#include "app/widgets/theme/app_theme.h"

class QVariantAnimation;

namespace app::widgets {

class ProgressSpinner : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kDiameter = 36;
  static constexpr qreal kStroke = 4;

  explicit ProgressSpinner(QWidget* parent = nullptr);
  bool isSpinning() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QVariantAnimation* animation_;
  qreal phase_ = 0;  // 0 .. 1 over one turn
};

}  // namespace app::widgets
