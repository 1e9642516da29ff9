#pragma once
// An icon button of the title bar: 6 px inset, corner radius 6, a faint tint while
// hovered; an optional label (13 px, secondary text colour) left of the 18 x 18 icon
// tinted in the same colour. The action fires on release inside the button, never on
// press: a press that is released outside (or cancelled) runs nothing.

#include <functional>

#include "app/widgets/frame/tap_widget.h"

namespace app::frame {

class HoverIconButton : public TapWidget {
  Q_OBJECT
 public:
  static constexpr int kInset = 6;
  static constexpr int kRadius = 6;
  static constexpr int kLabelGap = 4;

  HoverIconButton(QString iconPath, int iconSize, std::function<void()> action, QString label = {},
                  QWidget* parent = nullptr);
  void setLabel(const QString& label);
  const QString& label() const { return label_; }
  void setAction(std::function<void()> action) { action_ = std::move(action); }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void tapped() override;

 private:
  QFont labelFont() const;
  QColor foreground() const;

  QString iconPath_;
  int iconSize_;
  std::function<void()> action_;
  QString label_;
};

}  // namespace app::frame
