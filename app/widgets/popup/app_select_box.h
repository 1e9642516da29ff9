#pragma once
// A box that looks like a drop-down: 28 px high, a faint 1 px border with radius 4,
// the text on one line with an ellipsis and an 18 px drop-down arrow. A click hands
// the box itself to the callback, which uses it as the anchor of the popup it opens.

#include <QAbstractButton>
#include <QColor>
#include <functional>
#include <optional>

namespace app::widgets {

class AppSelectBox : public QAbstractButton {
  Q_OBJECT

 public:
  AppSelectBox(bool isDark, const QString& text, std::function<void(QWidget* box)> onTap,
               std::optional<QColor> arrowColor = {}, std::optional<int> width = {}, QWidget* parent = nullptr);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool dark_;
  QColor arrowColor_;
  std::function<void(QWidget*)> onTap_;
};

AppSelectBox* appSelectBox(bool isDark, const QString& text, std::function<void(QWidget* box)> onTap,
                           std::optional<QColor> arrowColor = {}, std::optional<int> width = {},
                           QWidget* parent = nullptr);

}  // namespace app::widgets
